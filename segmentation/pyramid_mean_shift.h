#pragma once

#include <opencv2/core.hpp>

#include "platform/work_progress.h"
#include "segmentation/meanshift_filtering.h"

namespace wb {

// Pyramid mean-shift filtering of an 8-bit BGR image at its own size, pixel
// for pixel what cv::pyrMeanShiftFiltering gives with at most 5 iterations and
// epsilon 1, but spread over all cores: every pixel of a level is shifted on
// that level's source alone, so its rows are independent.
//
// The progress counts the rows shifted, of every level's rows; once it is
// cancelled the filtering stops between bands of rows and its result is
// meaningless.
//
// An empty image gives an empty result. Throws cv::Exception for any other
// type, a level outside 0 to 8 and a radius that is not a number.
cv::Mat pyramidMeanShift(const cv::Mat& image, const MeanShiftParameters& parameters, WorkProgress* progress = nullptr);

}  // namespace wb
