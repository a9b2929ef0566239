#pragma once

#include <opencv2/core.hpp>

namespace wb {

// Raw finite differences of an 8-bit grey image (CV_8UC1). Each gives an 8-bit
// image of the source's size: the horizontal and the vertical response, each
// |difference| modulo 256, added with saturation at 255. A pixel where a
// response has no neighbours to work with takes 0 from it.

// Forward differences: towards the right-hand neighbour and the one below.
// The response of a step lies on the pixel before it.
cv::Mat applyFirstDerivative(const cv::Mat& source);

// Second differences across the pixel (left, centre, right; above, centre,
// below). The horizontal one is left out in row 0 and the vertical one in
// column 0, besides the rows and columns that lack a neighbour, and both wrap
// above 255 (300 is kept as 44) before they are added.
cv::Mat applySecondDerivative(const cv::Mat& source);

}  // namespace wb
