// The thresholding callback as a trackbar move reaches it, against the bare
// library call it wraps.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "platform/console.h"
#include "platform/image_files.h"
#include "tests/support/scripted_windows.h"
#include "tests/support/session.h"
#include "threshold/threshold_tool.h"

namespace {

cv::Mat greyPhoto(int width, int height) {
    cv::Mat grey;
    cv::cvtColor(wb::test::sampleImage(width, height), grey, cv::COLOR_BGR2GRAY);
    return grey;
}

void bareAdaptiveThreshold(benchmark::State& state) {
    const cv::Mat source = greyPhoto(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    cv::Mat result(source.size(), source.type());
    int block = 3;
    for (auto _ : state) {
        cv::adaptiveThreshold(source, result, 255.0, 0, 0, block, 0.0);
        block = block == 3 ? 5 : 3;
        benchmark::DoNotOptimize(result.data);
    }
}

void thresholdCallback(benchmark::State& state) {
    wb::test::Session session;
    session.writeImage("fruit.png", greyPhoto(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    wb::test::ScriptedWindows windows(false);
    std::istringstream in;
    std::ostringstream out;
    wb::Console console(in, out, "");
    wb::ImageFiles files(session.folder());
    const wb::Platform platform{windows, console, files};
    wb::ThresholdTool tool(platform);
    windows.then([&] {
        int position = 3;
        for (auto _ : state) {
            windows.userMovesTrackbar("Prahovani", "Blok", position);
            position = position == 3 ? 5 : 3;
        }
    });
    tool.run("fruit.png");
}

}  // namespace

BENCHMARK(bareAdaptiveThreshold)->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond);
BENCHMARK(thresholdCallback)->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond);
