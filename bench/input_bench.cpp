// What a drag or a stroke made while a tool was busy costs once the program
// is free again: handed on through the window layer's queue, where the moves
// of one trackbar merge, against every event delivered as it came (as the
// layer did before it had a queue). Range: width, height, and 0 for the drawn
// still life or 1 for a photo-like image.
#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

#include "segmentation/kmeans_tool.h"
#include "segmentation/watershed_tool.h"
#include "tests/support/photo_like.h"
#include "tests/support/quiet_platform.h"

namespace {

cv::Mat picture(const benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    return state.range(2) == 0 ? wb::test::sampleImage(width, height) : wb::test::photoLikeImage({width, height});
}

// "Clusteru" dragged from 3 to 16.
void kmeansDrag(benchmark::State& state, bool queued) {
    wb::test::QuietPlatform quiet;
    quiet.writeImage("fruit.png", picture(state));
    wb::test::ScriptedWindows& windows = quiet.windows;
    wb::KMeansTool tool(quiet.platform());
    std::vector<int> drag(14);
    std::iota(drag.begin(), drag.end(), 3);
    windows.then([&] {
        for (auto _ : state) {
            cv::theRNG().state = 0x1234abcdull;
            if (queued) {
                windows.userDragsWhileBusy("Image", "Clusteru", drag);
            } else {
                for (int position : drag) windows.userMovesTrackbar("Image", "Clusteru", position);
            }
        }
    });
    tool.run("fruit.png");
}

// A marker stroke of 400 points across the image: every event counts either way.
void watershedStroke(benchmark::State& state, bool queued) {
    wb::test::QuietPlatform quiet;
    const cv::Mat source = picture(state);
    quiet.writeImage("fruit.png", source);
    wb::test::ScriptedWindows& windows = quiet.windows;
    wb::WatershedTool tool(quiet.platform());
    std::vector<cv::Point> stroke;
    for (int i = 0; i < 400; ++i) stroke.emplace_back(source.cols * i / 400, source.rows * (i % 40) / 40);
    windows.then([&] {
        for (auto _ : state) {
            if (queued) {
                windows.userStrokesWhileBusy("Image", stroke);
            } else {
                windows.userStrokes("Image", stroke);
            }
        }
    });
    tool.run("fruit.png");
}

}  // namespace

BENCHMARK_CAPTURE(kmeansDrag, everyMove, false)
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kmeansDrag, queued, true)->Args({1280, 720, 0})->Args({1280, 720, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(watershedStroke, everyEvent, false)
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(watershedStroke, queued, true)
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);
