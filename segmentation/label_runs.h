#pragma once

#include <bit>
#include <cstdint>

#include <opencv2/core/hal/intrin.hpp>

namespace wb {

// The end of the run of equal labels that begins at first, at most end:
// sixteen labels at a time, since in a drawn picture or a photograph's
// clusters the runs are long.
inline int labelRunEnd(const std::uint8_t* labels, int first, int end) {
    const std::uint8_t label = labels[first];
    int i = first + 1;
    // A run of one, as nearly every run in noise, needs no vector.
    if (i == end || labels[i] != label) return i;
    const cv::v_uint8x16 same = cv::v_setall_u8(label);
    for (; i + 16 <= end; i += 16) {
        const int equal = cv::v_signmask(cv::v_load(labels + i) == same);
        if (equal != 0xffff) return i + std::countr_one(static_cast<unsigned>(equal));
    }
    while (i < end && labels[i] == label) ++i;
    return i;
}

// The library's labels, one by one.
inline int labelRunEnd(const int* labels, int first, int end) {
    int i = first + 1;
    while (i < end && labels[i] == labels[first]) ++i;
    return i;
}

}  // namespace wb
