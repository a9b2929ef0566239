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

// Where the caption's baseline starts, and its lettering.
const cv::Point captionOrigin(20, 100);
constexpr int captionFace = cv::FONT_HERSHEY_SIMPLEX | cv::FONT_ITALIC;
constexpr double captionScale = 1.0;
constexpr int captionThickness = 1;

}  // namespace

const std::string& filterCaption(int filterType) {
    return filterType > 0 && filterType < filterCount ? captions[filterType] : captions[0];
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

cv::Rect replaceFilterCaption(const cv::Mat& source, cv::Mat& captioned, cv::Rect previousArea,
                              const std::string& caption) {
    const cv::Rect whole(0, 0, source.cols, source.rows);
    if (captioned.size() != source.size() || captioned.type() != source.type()) {
        source.copyTo(captioned);
    } else {
        previousArea &= whole;
        if (!previousArea.empty()) source(previousArea).copyTo(captioned(previousArea));
    }
    cv::putText(captioned, caption, captionOrigin, captionFace, captionScale, cv::Scalar(0, 255, 0), captionThickness,
                cv::LINE_4);

    int baseline = 0;
    const cv::Size text = cv::getTextSize(caption, captionFace, captionScale, captionThickness, &baseline);
    // Strokes of some thickness reach past the glyph box by up to that much.
    const int margin = captionThickness + 1;
    const cv::Rect area(captionOrigin.x - margin, captionOrigin.y - text.height - margin, text.width + 2 * margin,
                        text.height + baseline + 2 * margin);
    return area & whole;
}

}  // namespace wb
