#pragma once

#include <cstddef>
#include <string>

#include <opencv2/core.hpp>

#include "platform/window_system.h"

namespace wb {

// The filters by their "FILTER" position: 0 none, 1 Gaussian, 2 box, 3 median,
// 4 erosion, 5 dilation.
inline constexpr int filterCount = 6;

// The caption that names the filter over the source: green, its baseline
// starting at (20, 100); positions outside the range read as none.
Caption filterCaption(int filterType);

// Filters the 8-bit colour source into result, which keeps its buffer when it
// already has the source's size and type. The smoothing filters take a
// kernelSize x kernelSize kernel (odd, at least 3); erosion and dilation use
// the 3 x 3 square, iterations times (0 gives a copy). No filter, or a
// position outside the range, copies the source.
void applyFilter(int filterType, const cv::Mat& source, cv::Mat& result, int kernelSize, int iterations);

// The same result as applyFilter's, written over the image itself: beside the
// image it holds tiles of results and the library's own buffers of about
// allowedBytes in all, never a second image. The image must have a buffer of its
// own (not shared with an image still in use). An image of allowedBytes or less
// is filtered beside itself, as fast as the library filters it, and becomes
// its result. A failure of the library's (out of memory) is thrown once every
// core has stopped, the image then partly filtered.
void applyFilterInPlace(int filterType, cv::Mat& image, int kernelSize, int iterations,
                        std::size_t allowedBytes = std::size_t{64} << 20);

}  // namespace wb
