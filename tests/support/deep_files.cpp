#include "tests/support/deep_files.h"

#include <opencv2/imgcodecs.hpp>

#include "tests/support/photo_like.h"

namespace wb::test {

const std::vector<DeepFile>& deepFiles() {
    // Radiance's shared exponent keeps 8 bits of the largest of a pixel's
    // three samples, less of the others; the library writes a TIFF of
    // floating-point colour in LogLuv, which keeps little more, and a JPEG 2000
    // of 16 bits not quite whole.
    static const std::vector<DeepFile> files = {
        {"float.hdr", CV_32FC3, 2.0},      {"float.pfm", CV_32FC3, 0.0},      {"grey-float.pfm", CV_32FC1, 0.0},
        {"float.exr", CV_32FC3, 0.0},      {"grey-float.exr", CV_32FC1, 0.0}, {"float.tif", CV_32FC3, 6.0},
        {"grey-float.tif", CV_32FC1, 0.0}, {"deep.png", CV_16UC3, 0.0},       {"grey-deep.png", CV_16UC1, 0.0},
        {"deep.tif", CV_16UC3, 0.0},       {"deep.ppm", CV_16UC3, 0.0},       {"grey-deep.pgm", CV_16UC1, 0.0},
        {"deep.jp2", CV_16UC3, 2.0},
    };
    return files;
}

cv::Mat deepPixels(int type, cv::Size size) {
    cv::Mat photo = photoLikeImage(size);
    if (CV_MAT_CN(type) == 1) cv::extractChannel(photo, photo, 1);
    cv::Mat deep;
    if (CV_MAT_DEPTH(type) == CV_16U) {
        // Every low byte too, not only multiples of 256.
        photo.convertTo(deep, CV_16U, 257.0);
        cv::Mat lowBits(size, type);
        cv::RNG random(7);
        random.fill(lowBits, cv::RNG::UNIFORM, 0, 256);
        cv::subtract(deep, lowBits, deep);
        cv::add(deep, cv::Scalar::all(128), deep);
    } else {
        photo.convertTo(deep, CV_MAKETYPE(CV_32F, CV_MAT_CN(type)), 1.25 / 255.0);
    }
    return deep;
}

bool writeDeepFile(const std::string& path, const DeepFile& file, cv::Size size) {
    try {
        return cv::imwrite(path, deepPixels(file.type, size));
    } catch (const cv::Exception&) {
        return false;
    }
}

}  // namespace wb::test
