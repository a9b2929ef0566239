#include "filter/filter_operations.h"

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
    case 3: cv::medianBlur(source, result, kernelSize); break;
    case 4: cv::erode(source, result, cv::Mat(), centre, iterations); break;
    case 5: cv::dilate(source, result, cv::Mat(), centre, iterations); break;
    default: source.copyTo(result); break;
    }
}

}  // namespace wb
