#pragma once

#include <opencv2/core.hpp>

#include "segmentation/meanshift_filtering.h"

// What the mean-shift filtering did before it skipped the parts of a window
// that no near colour can be in: every pixel of every window compared, kept
// as the reference its tests compare with and its benchmarks measure against.
namespace wb::test {

// pyramidMeanShift as it was: the same result, pixel for pixel.
cv::Mat previousPyramidMeanShift(const cv::Mat& image, const MeanShiftParameters& parameters);

}  // namespace wb::test
