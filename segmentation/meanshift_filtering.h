#pragma once

#include <opencv2/core.hpp>

#include "platform/work_progress.h"

namespace wb {

struct MeanShiftParameters {
    double spatialRadius;  // window radius in pixels of the working size
    double colourRadius;   // radius in BGR space
    int levels;            // highest pyramid level
};

// The filtering always runs at this size, whatever the image's own size.
inline const cv::Size meanShiftWorkingSize(640, 480);

// The filtering refuses levels above 8, as the library's does.
inline constexpr int maxMeanShiftLevels = 8;
constexpr bool acceptsMeanShiftLevels(int levels) { return levels >= 0 && levels <= maxMeanShiftLevels; }

// Stretches an 8-bit BGR image to the working size (linear), filters it with
// pyramid mean-shift (at most 5 iterations, epsilon 1; pyramidMeanShift) and
// stretches the result back to the image's own size. A cancelled progress
// gives an empty result. The source is let go once it is stretched: a source
// handed over (moved) is not held beside the result.
cv::Mat meanShiftFilter(cv::Mat source, const MeanShiftParameters& parameters, WorkProgress* progress = nullptr);

}  // namespace wb
