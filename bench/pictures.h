#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "tests/support/photo_like.h"
#include "tests/support/session.h"

namespace wb::bench {

// What the display benchmarks show: a photo-like picture, and a drawn one,
// which flatters whatever profits from flat areas.
enum Picture { photoLike, drawn };

// The picture the first three arguments name: which, width, height.
inline cv::Mat pictureOf(const benchmark::State& state) {
    const cv::Size size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    return state.range(0) == photoLike ? wb::test::photoLikeImage(size)
                                       : wb::test::sampleImage(size.width, size.height);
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

}  // namespace wb::bench
