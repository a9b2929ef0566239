#include "filter/filter_operations.h"

#include <algorithm>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace wb {

namespace {

const char* const captions[filterCount] = {
    "Bez filtru", "Gaussuv filtr", "Rozostreni", "Median filtr", "Erode", "Dilate",
};
const cv::Point captionOrigin(20, 100);
const cv::Scalar captionColour(0, 255, 0);

// Gaussian and box smoothing repeat the edge pixels outwards, as OpenCV's C
// smoothing call does; the median keeps its own border.
constexpr int smoothingBorder = cv::BORDER_REPLICATE;

// The library's median runs on one core. A pixel's median depends only on
// the window around it: bands of rows, each filtered together with the
// kernelSize / 2 rows on either side, give the whole image's median on every
// core. A band at least twice the kernel's height keeps the rows filtered
// twice to a fraction. Rows top to bottom of the median of the whole source
// go into result, which has that many rows and does not overlap the source.
void medianRows(const cv::Mat& source, int top, int bottom, int kernelSize, cv::Mat& result) {
    const int radius = kernelSize / 2;
    const int rows = bottom - top;
    const int bands = std::clamp(rows / (2 * kernelSize), 1, cv::getNumThreads());
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        cv::Mat filtered;
        for (int band = range.start; band < range.end; ++band) {
            const int first = top + rows * band / bands;
            const int last = top + rows * (band + 1) / bands;
            const int from = std::max(0, first - radius);
            const int to = std::min(source.rows, last + radius);
            cv::medianBlur(source.rowRange(from, to), filtered, kernelSize);
            filtered.rowRange(first - from, last - from).copyTo(result.rowRange(first - top, last - top));
        }
    });
}

void medianOnEveryCore(const cv::Mat& source, cv::Mat& result, int kernelSize) {
    if (source.rows / (2 * kernelSize) <= 1 || cv::getNumThreads() == 1) {
        cv::medianBlur(source, result, kernelSize);
        return;
    }
    result.create(source.size(), source.type());
    const bool overlaps = result.datastart < source.dataend && source.datastart < result.dataend;
    medianRows(overlaps ? source.clone() : source, 0, source.rows, kernelSize, result);
}

// How many rows above and below a result row the filter reads.
int rowsReached(int filterType, int kernelSize, int iterations) {
    switch (filterType) {
    case 1:
    case 2:
    case 3: return kernelSize / 2;
    case 4:
    case 5: return iterations;  // the 3 x 3 square, once per iteration
    default: return -1;         // none: the image is its own result
    }
}

}  // namespace

Caption filterCaption(int filterType) {
    const char* text = filterType > 0 && filterType < filterCount ? captions[filterType] : captions[0];
    return Caption{text, captionOrigin, captionColour};
}

void applyFilter(int filterType, const cv::Mat& source, cv::Mat& result, int kernelSize, int iterations) {
    const cv::Size kernel(kernelSize, kernelSize);
    const cv::Point centre(-1, -1);
    switch (filterType) {
    case 1: cv::GaussianBlur(source, result, kernel, 0.0, 0.0, smoothingBorder); break;
    case 2: cv::blur(source, result, kernel, centre, smoothingBorder); break;
    case 3: medianOnEveryCore(source, result, kernelSize); break;
    case 4: cv::erode(source, result, cv::Mat(), centre, iterations); break;
    case 5: cv::dilate(source, result, cv::Mat(), centre, iterations); break;
    default: source.copyTo(result); break;
    }
}

void applyFilterInPlace(int filterType, cv::Mat& image, int kernelSize, int iterations) {
    const int reach = rowsReached(filterType, kernelSize, iterations);
    if (reach < 0 || image.empty()) return;
    // A band of rows is filtered from the image as it was, together with the
    // rows its kernel reaches on either side (whose own results, which the
    // edge of the copy changes, are left out), and its result is written back
    // once the next band, which reads up to reach rows of it, is done; a band
    // as high as reach at least is then no longer read by any band after.
    // Higher bands keep the rows filtered twice to a fraction.
    const int bandRows = std::max({8 * reach, image.rows / 16, 64});
    cv::Mat input;
    cv::Mat buffers[2];
    cv::Mat pending;
    int pendingTop = 0;
    for (int top = 0, band = 0; top < image.rows; top += bandRows, ++band) {
        const int bottom = std::min(image.rows, top + bandRows);
        cv::Mat& filtered = buffers[band % 2];
        cv::Mat rows;
        if (filterType == 3) {
            filtered.create(bottom - top, image.cols, image.type());
            medianRows(image, top, bottom, kernelSize, filtered);
            rows = filtered;
        } else {
            const int from = std::max(0, top - reach);
            const int to = std::min(image.rows, bottom + reach);
            // A copy of its own: the library's Gaussian reads the rows around
            // a part of a larger image otherwise than those of the whole.
            image.rowRange(from, to).copyTo(input);
            applyFilter(filterType, input, filtered, kernelSize, iterations);
            rows = filtered.rowRange(top - from, bottom - from);
        }
        if (!pending.empty()) pending.copyTo(image.rowRange(pendingTop, pendingTop + pending.rows));
        pending = rows;
        pendingTop = top;
    }
    pending.copyTo(image.rowRange(pendingTop, pendingTop + pending.rows));
}

}  // namespace wb
