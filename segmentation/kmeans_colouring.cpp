#include "segmentation/kmeans_colouring.h"

namespace wb {

cv::Mat pixelSamples(const cv::Mat& image) {
    CV_Assert(image.type() == CV_8UC3);
    cv::Mat samples;
    image.convertTo(samples, CV_32FC3);
    return samples.reshape(3, static_cast<int>(image.total()));
}

std::vector<cv::Vec3f> runningMeanCentres(const cv::Mat& samples, const cv::Mat& labels, int clusterCount) {
    CV_Assert(samples.type() == CV_32FC3 && samples.isContinuous() && labels.type() == CV_32SC1 &&
              labels.isContinuous() && labels.total() == samples.total());
    std::vector<cv::Vec3f> centres(static_cast<std::size_t>(clusterCount), cv::Vec3f(0.0f, 0.0f, 0.0f));
    std::vector<int> sizes(static_cast<std::size_t>(clusterCount), 0);
    const auto* sample = samples.ptr<cv::Vec3f>(0);
    const int* label = labels.ptr<int>(0);
    const std::size_t count = samples.total();
    for (std::size_t i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(label[i]);
        CV_DbgAssert(k < centres.size());
        const int n = ++sizes[k];
        cv::Vec3f& centre = centres[k];
        for (int c = 0; c < 3; ++c) {
            const double previous = static_cast<double>(centre[c]);
            const double value = static_cast<double>(sample[i][c]);
            centre[c] = static_cast<float>((n - 1) * previous / n + value / n);
        }
    }
    return centres;
}

void paintClusters(const cv::Mat& labels, const std::vector<cv::Vec3f>& centres, cv::Mat& result) {
    CV_Assert(labels.type() == CV_32SC1 && labels.isContinuous() && result.type() == CV_8UC3 &&
              labels.total() == result.total());
    // Truncating once per cluster instead of once per pixel.
    std::vector<cv::Vec3b> colours;
    colours.reserve(centres.size());
    for (const cv::Vec3f& centre : centres) {
        colours.emplace_back(static_cast<uchar>(centre[0]), static_cast<uchar>(centre[1]), static_cast<uchar>(centre[2]));
    }
    const int* label = labels.ptr<int>(0);
    for (int y = 0; y < result.rows; ++y) {
        auto* pixel = result.ptr<cv::Vec3b>(y);
        for (int x = 0; x < result.cols; ++x) pixel[x] = colours[static_cast<std::size_t>(*label++)];
    }
}

}  // namespace wb
