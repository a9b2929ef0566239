#include "edges/kernel_operators.h"

#include <algorithm>
#include <type_traits>

namespace wb {

namespace {

constexpr Kernel3 operator+(const Kernel3& a, const Kernel3& b) {
    Kernel3 sum{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) sum.at[i][j] = a.at[i][j] + b.at[i][j];
    }
    return sum;
}

// Adding the two Prewitt responses equals one correlation with the sum of
// their kernels: whole numbers, far from overflow.
constexpr Kernel3 prewittKernel = prewittRowsKernel + prewittColumnsKernel;

// As an 8-bit file holds the response, or the response itself; min and max,
// which vectorise, where the library's saturate_cast does not.
template <class Response>
inline Response saturated(int response) {
    if constexpr (std::is_same_v<Response, uchar>) {
        return static_cast<uchar>(std::min(std::max(response, 0), 255));
    } else {
        return response;
    }
}

// The kernel is a template argument so that its zero coefficients cost
// nothing and the inner loop is a fixed sum the compiler can vectorise.
template <Kernel3 kernel, int offset, class Response>
cv::Mat correlate(const cv::Mat& source) {
    CV_Assert(source.type() == CV_8UC1);
    const int width = source.cols;
    const int height = source.rows;
    // Columns offset to width - 3, rows likewise.
    const int columns = std::max(0, width - 2 - offset);
    cv::Mat response = cv::Mat::zeros(source.size(), cv::DataType<Response>::type);
    if (columns == 0) return response;
    for (int y = offset; y <= height - 3; ++y) {
        // Row i of the kernel meets source row y + i - offset. The response at
        // column x = offset + c reads column j of the kernel at index c + j.
        const uchar* r0 = source.ptr<uchar>(y - offset);
        const uchar* r1 = source.ptr<uchar>(y + 1 - offset);
        const uchar* r2 = source.ptr<uchar>(y + 2 - offset);
        Response* out = response.ptr<Response>(y) + offset;
        for (int c = 0; c < columns; ++c) {
            out[c] = saturated<Response>(
                kernel.at[0][0] * r0[c] + kernel.at[0][1] * r0[c + 1] + kernel.at[0][2] * r0[c + 2] +
                kernel.at[1][0] * r1[c] + kernel.at[1][1] * r1[c + 1] + kernel.at[1][2] * r1[c + 2] +
                kernel.at[2][0] * r2[c] + kernel.at[2][1] * r2[c + 1] + kernel.at[2][2] * r2[c + 2]);
        }
    }
    return response;
}

}  // namespace

cv::Mat applyLoG(const cv::Mat& source) { return correlate<laplacianKernel, 2, int>(source); }

cv::Mat applyPrewitt(const cv::Mat& source) { return correlate<prewittKernel, 1, int>(source); }

cv::Mat applyLoGSaturated(const cv::Mat& source) { return correlate<laplacianKernel, 2, uchar>(source); }

cv::Mat applyPrewittSaturated(const cv::Mat& source) { return correlate<prewittKernel, 1, uchar>(source); }

}  // namespace wb
