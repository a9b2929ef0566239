// The filter callback as a trackbar move reaches it, against the bare library
// call it wraps and against one image copy, the margin it may cost on top;
// and a move of "FILTER" with what showing its two images costs on a
// 1920 x 1080 screen, against what the same move cost when the tool copied
// the caption's area back and drew it on the full image, and the windows
// scaled both images with INTER_AREA; and the median filter alone, as the
// library filters it and as the tool filters it in bands on every core.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/pictures.h"
#include "filter/filter_description.h"
#include "filter/filter_tool.h"
#include "platform/presentation.h"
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

const cv::Size screen(1920, 1080);

// "FILTER" to and fro between Gaussian and box smoothing; "Uroven" at its
// start keeps the kernel at 3.
constexpr int filters[] = {1, 2};

void filterMoveShown(benchmark::State& state) {
    wb::test::QuietPlatform quiet(screen, wb::bench::workThreadOf(state));
    quiet.writeImage("fruit.png", wb::bench::pictureOf(state));
    wb::test::ScriptedWindows& windows = quiet.windows;
    wb::FilterTool tool(quiet.platform());
    windows.then([&] {
        int move = 0;
        for (auto _ : state) windows.userMovesTrackbar("Filtr", "FILTER", filters[++move % 2]);
    });
    tool.run("fruit.png");
}

void filterMoveShownBefore(benchmark::State& state) {
    const cv::Mat source = wb::bench::pictureOf(state);
    cv::Mat result(source.size(), source.type());
    cv::Mat captioned = source.clone();
    // The caption's area then: what its lettering covers, with a margin.
    const cv::Rect captionArea = cv::Rect(18, 76, 220, 30) & cv::Rect(0, 0, source.cols, source.rows);
    const cv::Size captionedShown = wb::sizeToFit(source.size(), wb::imageRoom(screen, 2));
    const cv::Size resultShown = wb::sizeToFit(source.size(), wb::imageRoom(screen, 0));
    cv::Mat scaled;
    int move = 0;
    for (auto _ : state) {
        const int filterType = filters[++move % 2];
        wb::applyFilter(filterType, source, result, 3, 3);
        source(captionArea).copyTo(captioned(captionArea));
        wb::drawCaption(captioned, wb::filterCaption(filterType));
        cv::resize(captioned, scaled, captionedShown, 0.0, 0.0, cv::INTER_AREA);
        benchmark::DoNotOptimize(scaled.data);
        cv::resize(result, scaled, resultShown, 0.0, 0.0, cv::INTER_AREA);
        benchmark::DoNotOptimize(scaled.data);
    }
}

// The median as the tool and workbench-apply filtered it before: the
// library's call on bands of rows, each with the rows its kernel reaches, one
// band per core.
void medianInLibraryBands(const cv::Mat& source, cv::Mat& result, int kernelSize) {
    const int bands = std::clamp(source.rows / (2 * kernelSize), 1, cv::getNumThreads());
    result.create(source.size(), source.type());
    const int radius = kernelSize / 2;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        cv::Mat filtered;
        for (int band = range.start; band < range.end; ++band) {
            const int top = source.rows * band / bands;
            const int bottom = source.rows * (band + 1) / bands;
            const int from = std::max(0, top - radius);
            const int to = std::min(source.rows, bottom + radius);
            cv::medianBlur(source.rowRange(from, to), filtered, kernelSize);
            filtered.rowRange(top - from, bottom - from).copyTo(result.rowRange(top, bottom));
        }
    });
}

// The median alone: the library's call on one core, the bands the tool
// filtered on every core before, and the median as the tool filters it now
// (on the wall clock, as the last two run on every core). Arguments:
// picture, width, height, kernel size.
void medianLibrary(benchmark::State& state) {
    const cv::Mat source = wb::bench::pictureOf(state);
    cv::Mat result(source.size(), source.type());
    for (auto _ : state) {
        cv::medianBlur(source, result, static_cast<int>(state.range(3)));
        benchmark::DoNotOptimize(result.data);
    }
}

void medianInBandsBefore(benchmark::State& state) {
    const cv::Mat source = wb::bench::pictureOf(state);
    cv::Mat result(source.size(), source.type());
    for (auto _ : state) {
        medianInLibraryBands(source, result, static_cast<int>(state.range(3)));
        benchmark::DoNotOptimize(result.data);
    }
}

void medianInBands(benchmark::State& state) {
    const cv::Mat source = wb::bench::pictureOf(state);
    cv::Mat result(source.size(), source.type());
    for (auto _ : state) {
        wb::applyFilter(3, source, result, static_cast<int>(state.range(3)), 0);
        benchmark::DoNotOptimize(result.data);
    }
}

// workbench-apply's filter: into an image of its own beside the source, the
// whole-image call, and written over the source tile by tile, as for images
// larger than 64 MB (the source's copy for each run is not timed). The
// whole-image call is the library's for the box filter and the morphology;
// the Gaussian and the median are our own in both, their old calls timed by
// gaussianWays and commandMedian. Noise as well as the photo-like and drawn
// pictures: the median's cost depends on the content. Arguments: picture
// (0 photo-like, 1 drawn, 2 noise), width, height, filter, "Uroven" position.

// A picture of 8000 x 6000 takes longer to make than most runs: the last
// one made is kept for the next benchmark, which is of the same picture.
const cv::Mat& commandPicture(const benchmark::State& state) {
    static std::vector<std::int64_t> madeFor;
    static cv::Mat picture;
    const std::vector<std::int64_t> key{state.range(0), state.range(1), state.range(2)};
    if (key == madeFor) return picture;
    picture = wb::bench::pictureOf(state);
    madeFor = key;
    return picture;
}

// The last argument: 0 the whole-image call, 1 over the source in tiles.
void commandFilter(benchmark::State& state) {
    const cv::Mat& source = commandPicture(state);
    const auto filterType = static_cast<int>(state.range(3));
    const auto level = static_cast<int>(state.range(4));
    const int kernelSize = wb::kernelSizeRule(level);
    cv::Mat image;
    for (auto _ : state) {
        if (state.range(5) == 0) {
            cv::Mat result;
            wb::applyFilter(filterType, source, result, kernelSize, level);
            benchmark::DoNotOptimize(result.data);
        } else {
            state.PauseTiming();
            source.copyTo(image);
            state.ResumeTiming();
            wb::applyFilterInPlace(filterType, image, kernelSize, level);
            benchmark::DoNotOptimize(image.data);
        }
    }
}

// workbench-apply's median, old and new side by side: 0 the whole-image
// call it made before, into an image of its own; 1 as it filters now, over
// the image (in tiles over 64 MB; the source's copy for each run is not
// timed). Arguments: picture, width, height, kernel size, which.
void commandMedian(benchmark::State& state) {
    const cv::Mat& source = commandPicture(state);
    const auto kernelSize = static_cast<int>(state.range(3));
    cv::Mat image;
    for (auto _ : state) {
        if (state.range(4) == 0) {
            cv::Mat result;
            medianInLibraryBands(source, result, kernelSize);
            benchmark::DoNotOptimize(result.data);
        } else {
            state.PauseTiming();
            source.copyTo(image);
            state.ResumeTiming();
            wb::applyFilterInPlace(3, image, kernelSize, 0);
            benchmark::DoNotOptimize(image.data);
        }
    }
}

void commandMedianArguments(benchmark::internal::Benchmark* b) {
    for (const auto& [width, height] : {std::pair{8000, 6000}, std::pair{4000, 3000}}) {
        for (const std::int64_t picture : {wb::bench::photoLike, wb::bench::drawn, wb::bench::noise}) {
            for (const int kernelSize : {5, 7, 41, 197}) {
                for (const int which : {0, 1}) b->Args({picture, width, height, kernelSize, which});
            }
        }
    }
    b->ArgNames({"picture", "w", "h", "kernel", "new"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Each size, picture, filter and level with the old and the new call next to
// each other; the 4000 x 3000 image is filtered whole by both.
void commandFilterArguments(benchmark::internal::Benchmark* b) {
    for (const auto& [width, height] : {std::pair{8000, 6000}, std::pair{4000, 3000}}) {
        for (const std::int64_t picture : {wb::bench::photoLike, wb::bench::drawn, wb::bench::noise}) {
            for (const int filterType : {1, 2, 3, 4, 5}) {
                for (const int level : {7, 41, 199}) {
                    for (const int tiles : {0, 1}) b->Args({picture, width, height, filterType, level, tiles});
                }
            }
        }
    }
    b->ArgNames({"picture", "w", "h", "filter", "uroven", "tiles"})->Unit(benchmark::kMillisecond);
}

// The Gaussian three ways: the library's whole-image call, as before; the
// project's own on the whole image, as the window program and images up to
// 64 MB take it; and written over the source tile by tile, as the command
// takes larger images; the smallest kernel is the tool's default, the
// largest its last. Arguments: picture, width, height, kernel size, way.
enum GaussianWay { libraryWhole, ownWhole, ownInPlace };

void gaussianWays(benchmark::State& state) {
    const cv::Mat& source = commandPicture(state);
    const int kernelSize = static_cast<int>(state.range(3));
    cv::Mat image;
    for (auto _ : state) {
        switch (state.range(4)) {
        case libraryWhole: {
            cv::Mat result;
            cv::GaussianBlur(source, result, {kernelSize, kernelSize}, 0.0, 0.0, cv::BORDER_REPLICATE);
            benchmark::DoNotOptimize(result.data);
            break;
        }
        case ownWhole: {
            cv::Mat result;
            wb::applyFilter(1, source, result, kernelSize, 0);
            benchmark::DoNotOptimize(result.data);
            break;
        }
        default:
            state.PauseTiming();
            source.copyTo(image);
            state.ResumeTiming();
            wb::applyFilterInPlace(1, image, kernelSize, 0);
            benchmark::DoNotOptimize(image.data);
            break;
        }
    }
}

void gaussianArguments(benchmark::internal::Benchmark* b) {
    for (const auto& [width, height] : {std::pair{8000, 6000}, std::pair{4000, 3000}, std::pair{1920, 1080}}) {
        for (const std::int64_t picture : {wb::bench::photoLike, wb::bench::drawn, wb::bench::noise}) {
            for (const int kernelSize : {3, 7, 41, 197}) {
                for (const std::int64_t way : {libraryWhole, ownWhole, ownInPlace}) {
                    b->Args({picture, width, height, kernelSize, way});
                }
            }
        }
    }
    b->ArgNames({"picture", "w", "h", "kernel", "way"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void filterArguments(benchmark::internal::Benchmark* b) {
    for (const int filterType : {0, 1, 2, 3, 4, 5}) {
        for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{4000, 3000}}) {
            for (const int position : {3, 7}) b->Args({filterType, width, height, position});
        }
    }
    // The wall clock: the computation runs on another thread than the move.
    b->ArgNames({"filter", "w", "h", "uroven"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(bareFilter)->Apply(filterArguments);
BENCHMARK(filterCallback)->Apply(filterArguments);
BENCHMARK(filterMoveShownBefore)->Apply([](benchmark::internal::Benchmark* b) { wb::bench::pictureArguments(b); });
BENCHMARK(filterMoveShown)->Apply(wb::bench::moveArguments);
BENCHMARK(medianLibrary)->Apply([](benchmark::internal::Benchmark* b) {
    wb::bench::pictureArguments(b, "kernel", {5, 9, 31});
});
BENCHMARK(medianInBandsBefore)->Apply([](benchmark::internal::Benchmark* b) {
    wb::bench::pictureArguments(b, "kernel", {5, 9, 31});
    b->UseRealTime();
});
BENCHMARK(medianInBands)->Apply([](benchmark::internal::Benchmark* b) {
    wb::bench::pictureArguments(b, "kernel", {5, 9, 31});
    b->UseRealTime();
});
BENCHMARK(imageCopy)->Args({0, 1920, 1080})->Args({0, 4000, 3000})->Unit(benchmark::kMillisecond);
BENCHMARK(commandFilter)->Apply(commandFilterArguments);
BENCHMARK(commandMedian)->Apply(commandMedianArguments);
BENCHMARK(gaussianWays)->Apply(gaussianArguments);
