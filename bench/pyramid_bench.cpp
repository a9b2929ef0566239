// The pyramid segmentation on the 512 x 512 reference photo at level 4, from
// thresholds that link almost everything to ones that leave tens of thousands
// of regions for the clustering. One thread. The tool keeps a segmenter for
// its visit; the one-shot call pays for fresh memory each time.
#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "segmentation/pyramid_segmentation.h"

namespace {

cv::Mat referencePhoto(benchmark::State& state) {
    cv::setNumThreads(0);
    const cv::Mat photo = cv::imread(PYRAMID_REFERENCE_DIR "/input/coffee.png", cv::IMREAD_COLOR);
    if (photo.empty()) state.SkipWithError("coffee.png not found");
    return photo;
}

void keptSegmenter(benchmark::State& state) {
    const cv::Mat photo = referencePhoto(state);
    const double threshold1 = static_cast<double>(state.range(0));
    const double threshold2 = static_cast<double>(state.range(1));
    wb::PyramidSegmenter segmenter;
    cv::Mat result;
    std::optional<int> components;
    for (auto _ : state) {
        components = segmenter.segment(photo, 4, threshold1, threshold2, result);
        benchmark::DoNotOptimize(result.data);
    }
    state.counters["components"] = components.value_or(-1);
}

void oneShot(benchmark::State& state) {
    const cv::Mat photo = referencePhoto(state);
    const double threshold1 = static_cast<double>(state.range(0));
    const double threshold2 = static_cast<double>(state.range(1));
    for (auto _ : state) {
        const std::optional<wb::PyramidSegmentation> result = wb::segmentPyramid(photo, 4, threshold1, threshold2);
        benchmark::DoNotOptimize(result);
    }
}

void levelFourThresholds(benchmark::internal::Benchmark* b) {
    b->ArgNames({"t1", "t2"})->Args({256, 31})->Args({8, 4})->Args({3, 2})->Args({1, 1});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(keptSegmenter)->Apply(levelFourThresholds);
BENCHMARK(oneShot)->Apply(levelFourThresholds);

}  // namespace
