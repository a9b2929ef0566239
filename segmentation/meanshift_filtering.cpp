#include "segmentation/meanshift_filtering.h"

#include <opencv2/imgproc.hpp>

namespace wb {

cv::Mat meanShiftFilter(const cv::Mat& source, const MeanShiftParameters& parameters) {
    cv::Mat input;
    cv::resize(source, input, meanShiftWorkingSize, 0.0, 0.0, cv::INTER_LINEAR);
    cv::Mat filtered;
    cv::pyrMeanShiftFiltering(input, filtered, parameters.spatialRadius, parameters.colourRadius, parameters.levels,
                              cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 5, 1.0));
    cv::Mat result;
    cv::resize(filtered, result, source.size(), 0.0, 0.0, cv::INTER_LINEAR);
    return result;
}

}  // namespace wb
