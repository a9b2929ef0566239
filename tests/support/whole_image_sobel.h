#pragma once

#include <opencv2/imgproc.hpp>

namespace wb::test {

// Sobel's stretched magnitude of the sum of both derivatives, each of the
// whole image in one library call: what the operator computed before it
// went band by band, and must still give.
inline cv::Mat wholeImageSobel(const cv::Mat& source, int aperture) {
    cv::Mat dx;
    cv::Mat dy;
    cv::Sobel(source, dx, CV_16S, 1, 0, aperture);
    cv::Sobel(source, dy, CV_16S, 0, 1, aperture);
    cv::Mat sum;
    cv::add(dx, dy, sum);
    cv::Mat magnitude;
    cv::absdiff(sum, cv::Scalar::all(0), magnitude);
    cv::Mat output;
    cv::normalize(magnitude, output, 0.0, 255.0, cv::NORM_MINMAX, CV_8U);
    return output;
}

}  // namespace wb::test
