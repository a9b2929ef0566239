#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/work_progress.h"

namespace wb {

// k-means on the pixel colours of one 8-bit BGR image, with the library's
// results to the bit: given a generator in the state cv::theRNG() has,
// cluster() gives the labels that cv::kmeans gives with one attempt and
// random centres for the image's pixels as float samples (one per pixel, row
// by row, channel 0 first), and leaves the generator in the state the
// library leaves cv::theRNG() in.
//
// It is fast because a photograph has far fewer distinct colours than
// pixels: every distance is measured once per colour, and the pixels are
// visited only where the library's float arithmetic depends on their order.
// The colours are counted once, when the object is made; it shares the
// image's pixels and keeps a 32-bit colour index per pixel, about 21 bytes
// per distinct colour and, once the float sums need the pixels' order,
// 8 bytes per run of neighbouring pixels in one cluster.
class ColourKMeans {
public:
    explicit ColourKMeans(const cv::Mat& image);

    // clusterCount from 1 to the number of pixels, and at most 256. labels
    // becomes N x 1, 32-bit, as the library makes it. The progress counts
    // the iterations, of the most the criteria allow; once it is cancelled
    // the clustering stops after an iteration, labels left empty, the
    // generator where the random centres left it, as a finished one leaves
    // it.
    void cluster(int clusterCount, const cv::TermCriteria& stop, cv::RNG& rng, cv::Mat& labels,
                 WorkProgress* progress = nullptr);

    int distinctColours() const { return colourCount_; }
    const cv::Mat& image() const { return image_; }

private:
    // A pixel that the repair of empty clusters moved away from the cluster of
    // its colour; until the next assignment the pixels of a colour can differ.
    struct MovedPixel {
        int pixel;
        int cluster;
    };

    // Pixels side by side in one row and one cluster; start counts pixels
    // row by row.
    struct Run {
        std::uint32_t start;
        std::uint32_t length : 24;
        std::uint32_t cluster : 8;
    };

    void countColours();
    void drawRandomCentres(int clusterCount, cv::RNG& rng);
    void assignColours(int clusterCount);
    void sumClusters(int clusterCount);
    void sumClustersInPixelOrder(int clusterCount);
    void findRuns();
    std::vector<int> shareOutClusters(int clusterCount, int mostWorkers) const;
    void fillEmptyClusters(int clusterCount);
    int farthestMember(int cluster, const cv::Vec3f& mean) const;
    int lastUnmovedPixel(int colour) const;
    void movePixel(int pixel, int from, int to);
    double updateCentres(int clusterCount);
    void writeLabels(cv::Mat& labels) const;
    cv::Vec3f colourValue(int colour) const;

    cv::Mat image_;
    int pixelCount_ = 0;
    int colourCount_ = 0;

    // Per pixel, row by row: the index of its colour. Colours are in the
    // order of their channels' bits interleaved, similar colours close
    // together. Left uninitialised until the bands of rows fill it, so that
    // the first touch of the memory is shared out too.
    std::unique_ptr<std::uint32_t[]> pixelColour_;
    // Per colour, each channel apart and padded to whole vectors; the count of
    // its pixels and the last of them.
    std::vector<float> channels_[3];
    std::vector<int> colourPixels_;
    std::vector<int> lastPixel_;
    cv::Vec2f box_[3];  // the smallest and the largest value of each channel

    // The state of one clustering, kept to spare the allocations.
    std::vector<std::uint8_t> colourCluster_;
    std::vector<cv::Vec3f> centres_;
    std::vector<cv::Vec3f> previousCentres_;
    std::vector<cv::Vec3f> sums_;
    std::vector<bool> summedInOrder_;  // clusters whose float totals pass 2^24
    std::vector<int> members_;
    std::vector<MovedPixel> moved_;
    // Per band of rows, found only where the sums need the pixels' order: a
    // few per row in a photograph, at most one per pixel.
    std::vector<std::vector<Run>> runs_;
};

}  // namespace wb
