// One pass of the mean-shift tool: the stretch to the working size, the
// library's filtering and the stretch back, on large images; and the filtering
// alone at the window radius the tool accepts at most and above it, which is
// what its bound rests on.
#include <algorithm>

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "segmentation/meanshift_filtering.h"
#include "tests/support/session.h"

namespace {

enum Content { drawn, leaves, blurredNoise };

// drawn: the smooth still life of the scenario tests; leaves: overlapping
// discs of random colours and sizes, edges at every scale as in a photograph;
// blurred noise: the content that keeps every pixel iterating longest.
cv::Mat image(int width, int height, Content content) {
    if (content == drawn) return wb::test::sampleImage(width, height);
    cv::RNG rng(11);
    cv::Mat result(height, width, CV_8UC3, cv::Scalar::all(120));
    if (content == leaves) {
        const int scale = std::max(1, width / 640);
        for (int i = 0; i < 2000; ++i) {
            const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
            cv::circle(result, cv::Point(rng.uniform(0, width), rng.uniform(0, height)), rng.uniform(2, 40) * scale,
                       colour, cv::FILLED, cv::LINE_AA);
        }
    } else {
        rng.fill(result, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(result, result, cv::Size(0, 0), 3.0 * width / 640);
    }
    return result;
}

const char* const contentNames[] = {"drawn", "leaves", "blurred noise"};

void recommendedPass(benchmark::State& state) {
    const auto content = static_cast<Content>(state.range(2));
    const cv::Mat source = image(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), content);
    const wb::MeanShiftParameters recommended{20.0, 40.0, 2};
    for (auto _ : state) benchmark::DoNotOptimize(wb::meanShiftFilter(source, recommended).data);
    state.SetLabel(contentNames[content]);
}

// The part of a pass that the image's own size decides.
void stretchesOnly(benchmark::State& state) {
    const cv::Mat source = image(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), drawn);
    cv::Mat input;
    cv::Mat back;
    for (auto _ : state) {
        cv::resize(source, input, wb::meanShiftWorkingSize, 0.0, 0.0, cv::INTER_LINEAR);
        cv::resize(input, back, source.size(), 0.0, 0.0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(back.data);
    }
}

// The filtering at the working size, at level 0, where no pyramid level spares
// any pixel: arguments are window radius, colour radius and content.
void levelZeroFiltering(benchmark::State& state) {
    const auto content = static_cast<Content>(state.range(2));
    const cv::Mat source = image(640, 480, content);
    const wb::MeanShiftParameters parameters{static_cast<double>(state.range(0)), static_cast<double>(state.range(1)),
                                             0};
    for (auto _ : state) benchmark::DoNotOptimize(wb::meanShiftFilter(source, parameters).data);
    state.SetLabel(contentNames[content]);
}

}  // namespace

BENCHMARK(recommendedPass)
    ->Args({1920, 1080, drawn})
    ->Args({4000, 3000, drawn})
    ->Args({1920, 1080, leaves})
    ->Args({4000, 3000, leaves})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(stretchesOnly)->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond);
BENCHMARK(levelZeroFiltering)
    ->Args({20, 40, leaves})
    ->Args({20, 10, blurredNoise})
    ->Args({30, 40, leaves})
    ->Args({30, 10, blurredNoise})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
