/*
 * Filters at a fixed size without keeping proportions: for a 1000 x 1000 image, radius 20 spans
 * about 31 source pixels across and 42 down.
 */
#include "segmentation/meanshift_filtering.h"

#include <opencv2/imgproc.hpp>

#include "segmentation/pyramid_mean_shift.h"

namespace wb {

cv::Mat meanShiftFilter(const cv::Mat& source, const MeanShiftParameters& parameters) {
    cv::Mat input;
    cv::resize(source, input, meanShiftWorkingSize, 0.0, 0.0, cv::INTER_LINEAR);
    cv::Mat result;
    cv::resize(pyramidMeanShift(input, parameters), result, source.size(), 0.0, 0.0, cv::INTER_LINEAR);
    return result;
}

}  // namespace wb
