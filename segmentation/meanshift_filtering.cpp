/*
 * Filters the image at a fixed working size and stretches the result back to the image's own size.
 */
#include "segmentation/meanshift_filtering.h"

#include <opencv2/imgproc.hpp>

#include "segmentation/pyramid_mean_shift.h"

namespace wb {

cv::Mat meanShiftFilter(cv::Mat source, const MeanShiftParameters& parameters, WorkProgress* progress) {
    const cv::Size size = source.size();
    cv::Mat input;
    cv::resize(source, input, meanShiftWorkingSize, 0.0, 0.0, cv::INTER_LINEAR);
    source.release();
    const cv::Mat filtered = pyramidMeanShift(input, parameters, progress);
    // A cancelled filtering gives an empty image, which cv::resize would refuse with an exception.
    if (workCancelled(progress)) return {};
    cv::Mat result;
    cv::resize(filtered, result, size, 0.0, 0.0, cv::INTER_LINEAR);
    return result;
}

}  // namespace wb
