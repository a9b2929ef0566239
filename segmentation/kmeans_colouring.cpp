#include "segmentation/kmeans_colouring.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include <opencv2/core/utility.hpp>

#include "segmentation/kmeans_channel_chains.h"
#include "segmentation/label_runs.h"

namespace wb {

namespace {

// One step, (n - 1) * previous / n + value / n kept as float, with two
// products by the reciprocal in place of the two divisions: they differ
// from the divisions by a few units of the double's last place (both terms
// are positive), which changes the float only where the double lies that
// close to halfway between two floats; there the divisions are made.
float runningMeanStep(double previous, double value, double n, double inverse) {
    const double fast = (n - 1.0) * previous * inverse + value * inverse;
    const double slack = fast * 0x1p-48;
    const auto low = static_cast<float>(fast - slack);
    if (low == static_cast<float>(fast + slack)) return low;
    return static_cast<float>((n - 1.0) * previous / n + value / n);
}

// Whether the channels are shared out (see fewPixelsARun): a few rows tell.
bool mostlyShortRuns(const std::uint8_t* labels, int rows, int cols) {
    constexpr int everyRows = 16;
    std::size_t runs = 0;
    std::size_t pixels = 0;
    for (int y = 0; y < rows; y += everyRows) {
        const std::uint8_t* row = labels + static_cast<std::size_t>(y) * cols;
        for (int x = 0; x < cols; x = labelRunEnd(row, x, cols)) ++runs;
        pixels += static_cast<std::size_t>(cols);
    }
    return fewPixelsARun(runs, pixels);
}

// Each channel's steps are a chain per cluster of their own: a worker takes
// a channel and steps every pixel's cluster, with no test of whose the
// pixel is, counting the members itself.
std::vector<cv::Vec3f> runningMeanCentresByChannel(const cv::Mat& image, const std::uint8_t* labels, int clusterCount) {
    // Every byte a label can be, so that none needs a check.
    constexpr std::size_t labelValues = 256;
    struct Chain {
        std::vector<double> members = std::vector<double>(labelValues, 0.0);
        std::vector<float> means = std::vector<float>(labelValues, 0.0f);
    };
    Chain chains[3];
    const auto pass = [&](int channel, int from, int to) {
        double* members = chains[channel].members.data();
        float* means = chains[channel].means.data();
        for (int i = from; i < to;) {
            const int y = i / image.cols;
            const int rowEnd = std::min(to, (y + 1) * image.cols);
            const uchar* pixel = image.ptr<uchar>(y) + 3 * static_cast<std::size_t>(i - y * image.cols) + channel;
            for (; i < rowEnd; ++i, pixel += 3) {
                const std::size_t k = labels[i];
                const double n = members[k] + 1.0;
                members[k] = n;
                means[k] = runningMeanStep(static_cast<double>(means[k]), static_cast<double>(*pixel), n, 1.0 / n);
            }
        }
    };
    runChannelChains(0, static_cast<int>(image.total()), pass);
    std::vector<cv::Vec3f> centres(static_cast<std::size_t>(clusterCount));
    for (std::size_t k = 0; k < centres.size(); ++k) {
        centres[k] = cv::Vec3f(chains[0].means[k], chains[1].means[k], chains[2].means[k]);
    }
    return centres;
}

// The clustering's own labels are bytes, the library's 32-bit integers.
template <class Label>
std::vector<cv::Vec3f> runningMeanCentresOf(const cv::Mat& image, const cv::Mat& labels, int clusterCount) {
    if constexpr (std::is_same_v<Label, std::uint8_t>) {
        if (mostlyShortRuns(labels.ptr<std::uint8_t>(0), image.rows, image.cols)) {
            return runningMeanCentresByChannel(image, labels.ptr<std::uint8_t>(0), clusterCount);
        }
    }
    std::vector<cv::Vec3f> centres(static_cast<std::size_t>(clusterCount), cv::Vec3f(0.0f, 0.0f, 0.0f));
    // Each step waits for the one before it in the same cluster, and only in
    // that cluster: the workers share the clusters out, each in one pass
    // over the pixels.
    const int workers = std::min(clusterCount, std::max(1, cv::getNumThreads()));
    std::vector<int> owner(static_cast<std::size_t>(clusterCount));
    for (int k = 0; k < clusterCount; ++k) owner[static_cast<std::size_t>(k)] = k % workers;
    cv::parallel_for_(
        cv::Range(0, workers),
        [&](const cv::Range& range) {
            for (int worker = range.start; worker < range.end; ++worker) {
                // The worker's own copies: neighbouring centres share a cache
                // line. The cluster of the latest pixel stays in registers.
                std::vector<double> members(owner.size(), 0.0);
                std::vector<cv::Vec3f> means(owner.size(), cv::Vec3f(0.0f, 0.0f, 0.0f));
                std::size_t current = owner.size();
                double n = 0.0;
                cv::Vec3f mean(0.0f, 0.0f, 0.0f);
                const Label* label = labels.ptr<Label>(0);
                for (int y = 0; y < image.rows; ++y, label += image.cols) {
                    const uchar* row = image.ptr<uchar>(y);
                    for (int x = 0; x < image.cols;) {
                        const auto k = static_cast<std::size_t>(label[x]);
                        const int end = labelRunEnd(label, x, image.cols);
                        const uchar* pixel = row + 3 * static_cast<std::size_t>(x);
                        x = end;
                        if (k >= owner.size() || owner[k] != worker) continue;
                        if (k != current) {
                            if (current != owner.size()) {
                                members[current] = n;
                                means[current] = mean;
                            }
                            current = k;
                            n = members[k];
                            mean = means[k];
                        }
                        for (const uchar* last = row + 3 * static_cast<std::size_t>(end); pixel != last; pixel += 3) {
                            n += 1.0;
                            const double inverse = 1.0 / n;
                            for (int c = 0; c < 3; ++c) {
                                mean[c] = runningMeanStep(static_cast<double>(mean[c]), static_cast<double>(pixel[c]),
                                                          n, inverse);
                            }
                        }
                    }
                }
                if (current != owner.size()) means[current] = mean;
                for (std::size_t k = 0; k < owner.size(); ++k) {
                    if (owner[k] == worker) centres[k] = means[k];
                }
            }
        },
        workers);
    return centres;
}

template <class Label>
void paintClustersOf(const cv::Mat& labels, const std::vector<cv::Vec3f>& centres, cv::Mat& result) {
    // Truncating once per cluster instead of once per pixel.
    std::vector<cv::Vec3b> colours;
    colours.reserve(centres.size());
    for (const cv::Vec3f& centre : centres) {
        colours.emplace_back(static_cast<uchar>(centre[0]), static_cast<uchar>(centre[1]),
                             static_cast<uchar>(centre[2]));
    }
    cv::parallel_for_(cv::Range(0, result.rows), [&](const cv::Range& rows) {
        const Label* label = labels.ptr<Label>(0) + static_cast<std::size_t>(rows.start) * result.cols;
        for (int y = rows.start; y < rows.end; ++y) {
            auto* pixel = result.ptr<cv::Vec3b>(y);
            for (int x = 0; x < result.cols; ++x) pixel[x] = colours[static_cast<std::size_t>(*label++)];
        }
    });
}

}  // namespace

std::vector<cv::Vec3f> runningMeanCentres(const cv::Mat& image, const cv::Mat& labels, int clusterCount) {
    CV_Assert(image.type() == CV_8UC3 && (labels.type() == CV_8UC1 || labels.type() == CV_32SC1) &&
              labels.isContinuous() && labels.total() == image.total() && clusterCount >= 1);
    return labels.type() == CV_8UC1 ? runningMeanCentresOf<std::uint8_t>(image, labels, clusterCount)
                                    : runningMeanCentresOf<int>(image, labels, clusterCount);
}

void paintClusters(const cv::Mat& labels, const std::vector<cv::Vec3f>& centres, cv::Mat& result) {
    CV_Assert((labels.type() == CV_8UC1 || labels.type() == CV_32SC1) && labels.isContinuous() &&
              result.type() == CV_8UC3 && labels.total() == result.total());
    if (labels.type() == CV_8UC1) {
        paintClustersOf<std::uint8_t>(labels, centres, result);
    } else {
        paintClustersOf<int>(labels, centres, result);
    }
}

}  // namespace wb
