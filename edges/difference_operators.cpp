#include "edges/difference_operators.h"

#include <algorithm>

namespace wb {

namespace {

// Written as plain integer expressions so that the loops vectorise.
inline int magnitude(int difference) { return difference < 0 ? -difference : difference; }
inline uchar wrapped(int difference) { return static_cast<uchar>(magnitude(difference) & 0xFF); }
inline uchar saturatedSum(int a, int b) { return static_cast<uchar>(std::min(a + b, 255)); }
inline int secondDifference(int before, int centre, int after) { return before - 2 * centre + after; }

}  // namespace

cv::Mat applyFirstDerivative(const cv::Mat& source) {
    CV_Assert(source.type() == CV_8UC1);
    const int width = source.cols;
    const int height = source.rows;
    cv::Mat sum(source.size(), CV_8UC1);
    for (int y = 0; y < height; ++y) {
        const uchar* row = source.ptr<uchar>(y);
        uchar* out = sum.ptr<uchar>(y);
        if (y + 1 < height) {
            const uchar* below = source.ptr<uchar>(y + 1);
            for (int x = 0; x + 1 < width; ++x) {
                out[x] = saturatedSum(magnitude(row[x + 1] - row[x]), magnitude(below[x] - row[x]));
            }
            if (width > 0) out[width - 1] = static_cast<uchar>(magnitude(below[width - 1] - row[width - 1]));
        } else {
            for (int x = 0; x + 1 < width; ++x) out[x] = static_cast<uchar>(magnitude(row[x + 1] - row[x]));
            if (width > 0) out[width - 1] = 0;
        }
    }
    return sum;
}

cv::Mat applySecondDerivative(const cv::Mat& source) {
    CV_Assert(source.type() == CV_8UC1);
    const int width = source.cols;
    const int height = source.rows;
    cv::Mat sum(source.size(), CV_8UC1);
    if (width == 0 || height == 0) return sum;
    sum.row(0).setTo(0);
    for (int y = 1; y < height; ++y) {
        const uchar* row = source.ptr<uchar>(y);
        uchar* out = sum.ptr<uchar>(y);
        out[0] = 0;
        if (y + 1 < height) {
            const uchar* above = source.ptr<uchar>(y - 1);
            const uchar* below = source.ptr<uchar>(y + 1);
            for (int x = 1; x + 1 < width; ++x) {
                out[x] = saturatedSum(wrapped(secondDifference(row[x - 1], row[x], row[x + 1])),
                                      wrapped(secondDifference(above[x], row[x], below[x])));
            }
            // The last column has no right-hand neighbour, only the vertical response.
            if (width > 1) out[width - 1] = wrapped(secondDifference(above[width - 1], row[width - 1], below[width - 1]));
        } else {
            for (int x = 1; x + 1 < width; ++x) out[x] = wrapped(secondDifference(row[x - 1], row[x], row[x + 1]));
            if (width > 1) out[width - 1] = 0;
        }
    }
    return sum;
}

}  // namespace wb
