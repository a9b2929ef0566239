// Scaling an image down for a window on a 1920 x 1080 screen: OpenCV's
// INTER_AREA straight to the shown size against the layer's own area
// averaging, on a photo-like and a drawn image, in colour and grey.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "platform/presentation.h"
#include "tests/support/photo_like.h"
#include "tests/support/session.h"

namespace {

// A window with two trackbars on a 1920 x 1080 screen, without a frame.
const cv::Size room = wb::imageRoom({1920, 1080}, 2);

enum Picture { photoLike, drawn };

// Arguments: picture, width, height, channels.
cv::Mat pictureOf(const benchmark::State& state) {
    const cv::Size size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    cv::Mat image =
        state.range(0) == photoLike ? wb::test::photoLikeImage(size) : wb::test::sampleImage(size.width, size.height);
    if (state.range(3) == 1) cv::cvtColor(image, image, cv::COLOR_BGR2GRAY);
    return image;
}

void opencvInterArea(benchmark::State& state) {
    const cv::Mat image = pictureOf(state);
    const cv::Size displayed = wb::sizeToFit(image.size(), room);
    cv::Mat shown;
    for (auto _ : state) {
        cv::resize(image, shown, displayed, 0.0, 0.0, cv::INTER_AREA);
        benchmark::DoNotOptimize(shown.data);
    }
}

void reduceForDisplay(benchmark::State& state) {
    const cv::Mat image = pictureOf(state);
    const cv::Size displayed = wb::sizeToFit(image.size(), room);
    cv::Mat shown;
    for (auto _ : state) {
        wb::reduceForDisplay(image, displayed, shown);
        benchmark::DoNotOptimize(shown.data);
    }
}

void pictures(benchmark::internal::Benchmark* b) {
    for (const int picture : {photoLike, drawn}) {
        for (const auto& [width, height] : {std::pair{4000, 3000}, std::pair{1920, 1080}}) {
            for (const int channels : {3, 1}) b->Args({picture, width, height, channels});
        }
    }
    b->ArgNames({"drawn", "w", "h", "channels"})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(opencvInterArea)->Apply(pictures);
BENCHMARK(reduceForDisplay)->Apply(pictures);
