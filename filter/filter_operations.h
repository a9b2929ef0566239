#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace wb {

// The filters by their "FILTER" position: 0 none, 1 Gaussian, 2 box, 3 median,
// 4 erosion, 5 dilation.
inline constexpr int filterCount = 6;

// The caption that names the filter; positions outside the range read as none.
const std::string& filterCaption(int filterType);

// Filters the 8-bit colour source into result, which keeps its buffer when it
// already has the source's size and type. The smoothing filters take a
// kernelSize x kernelSize kernel (odd, at least 3); erosion and dilation use
// the 3 x 3 square, iterations times (0 gives a copy). No filter, or a
// position outside the range, copies the source.
void applyFilter(int filterType, const cv::Mat& source, cv::Mat& result, int kernelSize, int iterations);

// Makes captioned the source with the caption written on it in green italics.
// captioned is expected to hold the source everywhere outside previousArea,
// the area that the caption before covered (what this call returned last
// time): only that area is restored, so that a change of caption costs a few
// rows rather than a copy of the whole image. When captioned does not match
// the source in size and type, it becomes a full copy first. Returns the
// area that the new caption covers, clipped to the image.
cv::Rect replaceFilterCaption(const cv::Mat& source, cv::Mat& captioned, cv::Rect previousArea,
                              const std::string& caption);

}  // namespace wb
