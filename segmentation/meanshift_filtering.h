#pragma once

#include <opencv2/core.hpp>

namespace wb {

struct MeanShiftParameters {
    double spatialRadius = 20.0;  // window radius in pixels of the working size
    double colourRadius = 40.0;   // radius in BGR space
    int levels = 2;               // highest pyramid level
};

// The filtering always runs at this size, whatever the image's own size.
inline const cv::Size meanShiftWorkingSize(640, 480);

// What the typed values may be. The work of one pass grows with the square of
// the window radius: at 20 and level 0 a pass at the working size takes up to
// about 0.8 s on two cores of the development machine (textured images; the
// library's single-threaded filtering took up to 6.7 s, and 13 s at 30).
// Beyond the BGR diagonal (255 * sqrt 3, about 441.7) every colour lies
// within the colour radius, so larger values change nothing. The filtering
// refuses levels above 8.
inline constexpr double maxSpatialRadius = 20.0;
inline constexpr double maxColourRadius = 442.0;
inline constexpr int maxMeanShiftLevels = 8;

// Both the radii are above 0 and within their bound (NaN is not).
constexpr bool acceptsSpatialRadius(double radius) { return radius > 0.0 && radius <= maxSpatialRadius; }
constexpr bool acceptsColourRadius(double radius) { return radius > 0.0 && radius <= maxColourRadius; }
constexpr bool acceptsMeanShiftLevels(int levels) { return levels >= 0 && levels <= maxMeanShiftLevels; }

// Stretches an 8-bit BGR image to the working size (linear), filters it with
// pyramid mean-shift (at most 5 iterations, epsilon 1; pyramidMeanShift) and
// stretches the result back to the image's own size.
cv::Mat meanShiftFilter(const cv::Mat& source, const MeanShiftParameters& parameters);

}  // namespace wb
