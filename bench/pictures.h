#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "tests/support/photo_like.h"
#include "tests/support/quiet_platform.h"
#include "tests/support/session.h"

namespace wb::bench {

// What the display benchmarks show: a photo-like picture, and a drawn one,
// which flatters whatever profits from flat areas; and uniform noise, nearly
// a colour per pixel and no two neighbours alike, which flatters nothing.
enum Picture { photoLike, drawn, noise };

// Uniform colour noise, the same for every run.
inline cv::Mat noiseImage(cv::Size size) {
    cv::Mat image(size, CV_8UC3);
    cv::RNG(7).fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

// The picture the first three arguments name: which, width, height.
inline cv::Mat pictureOf(const benchmark::State& state) {
    const cv::Size size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    switch (state.range(0)) {
    case photoLike: return wb::test::photoLikeImage(size);
    case noise: return noiseImage(size);
    default: return wb::test::sampleImage(size.width, size.height);
    }
}

// Both pictures at a camera's 4000 x 3000 and at 1920 x 1080, each with every
// value of one more argument when it is named.
inline void pictureArguments(benchmark::internal::Benchmark* b, const char* extraName = nullptr,
                             std::initializer_list<std::int64_t> extraValues = {}) {
    std::vector<std::string> names{"drawn", "w", "h"};
    if (extraName != nullptr) names.emplace_back(extraName);
    for (const std::int64_t picture : {photoLike, drawn}) {
        for (const auto& [width, height] : {std::pair{4000, 3000}, std::pair{1920, 1080}}) {
            if (extraName == nullptr) b->Args({picture, width, height});
            for (const std::int64_t extra : extraValues) b->Args({picture, width, height, extra});
        }
    }
    b->ArgNames(names)->Unit(benchmark::kMillisecond);
}

// Where a benchmarked move computes: as before, on the window thread, or as
// now, on the worker while the window thread waits.
enum MoveThread { onWindowThread, aside };

// The moves of one tool, old and new side by side: every picture at both
// sizes, computed on the window thread and aside. Arguments: picture, width,
// height, thread. Timed on the wall clock, since the window thread's own
// time leaves out what the worker does.
inline void moveArguments(benchmark::internal::Benchmark* b) {
    for (const std::int64_t picture : {photoLike, noise, drawn}) {
        for (const auto& [width, height] : {std::pair{4000, 3000}, std::pair{1920, 1080}}) {
            for (const std::int64_t thread : {onWindowThread, aside}) b->Args({picture, width, height, thread});
        }
    }
    b->ArgNames({"picture", "w", "h", "aside"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The platform a move benchmark drives its tool on.
inline wb::test::WorkThread workThreadOf(const benchmark::State& state) {
    return state.range(3) == aside ? wb::test::WorkThread::aside : wb::test::WorkThread::window;
}

}  // namespace wb::bench
