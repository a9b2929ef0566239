/*
 * Makes small working images in memory as the bytes of JPEG, PNG and BMP files. Each picture comes
 * from sampleImage or a single colour, is converted first where grey, 16-bit or alpha is wanted,
 * and is then encoded, so a caller only has to write the bytes to a file.
 */
#include "tests/robustness/odd_inputs.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/support/session.h"

namespace wb::test {

namespace {

std::vector<uchar> encode(const std::string& extension, const cv::Mat& image) {
    std::vector<uchar> bytes;
    cv::imencode(extension, image, bytes);
    return bytes;
}

}  // namespace

std::vector<OddInput> oddInputs() {
    cv::Mat grey;
    cv::cvtColor(sampleImage(64, 48), grey, cv::COLOR_BGR2GRAY);
    cv::Mat deep;
    // 257 stretches 8 bits over all 16: 255 becomes 255 * 257 = 65535.
    sampleImage(40, 30).convertTo(deep, CV_16UC3, 257.0);
    cv::Mat withAlpha;
    cv::cvtColor(sampleImage(45, 31), withAlpha, cv::COLOR_BGR2BGRA);
    return {
        {"1 x 1", encode(".jpg", cv::Mat(1, 1, CV_8UC3, cv::Scalar(10, 200, 30)))},
        {"2 x 3", encode(".jpg", sampleImage(2, 3))},
        {"5 x 4", encode(".jpg", sampleImage(5, 4))},
        {"33 x 17", encode(".jpg", sampleImage(33, 17))},
        {"odd-width photo", encode(".jpg", sampleImage(101, 67))},
        {"grey PNG", encode(".png", grey)},
        {"16-bit PNG", encode(".png", deep)},
        {"PNG with alpha", encode(".png", withAlpha)},
        {"BMP", encode(".bmp", sampleImage(37, 29))},
    };
}

}  // namespace wb::test
