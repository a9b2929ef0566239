#include "segmentation/kmeans_colouring.h"

#include <opencv2/core/utility.hpp>

namespace wb {

cv::Mat pixelSamples(const cv::Mat& image) {
    CV_Assert(image.type() == CV_8UC3);
    cv::Mat samples(image.size(), CV_32FC3);
    // In bands: for a large image the first touch of the fresh memory costs
    // more than the conversion, and the bands share it out.
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
        cv::Mat band = samples.rowRange(rows.start, rows.end);
        image.rowRange(rows.start, rows.end).convertTo(band, CV_32FC3);
    });
    return samples.reshape(3, static_cast<int>(image.total()));
}

std::vector<cv::Vec3f> runningMeanCentres(const cv::Mat& samples, const cv::Mat& labels, int clusterCount) {
    CV_Assert(samples.type() == CV_32FC3 && samples.isContinuous() && labels.type() == CV_32SC1 &&
              labels.isContinuous() && labels.total() == samples.total());
    std::vector<cv::Vec3f> centres(static_cast<std::size_t>(clusterCount), cv::Vec3f(0.0f, 0.0f, 0.0f));
    const auto* sample = samples.ptr<cv::Vec3f>(0);
    const int* label = labels.ptr<int>(0);
    const std::size_t count = samples.total();
    // Each step waits for the one before it in the same cluster, and only in
    // that cluster: the clusters' chains run side by side, one per worker.
    cv::parallel_for_(cv::Range(0, clusterCount), [&](const cv::Range& clusters) {
        for (int k = clusters.start; k < clusters.end; ++k) {
            double n = 0.0;
            float centre[3] = {0.0f, 0.0f, 0.0f};
            for (std::size_t i = 0; i < count; ++i) {
                if (label[i] != k) continue;
                n += 1.0;
                for (int c = 0; c < 3; ++c) {
                    const double previous = static_cast<double>(centre[c]);
                    const double value = static_cast<double>(sample[i][c]);
                    centre[c] = static_cast<float>((n - 1.0) * previous / n + value / n);
                }
            }
            centres[static_cast<std::size_t>(k)] = cv::Vec3f(centre[0], centre[1], centre[2]);
        }
    });
    return centres;
}

void paintClusters(const cv::Mat& labels, const std::vector<cv::Vec3f>& centres, cv::Mat& result) {
    CV_Assert(labels.type() == CV_32SC1 && labels.isContinuous() && result.type() == CV_8UC3 &&
              labels.total() == result.total());
    // Truncating once per cluster instead of once per pixel.
    std::vector<cv::Vec3b> colours;
    colours.reserve(centres.size());
    for (const cv::Vec3f& centre : centres) {
        colours.emplace_back(static_cast<uchar>(centre[0]), static_cast<uchar>(centre[1]),
                             static_cast<uchar>(centre[2]));
    }
    cv::parallel_for_(cv::Range(0, result.rows), [&](const cv::Range& rows) {
        const int* label = labels.ptr<int>(0) + static_cast<std::size_t>(rows.start) * result.cols;
        for (int y = rows.start; y < rows.end; ++y) {
            auto* pixel = result.ptr<cv::Vec3b>(y);
            for (int x = 0; x < result.cols; ++x) pixel[x] = colours[static_cast<std::size_t>(*label++)];
        }
    });
}

}  // namespace wb
