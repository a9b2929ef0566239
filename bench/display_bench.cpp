// Scaling an image down for a window on a 1920 x 1080 screen: OpenCV's
// INTER_AREA straight to the shown size against the layer's own area
// averaging, on a photo-like and a drawn image, in colour and grey.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "bench/pictures.h"
#include "platform/presentation.h"

namespace {

// A window with two trackbars on a 1920 x 1080 screen, without a frame.
const cv::Size room = wb::imageRoom({1920, 1080}, 2);

// Arguments: picture, width, height, channels.
cv::Mat pictureOf(const benchmark::State& state) {
    cv::Mat image = wb::bench::pictureOf(state);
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

void colourAndGrey(benchmark::internal::Benchmark* b) { wb::bench::pictureArguments(b, "channels", {3, 1}); }

}  // namespace

BENCHMARK(opencvInterArea)->Apply(colourAndGrey);
BENCHMARK(reduceForDisplay)->Apply(colourAndGrey);
