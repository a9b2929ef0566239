#include "segmentation/colour_kmeans.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cfloat>
#include <memory>
#include <new>
#include <numeric>
#include <utility>

#include <sys/mman.h>

#include <opencv2/core/utility.hpp>

#include "segmentation/kmeans_channel_chains.h"
#include "segmentation/label_runs.h"

namespace wb {

namespace {

constexpr int colourKeys = 1 << 24;
constexpr int keyWords = colourKeys / 64;
constexpr int maximumClusters = 256;

// The octree's cubes of side 8 have their colours' indices in a table; the
// smaller ones find them by a search among their parent's.
constexpr int cubeBits = 9;  // the keys of a cube of side 8
constexpr int tableCubes = colourKeys >> cubeBits;
// The cubes of side 4 are the groups of keys whose cluster a lookup tries
// first.
constexpr int groupBits = 6;
constexpr int groupKeys = 1 << groupBits;
// The workers take cubes of side 32 from the top of the octree.
constexpr int taskSide = 32;
constexpr std::uint32_t taskKeys = taskSide * taskSide * taskSide;
// The pixels' clusters are looked up, and totalled, in bands of rows.
constexpr int bandRows = 16;
// The parts of the octree's cubes the workers take.
constexpr int assignParts = 64;
// A cube of no more colours is measured rather than split.
constexpr int fewColours = 64;

// Up to this running total a float sum of byte values is exact, in any order.
constexpr std::int64_t exactFloatTotal = 1 << 24;

// A table of bytes that the pixels of noise read all over: at 4 KB pages
// the lookups of a table of millions of colours spend more time in the
// page walks than in the cache, so one of half a large page or more is
// asked for in large pages, whole ones.
std::uint8_t* allocateLookupTable(std::size_t bytes) {
    constexpr std::size_t hugePage = std::size_t{2} << 20;
    const std::size_t alignment = bytes >= hugePage / 2 ? hugePage : 64;
    const std::size_t size = (bytes + alignment - 1) / alignment * alignment;
    auto* table = static_cast<std::uint8_t*>(std::aligned_alloc(alignment, size));
    if (table == nullptr) throw std::bad_alloc();
    // Advice only: without large pages the table works as well, only slower.
    if (alignment == hugePage) madvise(table, size, MADV_HUGEPAGE);
    return table;
}

// Each of a byte's bits moved to every third bit: the key of a colour
// interleaves the bits of its channels, so that colours that differ only in
// their low bits get keys, and so indices, close together, and an aligned
// cube of the colour cube is a range of keys.
constexpr std::array<std::uint32_t, 256> spreadBits() {
    std::array<std::uint32_t, 256> spread{};
    for (std::uint32_t value = 0; value < 256; ++value) {
        for (int bit = 0; bit < 8; ++bit) spread[value] |= ((value >> bit) & 1u) << (3 * bit);
    }
    return spread;
}
constexpr std::array<std::uint32_t, 256> spread = spreadBits();

// The other way: nine bits of a key, three of each channel, as the channels'
// bits in a packed colour.
constexpr std::array<std::uint32_t, 512> gatherBits() {
    std::array<std::uint32_t, 512> gather{};
    for (std::uint32_t bits = 0; bits < 512; ++bits) {
        for (int bit = 0; bit < 3; ++bit) {
            for (int c = 0; c < 3; ++c) gather[bits] |= ((bits >> (3 * bit + c)) & 1u) << (8 * c + bit);
        }
    }
    return gather;
}
constexpr std::array<std::uint32_t, 512> gather = gatherBits();

std::uint32_t packedColour(const uchar* pixel) {
    return std::uint32_t{pixel[0]} | std::uint32_t{pixel[1]} << 8 | std::uint32_t{pixel[2]} << 16;
}

std::uint32_t colourKey(const uchar* pixel) { return spread[pixel[0]] | spread[pixel[1]] << 1 | spread[pixel[2]] << 2; }

std::uint32_t keyOfPacked(std::uint32_t packed) {
    return spread[packed & 255u] | spread[(packed >> 8) & 255u] << 1 | spread[(packed >> 16) & 255u] << 2;
}

std::uint32_t packedOfKey(std::uint32_t key) {
    return gather[key & 511u] | gather[(key >> 9) & 511u] << 3 | gather[key >> 18] << 6;
}

int channelOf(std::uint32_t packed, int channel) { return static_cast<int>((packed >> (8 * channel)) & 255u); }

// The library's squared distance of three floats: each square and each sum
// rounded to float, in channel order.
float squaredDistance(const cv::Vec3f& a, const cv::Vec3f& b) {
    float t = a[0] - b[0];
    float distance = t * t;
    t = a[1] - b[1];
    distance += t * t;
    t = a[2] - b[2];
    distance += t * t;
    return distance;
}

// The pixels of one colour added to a count and three channels' totals.
void addColour(std::array<std::int64_t, 4>& total, std::uint32_t packed, int pixels) {
    total[0] += pixels;
    for (int c = 0; c < 3; ++c) total[static_cast<std::size_t>(c) + 1] += std::int64_t{pixels} * channelOf(packed, c);
}

}  // namespace

// Continuous, so that a pixel's index finds it.
ColourKMeans::ColourKMeans(const cv::Mat& image, std::size_t mostIndexedPixels)
    : image_(image.isContinuous() ? image : image.clone()), pixelCount_(static_cast<int>(image.total())) {
    CV_Assert(image.type() == CV_8UC3 && pixelCount_ > 0);
    countColours(mostIndexedPixels);
}

void ColourKMeans::countColours(std::size_t mostIndexedPixels) {
    // Which of the 2^24 colours occur: one bit each, set by the bands of rows
    // side by side. Their ranks in key order are the colour indices.
    std::vector<std::uint64_t> present(keyWords, 0);
    cv::parallel_for_(cv::Range(0, image_.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const uchar* pixel = image_.ptr<uchar>(y);
            for (int x = 0; x < image_.cols; ++x, pixel += 3) {
                const std::uint32_t key = colourKey(pixel);
                std::atomic_ref<std::uint64_t> word(present[key >> 6]);
                const std::uint64_t bit = std::uint64_t{1} << (key & 63);
                // Most pixels repeat a colour already seen: a read spares the locked write.
                if ((word.load(std::memory_order_relaxed) & bit) == 0) word.fetch_or(bit, std::memory_order_relaxed);
            }
        }
    });
    std::vector<std::uint32_t> rankBefore(keyWords + 1);
    std::uint32_t colours = 0;
    for (int w = 0; w < keyWords; ++w) {
        rankBefore[static_cast<std::size_t>(w)] = colours;
        colours += static_cast<std::uint32_t>(std::popcount(present[static_cast<std::size_t>(w)]));
    }
    rankBefore[keyWords] = colours;
    colourCount_ = static_cast<int>(colours);

    colours_.resize(colours);
    std::size_t colour = 0;
    for (int w = 0; w < keyWords; ++w) {
        for (std::uint64_t bits = present[static_cast<std::size_t>(w)]; bits != 0; bits &= bits - 1) {
            const std::uint32_t key =
                static_cast<std::uint32_t>(w) * 64 + static_cast<std::uint32_t>(std::countr_zero(bits));
            colours_[colour++] = packedOfKey(key);
        }
    }
    // A cube of side 8 is 512 keys, eight words of the bits.
    cubeStart_.resize(tableCubes + 1);
    for (int cube = 0; cube <= tableCubes; ++cube) {
        cubeStart_[static_cast<std::size_t>(cube)] =
            static_cast<int>(rankBefore[static_cast<std::size_t>(cube) << (cubeBits - 6)]);
    }
    for (int c = 0; c < 3; ++c) {
        int low = 255;
        int high = 0;
        for (const std::uint32_t packed : colours_) {
            low = std::min(low, channelOf(packed, c));
            high = std::max(high, channelOf(packed, c));
        }
        box_[c] = cv::Vec2f(static_cast<float>(low), static_cast<float>(high));
    }

    // A colour's index is its key's rank among the keys present.
    const auto indexOf = [&](std::uint32_t key) {
        const std::uint64_t below = (std::uint64_t{1} << (key & 63)) - 1;
        return rankBefore[key >> 6] + static_cast<std::uint32_t>(std::popcount(present[key >> 6] & below));
    };
    // Per pixel of an image of up to mostIndexedPixels its colour's index, so that
    // the passes over the pixels read their clusters from the colours' in
    // order; a bigger image's pixels look theirs up from their channels, in
    // less memory. Left uninitialised until the bands of rows fill it, so
    // that the first touch of the memory is shared out too.
    if (static_cast<std::size_t>(pixelCount_) <= mostIndexedPixels) {
        pixelColour_ = std::make_unique_for_overwrite<std::uint32_t[]>(static_cast<std::size_t>(pixelCount_));
        cv::parallel_for_(cv::Range(0, image_.rows), [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                const uchar* pixel = image_.ptr<uchar>(y);
                std::uint32_t* index = pixelColour_.get() + static_cast<std::size_t>(y) * image_.cols;
                for (int x = 0; x < image_.cols; ++x, pixel += 3) index[x] = indexOf(colourKey(pixel));
            }
        });
    }

    // The pixels of each colour and the last of them, found by the bands of
    // rows side by side, once per run of one colour: a flat area would
    // otherwise have them all add to one count. A colour's index is its
    // key's rank among the keys present.
    colourPixels_.assign(colours, 0);
    lastPixel_.assign(colours, -1);
    cv::parallel_for_(cv::Range(0, image_.rows), [&](const cv::Range& rows) {
        const uchar* pixel = image_.ptr<uchar>(rows.start);
        const uchar* end = image_.ptr<uchar>(rows.end - 1) + 3 * static_cast<std::size_t>(image_.cols);
        // The bands' last pixels of a colour: the latest band's stays.
        const auto endRun = [this, &indexOf](std::uint32_t packed, int pixels, int last) {
            const std::uint32_t index = indexOf(keyOfPacked(packed));
            std::atomic_ref<int>(colourPixels_[index]).fetch_add(pixels, std::memory_order_relaxed);
            std::atomic_ref<int> latest(lastPixel_[index]);
            int seen = latest.load(std::memory_order_relaxed);
            while (seen < last && !latest.compare_exchange_weak(seen, last, std::memory_order_relaxed)) {
            }
        };
        int at = rows.start * image_.cols;
        std::uint32_t current = packedColour(pixel);
        int run = 0;
        for (; pixel != end; pixel += 3, ++at) {
            const std::uint32_t packed = packedColour(pixel);
            if (packed != current) {
                endRun(current, run, at - 1);
                current = packed;
                run = 0;
            }
            ++run;
        }
        endRun(current, run, at - 1);
    });
    cubeTotals_.assign(tableCubes, {0, 0, 0, 0});
    for (int cube = 0; cube < tableCubes; ++cube) {
        for (int c = cubeStart_[static_cast<std::size_t>(cube)]; c < cubeStart_[static_cast<std::size_t>(cube) + 1];
             ++c) {
            addColour(cubeTotals_[static_cast<std::size_t>(cube)], colours_[static_cast<std::size_t>(c)],
                      colourPixels_[static_cast<std::size_t>(c)]);
        }
    }
    colourCluster_.reset(allocateLookupTable(colours));
    groupCluster_.resize(colourKeys >> groupBits);
    mixedGroups_.resize(colourKeys >> groupBits >> 6);
    // Only an image without the index looks its pixels' clusters up by key.
    // Cleared, so that the copies of the mixed groups read no uninitialised
    // keys.
    if (pixelColour_ == nullptr) {
        keyCluster_ = std::make_unique<std::uint8_t[]>(colourKeys);
        groupBlock_.resize(colourKeys >> groupBits);
        blockClusters_.resize(maximumClusters << groupBits);
        for (int k = 0; k < maximumClusters; ++k) {
            std::fill_n(blockClusters_.begin() + (k << groupBits), groupKeys, static_cast<std::uint8_t>(k));
        }
    }
}

cv::Vec3f ColourKMeans::colourValue(int colour) const {
    const std::uint32_t packed = colours_[static_cast<std::size_t>(colour)];
    return cv::Vec3f(static_cast<float>(channelOf(packed, 0)), static_cast<float>(channelOf(packed, 1)),
                     static_cast<float>(channelOf(packed, 2)));
}

int ColourKMeans::clusterOfColour(int colour) const { return colourCluster_[static_cast<std::size_t>(colour)]; }

cv::Vec3f ColourKMeans::pixelValue(int pixel) const {
    const uchar* value = image_.data + 3 * static_cast<std::size_t>(pixel);
    return cv::Vec3f(static_cast<float>(value[0]), static_cast<float>(value[1]), static_cast<float>(value[2]));
}

void ColourKMeans::cluster(int clusterCount, const cv::TermCriteria& stop, cv::RNG& rng, cv::Mat& labels,
                           WorkProgress* progress) {
    CV_Assert(clusterCount >= 1 && clusterCount <= pixelCount_ && clusterCount <= maximumClusters);
    // The library's reading of the criteria.
    int iterations = (stop.type & cv::TermCriteria::COUNT) ? std::min(std::max(stop.maxCount, 2), 100) : 100;
    double epsilon = (stop.type & cv::TermCriteria::EPS) ? std::max(stop.epsilon, 0.0) : FLT_EPSILON;
    epsilon *= epsilon;
    if (clusterCount == 1) iterations = 2;

    drawRandomCentres(clusterCount, rng);
    expectWork(progress, iterations);
    // The pixels' clusters, filled where the sums need them and at the end.
    labels.create(pixelCount_, 1, CV_8UC1);
    std::uint8_t* pixelCluster = labels.ptr<std::uint8_t>(0);
    moved_.clear();
    assignColours(clusterCount);
    const int bands = (image_.rows + bandRows - 1) / bandRows;
    int labelledFrom = bands;
    // The random centres were the first iteration.
    for (int iteration = 1;;) {
        std::swap(centres_, previousCentres_);
        sumClusters(clusterCount);
        // The bands from here on have their pixels' clusters found.
        labelledFrom = bands;
        if (std::find(summedInOrder_.begin(), summedInOrder_.end(), true) != summedInOrder_.end()) {
            labelledFrom = sumClustersInPixelOrder(clusterCount, pixelCluster);
        }
        fillEmptyClusters(clusterCount);
        const double shift = updateCentres(clusterCount);
        // The last iteration keeps the labels, also those of the pixels moved
        // into empty clusters.
        if (++iteration == iterations || shift <= epsilon) break;
        advanceWork(progress, 1);
        if (workCancelled(progress)) {
            labels.release();
            return;
        }
        moved_.clear();
        assignColours(clusterCount);
    }
    findPixelClusters(pixelCluster, 0, labelledFrom, nullptr, clusterCount);
    for (const MovedPixel& moved : moved_) pixelCluster[moved.pixel] = static_cast<std::uint8_t>(moved.cluster);
}

void ColourKMeans::drawRandomCentres(int clusterCount, cv::RNG& rng) {
    const float margin = 1.0f / 3.0f;
    centres_.resize(static_cast<std::size_t>(clusterCount));
    previousCentres_.resize(static_cast<std::size_t>(clusterCount));
    exactCentres_.resize(static_cast<std::size_t>(clusterCount));
    for (cv::Vec3f& centre : centres_) {
        for (int c = 0; c < 3; ++c) {
            const float unit = static_cast<float>(rng);
            centre[c] = (unit * (1.0f + margin * 2.0f) - margin) * (box_[c][1] - box_[c][0]) + box_[c][0];
        }
    }
}

// Each colour to its nearest centre, the first of equally near ones, by the
// library's float distances: the octree's cubes from side 32 down, each with
// the centres that can be nearest to one of its colours.
void ColourKMeans::assignColours(int clusterCount) {
    for (int k = 0; k < clusterCount; ++k) {
        const cv::Vec3f& centre = centres_[static_cast<std::size_t>(k)];
        exactCentres_[static_cast<std::size_t>(k)] = cv::Vec3d(centre[0], centre[1], centre[2]);
    }
    std::array<std::uint8_t, maximumClusters> all{};
    std::iota(all.begin(), all.begin() + clusterCount, std::uint8_t{0});
    // Each part of the cubes adds up its clusters' totals of its own.
    const auto clusters = static_cast<std::size_t>(clusterCount);
    constexpr int tasks = colourKeys / static_cast<int>(taskKeys);
    partTotals_.assign(clusters * assignParts, {0, 0, 0, 0});
    cv::parallel_for_(
        cv::Range(0, assignParts),
        [&](const cv::Range& range) {
            for (int part = range.start; part < range.end; ++part) {
                Total* totals = &partTotals_[static_cast<std::size_t>(part) * clusters];
                for (int task = part * tasks / assignParts; task < (part + 1) * tasks / assignParts; ++task) {
                    const std::uint32_t key = static_cast<std::uint32_t>(task) * taskKeys;
                    const std::uint32_t low = packedOfKey(key);
                    const Cube cube{{channelOf(low, 0), channelOf(low, 1), channelOf(low, 2)},
                                    taskSide,
                                    key,
                                    cubeStart_[key >> cubeBits],
                                    cubeStart_[(key + taskKeys) >> cubeBits]};
                    assignCube(cube, all.data(), clusterCount, totals);
                }
            }
        },
        assignParts);
    // Each group's block: its cluster's where it has one, else a copy of
    // its keys' clusters, side by side with those of the other mixed groups
    // in the order of the groups, so that the lookups of noise's pixels stay
    // in a table of a few MB.
    if (keyCluster_ == nullptr) return;
    std::uint32_t block = maximumClusters;
    for (std::size_t w = 0; w < mixedGroups_.size(); ++w) {
        const std::uint64_t mixedBits = mixedGroups_[w];
        for (std::size_t group = w * 64; group < (w + 1) * 64; ++group) {
            if (((mixedBits >> (group & 63)) & 1u) == 0) {
                groupBlock_[group] = std::uint32_t{groupCluster_[group]} << groupBits;
            } else {
                groupBlock_[group] = block++ << groupBits;
            }
        }
    }
    // The clusters' own blocks stay as they were made.
    blockClusters_.resize(std::size_t{block} << groupBits);
    std::uint8_t* slot = blockClusters_.data() + (maximumClusters << groupBits);
    for (std::size_t w = 0; w < mixedGroups_.size(); ++w) {
        for (std::uint64_t bits = mixedGroups_[w]; bits != 0; bits &= bits - 1, slot += groupKeys) {
            const std::size_t group = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            std::copy_n(keyCluster_.get() + (group << groupBits), groupKeys, slot);
        }
    }
}

void ColourKMeans::assignCube(const Cube& cube, const std::uint8_t* candidates, int candidateCount, Total* totals) {
    if (cube.first == cube.last) return;
    std::uint8_t kept[maximumClusters];
    const int keptCount = nearestCandidates(cube, candidates, candidateCount, kept);
    if (keptCount == 1) {
        setGroups(cube.key >> groupBits, cube.side * cube.side * cube.side >> groupBits, kept[0]);
        std::fill(colourCluster_.get() + cube.first, colourCluster_.get() + cube.last, kept[0]);
        if (cube.side >= 8) {
            // The cubes of side 8 have their totals counted once.
            const std::uint32_t end =
                (cube.key + static_cast<std::uint32_t>(cube.side * cube.side * cube.side)) >> cubeBits;
            for (std::uint32_t small = cube.key >> cubeBits; small < end; ++small) {
                for (std::size_t i = 0; i < 4; ++i) totals[kept[0]][i] += cubeTotals_[small][i];
            }
        } else {
            addColours(cube.first, cube.last, totals[kept[0]]);
        }
        return;
    }
    if (cube.side == 1 || cube.last - cube.first <= fewColours) {
        measureColours(cube.first, cube.last, kept, keptCount, totals);
        return;
    }
    // The eight halves in key order: channel 0's bit lowest.
    const int half = cube.side / 2;
    const auto partKeys = static_cast<std::uint32_t>(half * half * half);
    int first = cube.first;
    for (int part = 0; part < 8; ++part) {
        const std::uint32_t key = cube.key + static_cast<std::uint32_t>(part) * partKeys;
        const std::uint32_t end = key + partKeys;
        const int last = half >= 8 ? cubeStart_[end >> cubeBits] : colourAtOrAfter(first, cube.last, end);
        const Cube piece{
            {cube.low[0] + (part & 1) * half, cube.low[1] + ((part >> 1) & 1) * half, cube.low[2] + (part >> 2) * half},
            half,
            key,
            first,
            last};
        assignCube(piece, kept, keptCount, totals);
        first = last;
    }
}

// The candidates, in their order, that can be nearest to a colour of the
// cube in the library's float distances: a centre is dropped when another
// is nearer to every point of the cube by more than the float distances can
// be off. Those are within 5 roundings of 2^-24 of the true squared
// distance (all their terms are positive) and a few 2^-149 where a square
// is subnormal; the margins here are 16 times that, which the rounding of
// the bounds in double cannot eat.
int ColourKMeans::nearestCandidates(const Cube& cube, const std::uint8_t* candidates, int candidateCount,
                                    std::uint8_t* kept) const {
    double low[3];
    double high[3];
    double middle[3];
    for (int c = 0; c < 3; ++c) {
        low[c] = cube.low[c];
        high[c] = cube.low[c] + cube.side - 1;
        middle[c] = 0.5 * (low[c] + high[c]);
    }
    // The centre nearest to the cube's middle stands for the cube.
    int best = candidates[0];
    double bestDistance = DBL_MAX;
    for (int i = 0; i < candidateCount; ++i) {
        const cv::Vec3d& centre = exactCentres_[candidates[i]];
        double distance = 0.0;
        for (int c = 0; c < 3; ++c) distance += (middle[c] - centre[c]) * (middle[c] - centre[c]);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidates[i];
        }
    }
    const auto farthest = [&](const cv::Vec3d& centre) {
        double distance = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double t = std::max(centre[c] - low[c], high[c] - centre[c]);
            distance += t * t;
        }
        return distance;
    };
    const cv::Vec3d& b = exactCentres_[static_cast<std::size_t>(best)];
    const double bestFarthest = farthest(b);
    int count = 0;
    for (int i = 0; i < candidateCount; ++i) {
        const int k = candidates[i];
        if (k != best) {
            // The squared distance to centre k less that to the best is
            // linear in the colour: least at a corner of the cube.
            const cv::Vec3d& centre = exactCentres_[static_cast<std::size_t>(k)];
            double least = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double towards = b[c] - centre[c];
                least += towards * (2.0 * (towards >= 0.0 ? low[c] : high[c]) - centre[c] - b[c]);
            }
            if (least > 1e-6 * (farthest(centre) + bestFarthest) + 1e-30) continue;
        }
        kept[count++] = static_cast<std::uint8_t>(k);
    }
    return count;
}

void ColourKMeans::measureColours(int first, int last, const std::uint8_t* candidates, int candidateCount,
                                  Total* totals) {
    std::uint32_t group = ~0u;
    for (int colour = first; colour < last; ++colour) {
        const std::uint32_t packed = colours_[static_cast<std::size_t>(colour)];
        const cv::Vec3f value = colourValue(colour);
        std::uint8_t label = candidates[0];
        float nearest = squaredDistance(value, centres_[label]);
        for (int i = 1; i < candidateCount; ++i) {
            const float distance = squaredDistance(value, centres_[candidates[i]]);
            // Strictly nearer only: the first of equally near centres wins.
            // Chosen without a jump, since noise's colours take either.
            const bool nearer = distance < nearest;
            nearest = nearer ? distance : nearest;
            label = nearer ? candidates[i] : label;
        }
        const std::uint32_t key = keyOfPacked(packed);
        if (keyCluster_ != nullptr) keyCluster_[key] = label;
        colourCluster_[static_cast<std::size_t>(colour)] = label;
        addColour(totals[label], packed, colourPixels_[static_cast<std::size_t>(colour)]);
        // The colours of a group of keys are neighbours: the first sets the
        // group's cluster, any other cluster marks it mixed.
        if (key >> groupBits != group) {
            group = key >> groupBits;
            setGroups(group, 1, label);
        } else if (label != groupCluster_[group]) {
            mixedGroups_[group >> 6] |= std::uint64_t{1} << (group & 63);
        }
    }
}

void ColourKMeans::setGroups(std::uint32_t first, int count, std::uint8_t cluster) {
    std::fill_n(groupCluster_.begin() + first, count, cluster);
    if (count >= 64) {
        std::fill_n(mixedGroups_.begin() + (first >> 6), count >> 6, std::uint64_t{0});
    } else {
        mixedGroups_[first >> 6] &= ~(((std::uint64_t{1} << count) - 1) << (first & 63));
    }
}

int ColourKMeans::colourAtOrAfter(int first, int last, std::uint32_t key) const {
    const auto begin = colours_.begin();
    return static_cast<int>(std::partition_point(begin + first, begin + last,
                                                 [key](std::uint32_t packed) { return keyOfPacked(packed) < key; }) -
                            begin);
}

void ColourKMeans::addColours(int first, int last, Total& total) const {
    for (int colour = first; colour < last; ++colour) {
        const auto c = static_cast<std::size_t>(colour);
        addColour(total, colours_[c], colourPixels_[c]);
    }
}

// The parts' totals together; the float sums where they are exact.
void ColourKMeans::sumClusters(int clusterCount) {
    const auto clusters = static_cast<std::size_t>(clusterCount);
    const int parts = assignParts;
    members_.assign(clusters, 0);
    totals_.assign(clusters, {0, 0, 0});
    sums_.assign(clusters, cv::Vec3f(0.0f, 0.0f, 0.0f));
    summedInOrder_.assign(clusters, false);
    for (std::size_t k = 0; k < clusters; ++k) {
        std::array<std::int64_t, 4> total = {0, 0, 0, 0};
        for (int part = 0; part < parts; ++part) {
            for (int i = 0; i < 4; ++i) total[i] += partTotals_[static_cast<std::size_t>(part) * clusters + k][i];
        }
        members_[k] = static_cast<int>(total[0]);
        for (int c = 0; c < 3; ++c) totals_[k][static_cast<std::size_t>(c)] = total[static_cast<std::size_t>(c) + 1];
        summedInOrder_[k] = *std::max_element(total.begin() + 1, total.end()) > exactFloatTotal;
        for (int c = 0; c < 3; ++c) sums_[k][c] = static_cast<float>(total[c + 1]);
    }
}

// Above 2^24 a float total rounds, and what it rounds to depends on the
// order of the additions: the library's order is the pixels'. Up to 2^24
// every total is exact in any order, so the float sums may start from the
// exact totals at any pixel before which no cluster's totals pass 2^24, and
// add the pixels one by one from there: the start of the last band of rows
// that is such a pixel. It is found from the clusters' totals of each band:
// the pixels' clusters are looked up, and the bands' totals taken, from the
// last rows back (or, where a big cluster passes 2^24 early, from the first
// rows on), first as many as the clusters' totals suggest and then twice as
// many, until the band is among them. The first band whose pixels' clusters
// were found is returned.
int ColourKMeans::sumClustersInPixelOrder(int clusterCount, std::uint8_t* pixelCluster) {
    const auto clusters = static_cast<std::size_t>(clusterCount);
    const int bands = (image_.rows + bandRows - 1) / bandRows;
    double tail = 0.0;  // the share of a cluster's pixels after its 2^24, were they spread evenly
    for (std::size_t k = 0; k < clusters; ++k) {
        if (!summedInOrder_[k]) continue;
        const auto largest = static_cast<double>(*std::max_element(totals_[k].begin(), totals_[k].end()));
        tail = std::max(tail, 1.0 - static_cast<double>(exactFloatTotal) / largest);
    }
    std::vector<Total3> bandTotals(static_cast<std::size_t>(bands) * clusters);
    const auto bandTotal = [&](int band, std::size_t k) -> const Total3& {
        return bandTotals[static_cast<std::size_t>(band) * clusters + k];
    };
    // The exact totals of each cluster before the band firstBand, and
    // whether they stay exact with the band's own.
    std::vector<Total3> before(clusters, Total3{0, 0, 0});
    int firstBand = 0;
    const auto staysExact = [&](int band) {
        for (std::size_t k = 0; k < clusters; ++k) {
            for (std::size_t c = 0; c < 3; ++c) {
                if (before[k][c] + bandTotal(band, k)[c] > exactFloatTotal) return false;
            }
        }
        return true;
    };
    const auto addBand = [&](int band, int sign) {
        for (std::size_t k = 0; k < clusters; ++k) {
            for (std::size_t c = 0; c < 3; ++c) before[k][c] += sign * bandTotal(band, k)[c];
        }
    };
    std::size_t runs = 0;
    int labelledFrom = 0;
    if (tail > 0.5) {
        int endBand = 0;
        for (bool found = false; !found;) {
            const int chunk = endBand;
            endBand = chunk == 0 ? std::min(bands, 1 + static_cast<int>(1.25 * (1.0 - tail) * bands))
                                 : std::min(bands, 2 * chunk);
            runs += findPixelClusters(pixelCluster, chunk, endBand,
                                      &bandTotals[static_cast<std::size_t>(chunk) * clusters], clusterCount);
            for (; firstBand < endBand && staysExact(firstBand); ++firstBand) addBand(firstBand, 1);
            found = firstBand < endBand || endBand == bands;
        }
        runs += findPixelClusters(pixelCluster, endBand, bands, nullptr, clusterCount);
    } else {
        std::copy(totals_.begin(), totals_.end(), before.begin());
        firstBand = bands;
        const auto exact = [&] {
            return std::all_of(before.begin(), before.end(), [](const Total3& total) {
                return *std::max_element(total.begin(), total.end()) <= exactFloatTotal;
            });
        };
        while (!exact()) {
            const int endBand = firstBand;
            firstBand = endBand == bands ? std::max(0, bands - 1 - static_cast<int>(1.25 * tail * bands))
                                         : std::max(0, 2 * endBand - bands);
            runs += findPixelClusters(pixelCluster, firstBand, endBand,
                                      &bandTotals[static_cast<std::size_t>(firstBand) * clusters], clusterCount);
            for (int band = endBand - 1; band >= firstBand; --band) addBand(band, -1);
        }
        labelledFrom = firstBand;
        for (; firstBand < bands && staysExact(firstBand); ++firstBand) addBand(firstBand, 1);
    }

    const int first = firstBand * bandRows * image_.cols;
    for (std::size_t k = 0; k < clusters; ++k) {
        if (summedInOrder_[k]) {
            sums_[k] = cv::Vec3f(static_cast<float>(before[k][0]), static_cast<float>(before[k][1]),
                                 static_cast<float>(before[k][2]));
        }
    }
    if (fewPixelsARun(runs, static_cast<std::size_t>(pixelCount_ - first))) {
        sumChannelsInPixelOrder(clusterCount, pixelCluster, first, before);
    } else {
        sumRunsInPixelOrder(clusterCount, pixelCluster, first);
    }
    return labelledFrom;
}

// Each worker reads every pixel's cluster and adds up the runs of pixels of
// its own clusters.
void ColourKMeans::sumRunsInPixelOrder(int clusterCount, const std::uint8_t* pixelCluster, int first) {
    const std::vector<int> owner = shareOutClusters(clusterCount, 8);
    const int workers = *std::max_element(owner.begin(), owner.end()) + 1;
    cv::parallel_for_(
        cv::Range(0, workers),
        [&](const cv::Range& range) {
            for (int worker = range.start; worker < range.end; ++worker) {
                // The sums of the current cluster stay in registers from one
                // of its pixels to the next.
                constexpr std::size_t none = maximumClusters;
                std::size_t current = none;
                float blue = 0.0f;
                float green = 0.0f;
                float red = 0.0f;
                for (int i = first; i < pixelCount_;) {
                    const std::uint8_t k = pixelCluster[i];
                    const int end = labelRunEnd(pixelCluster, i, pixelCount_);
                    const int from = i;
                    i = end;
                    if (owner[k] != worker) continue;
                    if (k != current) {
                        if (current != none) sums_[current] = cv::Vec3f(blue, green, red);
                        current = k;
                        blue = sums_[current][0];
                        green = sums_[current][1];
                        red = sums_[current][2];
                    }
                    const uchar* pixel = image_.data + 3 * static_cast<std::size_t>(from);
                    for (int p = from; p < end; ++p, pixel += 3) {
                        blue += static_cast<float>(pixel[0]);
                        green += static_cast<float>(pixel[1]);
                        red += static_cast<float>(pixel[2]);
                    }
                }
                if (current != none) sums_[current] = cv::Vec3f(blue, green, red);
            }
        },
        workers);
}

// Each channel's sums are chains of additions of their own, one per
// cluster: a worker takes a channel and adds every pixel to its cluster's
// sum, with no test of whose the pixel is. All clusters are summed, from
// their exact totals at the first pixel; those that stay under 2^24 end
// exact as they began.
void ColourKMeans::sumChannelsInPixelOrder(int clusterCount, const std::uint8_t* pixelCluster, int first,
                                           const std::vector<Total3>& before) {
    struct alignas(64) Chain {
        float sum[maximumClusters];
    };
    Chain chains[3];
    for (std::size_t k = 0; k < static_cast<std::size_t>(clusterCount); ++k) {
        for (std::size_t c = 0; c < 3; ++c) chains[c].sum[k] = static_cast<float>(before[k][c]);
    }
    const auto add = [&](int channel, int from, int to) {
        float* sum = chains[channel].sum;
        const uchar* pixel = image_.data + 3 * static_cast<std::size_t>(from) + channel;
        for (int i = from; i < to; ++i, pixel += 3) sum[pixelCluster[i]] += static_cast<float>(*pixel);
    };
    runChannelChains(first, pixelCount_, add);
    for (std::size_t k = 0; k < static_cast<std::size_t>(clusterCount); ++k) {
        if (!summedInOrder_[k]) continue;
        sums_[k] = cv::Vec3f(chains[0].sum[k], chains[1].sum[k], chains[2].sum[k]);
    }
}

// The cluster of every pixel of the bands of rows, and where asked each
// band's totals of its clusters' pixels; and the number of runs of one
// cluster within the rows.
std::size_t ColourKMeans::findPixelClusters(std::uint8_t* pixelCluster, int firstBand, int endBand, Total3* bandTotals,
                                            int clusterCount) const {
    // In registers, since a store of a pixel's cluster could be to any byte,
    // the members' too.
    const int cols = image_.cols;
    const std::uint8_t* colourCluster = colourCluster_.get();
    const KeyClusters keyCluster = keyClusters();
    std::atomic<std::size_t> runs{0};
    cv::parallel_for_(cv::Range(firstBand, endBand), [&](const cv::Range& range) {
        std::size_t bandRuns = 0;
        for (int band = range.start; band < range.end; ++band) {
            Total3* totals = bandTotals == nullptr ? nullptr
                                                   : bandTotals + static_cast<std::size_t>(band - firstBand) *
                                                                      static_cast<std::size_t>(clusterCount);
            if (totals != nullptr) std::fill(totals, totals + clusterCount, Total3{0, 0, 0});
            for (int y = band * bandRows; y < std::min(image_.rows, (band + 1) * bandRows); ++y) {
                std::uint8_t* cluster = pixelCluster + static_cast<std::size_t>(y) * cols;
                const auto findRow = [&](const auto& clusterAt) {
                    std::uint8_t previous = clusterAt(0);
                    std::size_t rowRuns = 1;
                    for (int x = 0; x < cols; ++x) {
                        const std::uint8_t k = clusterAt(x);
                        rowRuns += k != previous ? 1 : 0;
                        previous = k;
                        cluster[x] = k;
                    }
                    bandRuns += rowRuns;
                };
                if (pixelColour_ != nullptr) {
                    const std::uint32_t* index = pixelColour_.get() + static_cast<std::size_t>(y) * cols;
                    findRow([&](int x) { return colourCluster[index[x]]; });
                } else {
                    const uchar* colour = image_.ptr<uchar>(y);
                    findRow([&](int x) { return keyCluster(colourKey(colour + 3 * static_cast<std::size_t>(x))); });
                }
                if (totals == nullptr) continue;
                const uchar* pixel = image_.ptr<uchar>(y);
                for (int x = 0; x < image_.cols;) {
                    const int end = labelRunEnd(cluster, x, image_.cols);
                    Total3 run{0, 0, 0};
                    for (; x < end; ++x, pixel += 3) {
                        for (int c = 0; c < 3; ++c) run[static_cast<std::size_t>(c)] += pixel[c];
                    }
                    Total3& total = totals[cluster[end - 1]];
                    for (std::size_t c = 0; c < 3; ++c) total[c] += run[c];
                }
            }
        }
        runs.fetch_add(bandRuns, std::memory_order_relaxed);
    });
    return runs.load();
}

// The clusters summed in pixel order shared out among the workers, the
// biggest first, each to the worker with the fewest pixels so far; -1 for
// the others.
std::vector<int> ColourKMeans::shareOutClusters(int clusterCount, int mostWorkers) const {
    std::vector<int> bySize;
    for (int k = 0; k < clusterCount; ++k) {
        if (summedInOrder_[static_cast<std::size_t>(k)]) bySize.push_back(k);
    }
    const int workers = std::min({static_cast<int>(bySize.size()), std::max(1, cv::getNumThreads()), mostWorkers});
    std::stable_sort(bySize.begin(), bySize.end(), [this](int a, int b) {
        return members_[static_cast<std::size_t>(a)] > members_[static_cast<std::size_t>(b)];
    });
    std::vector<std::int64_t> load(static_cast<std::size_t>(workers), 0);
    // Every byte a pixel's cluster can be, so that no label needs a check.
    std::vector<int> owner(maximumClusters, -1);
    for (const int k : bySize) {
        const auto least = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        owner[static_cast<std::size_t>(k)] = static_cast<int>(least);
        load[least] += members_[static_cast<std::size_t>(k)];
    }
    return owner;
}

// The library's repair: an empty cluster takes the member of the biggest
// cluster that lies farthest from that cluster's mean, one cluster after
// the other. While a cluster is empty, the other clusters hold at least as
// many pixels as there are clusters, so the biggest holds two or more: a
// moved pixel, alone in its cluster, is never moved again.
void ColourKMeans::fillEmptyClusters(int clusterCount) {
    for (int k = 0; k < clusterCount; ++k) {
        if (members_[static_cast<std::size_t>(k)] != 0) continue;
        const auto biggest = static_cast<int>(std::max_element(members_.begin(), members_.end()) - members_.begin());
        const auto b = static_cast<std::size_t>(biggest);
        const float scale = 1.0f / static_cast<float>(members_[b]);
        const cv::Vec3f mean(sums_[b][0] * scale, sums_[b][1] * scale, sums_[b][2] * scale);
        movePixel(farthestMember(biggest, mean), biggest, k);
    }
}

// The last of the cluster's pixels at the greatest distance from mean.
int ColourKMeans::farthestMember(int cluster, const cv::Vec3f& mean) const {
    // The cubes of side 8 none of whose groups is the cluster's or mixed
    // hold none of its colours; one of few colours is looked through rather
    // than tested. The workers take parts of the cubes, each
    // its farthest; the farthest of those, the last of equally far ones,
    // is the same whatever the parts.
    constexpr int groupsPerCube = 1 << (cubeBits - groupBits);
    constexpr int parts = 64;
    std::array<std::pair<float, int>, parts> farthest;
    farthest.fill({-1.0f, -1});
    cv::parallel_for_(cv::Range(0, parts), [&](const cv::Range& range) {
        for (int part = range.start; part < range.end; ++part) {
            float distanceOfPart = -1.0f;
            int pixel = -1;
            for (int cube = part * (tableCubes / parts); cube < (part + 1) * (tableCubes / parts); ++cube) {
                const int colours =
                    cubeStart_[static_cast<std::size_t>(cube) + 1] - cubeStart_[static_cast<std::size_t>(cube)];
                const auto firstGroup = static_cast<std::size_t>(cube) * groupsPerCube;
                const std::uint64_t mixed = (mixedGroups_[firstGroup >> 6] >> (firstGroup & 63)) & 0xffu;
                const auto groups = groupCluster_.begin() + static_cast<std::ptrdiff_t>(firstGroup);
                if (colours > fewColours && mixed == 0 &&
                    std::find(groups, groups + groupsPerCube, cluster) == groups + groupsPerCube) {
                    continue;
                }
                for (int colour = cubeStart_[static_cast<std::size_t>(cube)];
                     colour < cubeStart_[static_cast<std::size_t>(cube) + 1]; ++colour) {
                    if (clusterOfColour(colour) != cluster) continue;
                    const float distance = squaredDistance(colourValue(colour), mean);
                    if (distance < distanceOfPart) continue;
                    const int candidate = lastUnmovedPixel(colour);
                    if (candidate >= 0 && (distance > distanceOfPart || candidate > pixel)) {
                        distanceOfPart = distance;
                        pixel = candidate;
                    }
                }
            }
            farthest[static_cast<std::size_t>(part)] = {distanceOfPart, pixel};
        }
    });
    const std::pair<float, int> found = *std::max_element(farthest.begin(), farthest.end());
    CV_Assert(found.second >= 0);
    return found.second;
}

int ColourKMeans::lastUnmovedPixel(int colour) const {
    const std::uint32_t packed = colours_[static_cast<std::size_t>(colour)];
    const auto ofColour = [this, packed](int pixel) {
        return packedColour(image_.data + 3 * static_cast<std::size_t>(pixel)) == packed;
    };
    const auto movedAway =
        std::count_if(moved_.begin(), moved_.end(), [&](const MovedPixel& m) { return ofColour(m.pixel); });
    if (movedAway == colourPixels_[static_cast<std::size_t>(colour)]) return -1;
    const auto isMoved = [this](int pixel) {
        return std::any_of(moved_.begin(), moved_.end(), [pixel](const MovedPixel& m) { return m.pixel == pixel; });
    };
    for (int pixel = lastPixel_[static_cast<std::size_t>(colour)]; pixel >= 0; --pixel) {
        if (ofColour(pixel) && !isMoved(pixel)) return pixel;
    }
    return -1;
}

void ColourKMeans::movePixel(int pixel, int from, int to) {
    moved_.push_back({pixel, to});
    --members_[static_cast<std::size_t>(from)];
    ++members_[static_cast<std::size_t>(to)];
    const cv::Vec3f value = pixelValue(pixel);
    for (int c = 0; c < 3; ++c) {
        sums_[static_cast<std::size_t>(from)][c] -= value[c];
        sums_[static_cast<std::size_t>(to)][c] += value[c];
    }
}

// The means in float, and the largest squared move of a centre, each
// channel's move rounded to float before it is squared in double.
double ColourKMeans::updateCentres(int clusterCount) {
    double shift = 0.0;
    for (int k = 0; k < clusterCount; ++k) {
        const auto i = static_cast<std::size_t>(k);
        CV_Assert(members_[i] != 0);
        const float scale = 1.0f / static_cast<float>(members_[i]);
        double move = 0.0;
        for (int c = 0; c < 3; ++c) {
            centres_[i][c] = sums_[i][c] * scale;
            const double t = centres_[i][c] - previousCentres_[i][c];
            move += t * t;
        }
        shift = std::max(shift, move);
    }
    return shift;
}

}  // namespace wb
