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
// twice to a fraction.
void medianOnEveryCore(const cv::Mat& source, cv::Mat& result, int kernelSize) {
    const int bands = std::clamp(source.rows / (2 * kernelSize), 1, cv::getNumThreads());
    if (bands == 1) {
        cv::medianBlur(source, result, kernelSize);
        return;
    }
    result.create(source.size(), source.type());
    const bool overlaps = result.datastart < source.dataend && source.datastart < result.dataend;
    const cv::Mat input = overlaps ? source.clone() : source;
    const int radius = kernelSize / 2;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        cv::Mat filtered;
        for (int band = range.start; band < range.end; ++band) {
            const int top = input.rows * band / bands;
            const int bottom = input.rows * (band + 1) / bands;
            const int from = std::max(0, top - radius);
            const int to = std::min(input.rows, bottom + radius);
            cv::medianBlur(input.rowRange(from, to), filtered, kernelSize);
            filtered.rowRange(top - from, bottom - from).copyTo(result.rowRange(top, bottom));
        }
    });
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

}  // namespace wb
