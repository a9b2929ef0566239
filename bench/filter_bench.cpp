// The filter callback as a trackbar move reaches it, against the bare library
// call it wraps and against one image copy, the margin it may cost on top.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "filter/filter_description.h"
#include "filter/filter_tool.h"
#include "tests/support/quiet_platform.h"
#include "tests/support/session.h"

namespace {

cv::Size sizeOf(const benchmark::State& state) {
    return {static_cast<int>(state.range(1)), static_cast<int>(state.range(2))};
}

// Arguments: filter, width, height, "Uroven" position.
void bareFilter(benchmark::State& state) {
    const int filterType = static_cast<int>(state.range(0));
    const int iterations = static_cast<int>(state.range(3));
    const int k = wb::kernelSizeRule(iterations);
    const cv::Mat source = wb::test::sampleImage(sizeOf(state).width, sizeOf(state).height);
    cv::Mat result(source.size(), source.type());
    for (auto _ : state) {
        switch (filterType) {
        case 1: cv::GaussianBlur(source, result, {k, k}, 0.0, 0.0, cv::BORDER_REPLICATE); break;
        case 2: cv::blur(source, result, {k, k}, {-1, -1}, cv::BORDER_REPLICATE); break;
        case 3: cv::medianBlur(source, result, k); break;
        case 4: cv::erode(source, result, cv::Mat(), {-1, -1}, iterations); break;
        case 5: cv::dilate(source, result, cv::Mat(), {-1, -1}, iterations); break;
        default: source.copyTo(result); break;
        }
        benchmark::DoNotOptimize(result.data);
    }
}

void filterCallback(benchmark::State& state) {
    const int filterType = static_cast<int>(state.range(0));
    const int position = static_cast<int>(state.range(3));
    wb::test::QuietPlatform quiet;
    quiet.writeImage("fruit.png", wb::test::sampleImage(sizeOf(state).width, sizeOf(state).height));
    wb::test::ScriptedWindows& windows = quiet.windows;
    wb::FilterTool tool(quiet.platform());
    // Moving "Uroven" to the same position each time keeps the kernel size and
    // the iteration count steady.
    windows.move("Filtr", "FILTER", filterType).then([&] {
        for (auto _ : state) windows.userMovesTrackbar("Filtr", "Uroven", position);
    });
    tool.run("fruit.png");
}

void imageCopy(benchmark::State& state) {
    const cv::Mat source = wb::test::sampleImage(sizeOf(state).width, sizeOf(state).height);
    cv::Mat copy(source.size(), source.type());
    for (auto _ : state) {
        source.copyTo(copy);
        benchmark::DoNotOptimize(copy.data);
    }
}

void filterArguments(benchmark::internal::Benchmark* b) {
    for (const int filterType : {0, 1, 2, 3, 4, 5}) {
        for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{4000, 3000}}) {
            for (const int position : {3, 7}) b->Args({filterType, width, height, position});
        }
    }
    b->ArgNames({"filter", "w", "h", "uroven"})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(bareFilter)->Apply(filterArguments);
BENCHMARK(filterCallback)->Apply(filterArguments);
BENCHMARK(imageCopy)->Args({0, 1920, 1080})->Args({0, 4000, 3000})->Unit(benchmark::kMillisecond);
