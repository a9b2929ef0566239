#include "filter/filter_operations.h"

#include <opencv2/imgproc.hpp>

namespace wb {

namespace {

const std::string captions[filterCount] = {
    "Bez filtru", "Gaussuv filtr", "Rozostreni", "Median filtr", "Erode", "Dilate",
};

// Gaussian and box smoothing repeat the edge pixels outwards, as OpenCV's C
// smoothing call does; the median keeps its own border.
constexpr int smoothingBorder = cv::BORDER_REPLICATE;

}  // namespace

const std::string& filterCaption(int filterType) {
    return filterType > 0 && filterType < filterCount ? captions[filterType] : captions[0];
}

void applyFilter(int filterType, const cv::Mat& source, cv::Mat& result, int kernelSize, int iterations) {
    const cv::Size kernel(kernelSize, kernelSize);
    const cv::Point centre(-1, -1);
    switch (filterType) {
    case 1:
        cv::GaussianBlur(source, result, kernel, 0.0, 0.0, smoothingBorder);
        break;
    case 2:
        cv::blur(source, result, kernel, centre, smoothingBorder);
        break;
    case 3:
        cv::medianBlur(source, result, kernelSize);
        break;
    case 4:
        cv::erode(source, result, cv::Mat(), centre, iterations);
        break;
    case 5:
        cv::dilate(source, result, cv::Mat(), centre, iterations);
        break;
    default:
        source.copyTo(result);
        break;
    }
}

void drawFilterCaption(const cv::Mat& source, const std::string& caption, cv::Mat& captioned) {
    source.copyTo(captioned);
    cv::putText(captioned, caption, cv::Point(20, 100), cv::FONT_HERSHEY_SIMPLEX | cv::FONT_ITALIC, 1.0,
                cv::Scalar(0, 255, 0), 1, cv::LINE_4);
}

}  // namespace wb
