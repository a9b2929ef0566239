#pragma once

#include <cstddef>

#include <opencv2/core.hpp>

namespace wb {

// Whether medianOfPart takes this kernel on images of this type: 8-bit
// images of 1 to 4 channels, kernels from 7 to 255 (odd). Smaller kernels are
// the library's sorting networks, faster than any histogram.
bool medianOfPartTakes(int kernelSize, int type);

// The kernelSize x kernelSize median of the pixels of part, a rectangle of
// image, into result (part's size, image's type), the same as
// cv::medianBlur's on the whole image: it reads the real neighbours of the
// part and repeats image's own edges outwards. Runs on the calling thread.
void medianOfPart(const cv::Mat& image, const cv::Rect& part, cv::Mat& result, int kernelSize);

// What medianOfPart holds beside its result while it filters a part of this
// width: its histograms.
std::size_t medianOfPartBytes(int width, int kernelSize, int channels);

// About the time medianOfPart takes on a part of this size, in steps of the
// kernel's histogram along a row (one per pixel).
double medianOfPartCost(cv::Size part, int kernelSize);

}  // namespace wb
