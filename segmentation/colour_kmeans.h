#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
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
// pixels, and because neighbouring colours mostly share their nearest
// centre: the colours are kept in an octree of the colour cube, a cube
// whose colours can have only one nearest centre takes it whole, and a
// distance is measured only for the colours of cubes that lie across the
// border of two clusters, only to the centres that can be nearest there.
// The pixels are visited only where the library's float arithmetic depends
// on their order.
//
// The colours are counted once, when the object is made; it shares the
// image's pixels and keeps 13 bytes per distinct colour, about 2 MB for the
// octree's cubes and, up to a size of image, a 32-bit colour index per
// pixel, beyond it 17 MB for the clusters of the colour cube's keys and
// their groups. The pixels' clusters are worked out in the labels, a byte
// per pixel.
class ColourKMeans {
public:
    // An image of up to mostIndexedPixels pixels keeps a 32-bit colour index
    // per pixel, which spares the passes over the pixels their lookups; a
    // bigger one does without, in a quarter of the memory (a 48-megapixel
    // image's index would take 192 MB).
    explicit ColourKMeans(const cv::Mat& image, std::size_t mostIndexedPixels = std::size_t{1} << 24);

    // clusterCount from 1 to the number of pixels, and at most 256. labels
    // becomes N x 1, 8-bit, with the library's labels. The progress counts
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

    // An aligned cube of the colour cube: its smallest colour, its side, the
    // key of its smallest colour and its colours' indices.
    struct Cube {
        int low[3];
        int side;
        std::uint32_t key;
        int first;
        int last;
    };

    void countColours(std::size_t mostIndexedPixels);
    void drawRandomCentres(int clusterCount, cv::RNG& rng);
    void assignColours(int clusterCount);
    // A count of pixels and the totals of their channels.
    using Total = std::array<std::int64_t, 4>;

    void assignCube(const Cube& cube, const std::uint8_t* candidates, int candidateCount, Total* totals);
    void addColours(int first, int last, Total& total) const;
    int nearestCandidates(const Cube& cube, const std::uint8_t* candidates, int candidateCount,
                          std::uint8_t* kept) const;
    void measureColours(int first, int last, const std::uint8_t* candidates, int candidateCount, Total* totals);
    int colourAtOrAfter(int first, int last, std::uint32_t key) const;
    void sumClusters(int clusterCount);
    int sumClustersInPixelOrder(int clusterCount, std::uint8_t* pixelCluster);
    using Total3 = std::array<std::int64_t, 3>;
    void sumRunsInPixelOrder(int clusterCount, const std::uint8_t* pixelCluster, int first);
    void sumChannelsInPixelOrder(int clusterCount, const std::uint8_t* pixelCluster, int first,
                                 const std::vector<Total3>& before);
    std::size_t findPixelClusters(std::uint8_t* pixelCluster, int firstBand, int endBand, Total3* bandTotals,
                                  int clusterCount) const;
    std::vector<int> shareOutClusters(int clusterCount, int mostWorkers) const;
    void fillEmptyClusters(int clusterCount);
    int farthestMember(int cluster, const cv::Vec3f& mean) const;
    int lastUnmovedPixel(int colour) const;
    void movePixel(int pixel, int from, int to);
    double updateCentres(int clusterCount);
    cv::Vec3f colourValue(int colour) const;
    cv::Vec3f pixelValue(int pixel) const;
    int clusterOfColour(int colour) const;
    void setGroups(std::uint32_t first, int count, std::uint8_t cluster);

    cv::Mat image_;
    int pixelCount_ = 0;
    int colourCount_ = 0;

    // Per colour, in the order of their keys (the channels' bits
    // interleaved, so that the colours of an aligned cube of the colour cube
    // are neighbours): its channels packed into one word, channel 0 lowest,
    // the count of its pixels and the last of them.
    std::vector<std::uint32_t> colours_;
    std::vector<int> colourPixels_;
    std::vector<int> lastPixel_;
    // The index of the first colour of each aligned cube of side 8, in key
    // order, and one past the last.
    std::vector<int> cubeStart_;
    std::vector<Total> cubeTotals_;
    cv::Vec2f box_[3];  // the smallest and the largest value of each channel

    // The state of one clustering, kept to spare the allocations.
    struct FreeBytes {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<std::uint8_t[], FreeBytes> colourCluster_;
    std::vector<cv::Vec3f> centres_;
    std::vector<cv::Vec3d> exactCentres_;  // the centres again, for the cubes' bounds
    std::vector<cv::Vec3f> previousCentres_;
    std::vector<Total> partTotals_;  // per part of the colours and cluster
    std::vector<Total3> totals_;     // exact, of each channel
    std::vector<cv::Vec3f> sums_;
    std::vector<bool> summedInOrder_;  // clusters whose float totals pass 2^24
    std::vector<int> members_;
    std::vector<MovedPixel> moved_;
    // The cluster of each colour, by its key, so that a pixel's is found
    // from its channels: per cube of side 4 (a group of 64 keys) where its
    // keys' clusters start in a table of blocks of 64. A group that holds
    // the colours of one cluster only points to that cluster's block of
    // the first 256, which is the cluster 64 times; one that holds several
    // to a copy of its keys' clusters, side by side with those of the other
    // mixed groups. Neighbouring pixels of a photograph, and most pixels of
    // noise, find theirs in the small table; and a lookup is two loads, no
    // test, no count of bits.
    struct KeyClusters {
        const std::uint32_t* groupBlock;
        const std::uint8_t* blocks;
        std::uint8_t operator()(std::uint32_t key) const { return blocks[groupBlock[key >> 6] | (key & 63)]; }
    };
    KeyClusters keyClusters() const { return {groupBlock_.data(), blockClusters_.data()}; }
    std::vector<std::uint8_t> groupCluster_;
    std::vector<std::uint64_t> mixedGroups_;
    std::unique_ptr<std::uint8_t[]> keyCluster_;
    std::vector<std::uint32_t> groupBlock_;  // where its block starts in blockClusters_
    std::vector<std::uint8_t> blockClusters_;
    // Per pixel, row by row, where the image is indexed: the index of
    // its colour, so that the passes over the pixels read their clusters
    // from nearby places of the colours' for neighbouring pixels.
    std::unique_ptr<std::uint32_t[]> pixelColour_;
};

}  // namespace wb
