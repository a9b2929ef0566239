#pragma once

#include <opencv2/core.hpp>

namespace wb {

// A 3x3 table of whole coefficients, row by row.
struct Kernel3 {
    int at[3][3];
};

// The Laplacian of the LoG operator.
inline constexpr Kernel3 laplacianKernel{{{0, 1, 0}, {1, -4, 1}, {0, 1, 0}}};
// Prewitt: the row below minus the row above, and the right-hand column minus the left-hand one.
inline constexpr Kernel3 prewittRowsKernel{{{-1, -1, -1}, {0, 0, 0}, {1, 1, 1}}};
inline constexpr Kernel3 prewittColumnsKernel{{{-1, 0, 1}, {-1, 0, 1}, {-1, 0, 1}}};

// Correlations (no mirroring) of an 8-bit grey image (CV_8UC1) with these
// kernels, as signed 32-bit images (CV_32SC1) of the source's size, neither
// rescaled nor clipped. The response at (x, y) is the sum of
// kernel[i][j] * I(x + j - offset, y + i - offset); it is computed for rows
// offset to height - 3 and columns offset to width - 3, and is 0 elsewhere.

// Offset 2: the Laplacian of a pixel lands one row lower and one column
// further right than the pixel itself.
cv::Mat applyLoG(const cv::Mat& source);

// Offset 1, both Prewitt responses added with their signs: opposite responses
// cancel, negative sums stay negative.
cv::Mat applyPrewitt(const cv::Mat& source);

// The same responses saturated to 0..255, as an 8-bit file holds them, in an
// 8-bit image made without the 32-bit one.
cv::Mat applyLoGSaturated(const cv::Mat& source);
cv::Mat applyPrewittSaturated(const cv::Mat& source);

}  // namespace wb
