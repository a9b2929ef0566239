#include "segmentation/colour_kmeans.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cfloat>
#include <functional>
#include <memory>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>

namespace wb {

namespace {

constexpr int lanes = 4;  // floats in one v_float32x4
constexpr int colourKeys = 1 << 24;
constexpr int keyWords = colourKeys / 64;
constexpr int maximumClusters = 256;
constexpr std::uint32_t maximumRun = (1u << 24) - 1;  // a run's length has 24 bits

// Up to this running total a float sum of byte values is exact, in any order.
constexpr std::int64_t exactFloatTotal = 1 << 24;

// Each of a byte's bits moved to every third bit: the key of a colour
// interleaves the bits of its channels, so that colours that differ only in
// their low bits get keys, and so indices, close together, and the tables
// indexed by colour are read from nearby places for neighbouring pixels.
constexpr std::array<std::uint32_t, 256> spreadBits() {
    std::array<std::uint32_t, 256> spread{};
    for (std::uint32_t value = 0; value < 256; ++value) {
        for (int bit = 0; bit < 8; ++bit) spread[value] |= ((value >> bit) & 1u) << (3 * bit);
    }
    return spread;
}
constexpr std::array<std::uint32_t, 256> spread = spreadBits();

std::uint32_t colourKey(const uchar* pixel) { return spread[pixel[0]] | spread[pixel[1]] << 1 | spread[pixel[2]] << 2; }

float channelOfKey(std::uint32_t key, int channel) {
    std::uint32_t value = 0;
    for (int bit = 0; bit < 8; ++bit) value |= ((key >> (3 * bit + channel)) & 1u) << bit;
    return static_cast<float>(value);
}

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

// Splits count items into parts of about grain items for cv::parallel_for_,
// whose default would make every item a part of its own.
void forParts(int count, int grain, const std::function<void(const cv::Range&)>& body) {
    cv::parallel_for_(cv::Range(0, count), body, std::max(1, count / grain));
}

}  // namespace

// Continuous, so that a pixel's index finds it.
ColourKMeans::ColourKMeans(const cv::Mat& image)
    : image_(image.isContinuous() ? image : image.clone()), pixelCount_(static_cast<int>(image.total())) {
    CV_Assert(image.type() == CV_8UC3 && pixelCount_ > 0 && image.cols <= static_cast<int>(maximumRun));
    countColours();
}

void ColourKMeans::countColours() {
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
    std::vector<std::uint32_t> rankBefore(keyWords);
    std::uint32_t colours = 0;
    for (int w = 0; w < keyWords; ++w) {
        rankBefore[w] = colours;
        colours += static_cast<std::uint32_t>(std::popcount(present[w]));
    }
    colourCount_ = static_cast<int>(colours);

    const std::size_t padded = (colours + lanes - 1) / lanes * lanes;
    for (std::vector<float>& channel : channels_) channel.resize(padded);
    std::size_t colour = 0;
    for (int w = 0; w < keyWords; ++w) {
        for (std::uint64_t bits = present[w]; bits != 0; bits &= bits - 1) {
            const std::uint32_t key =
                static_cast<std::uint32_t>(w) * 64 + static_cast<std::uint32_t>(std::countr_zero(bits));
            for (int c = 0; c < 3; ++c) channels_[c][colour] = channelOfKey(key, c);
            ++colour;
        }
    }
    // The padding repeats the last colour; its labels are never read.
    for (; colour < padded; ++colour) {
        for (std::vector<float>& channel : channels_) channel[colour] = channel[colourCount_ - 1];
    }
    for (int c = 0; c < 3; ++c) {
        const auto [low, high] = std::minmax_element(channels_[c].begin(), channels_[c].begin() + colourCount_);
        box_[c] = cv::Vec2f(*low, *high);
    }

    pixelColour_ = std::make_unique_for_overwrite<std::uint32_t[]>(static_cast<std::size_t>(pixelCount_));
    cv::parallel_for_(cv::Range(0, image_.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const uchar* pixel = image_.ptr<uchar>(y);
            std::uint32_t* index = pixelColour_.get() + static_cast<std::size_t>(y) * image_.cols;
            for (int x = 0; x < image_.cols; ++x, pixel += 3) {
                const std::uint32_t key = colourKey(pixel);
                const std::uint64_t below = (std::uint64_t{1} << (key & 63)) - 1;
                index[x] = rankBefore[key >> 6] + static_cast<std::uint32_t>(std::popcount(present[key >> 6] & below));
            }
        }
    });

    colourPixels_.assign(static_cast<std::size_t>(colourCount_), 0);
    lastPixel_.assign(static_cast<std::size_t>(colourCount_), 0);
    for (int i = 0; i < pixelCount_; ++i) {
        const std::uint32_t c = pixelColour_[static_cast<std::size_t>(i)];
        ++colourPixels_[c];
        lastPixel_[c] = i;
    }
    colourCluster_.resize(padded);
}

cv::Vec3f ColourKMeans::colourValue(int colour) const {
    const auto c = static_cast<std::size_t>(colour);
    return cv::Vec3f(channels_[0][c], channels_[1][c], channels_[2][c]);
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
    moved_.clear();
    assignColours(clusterCount);
    // The random centres were the first iteration.
    for (int iteration = 1;;) {
        std::swap(centres_, previousCentres_);
        sumClusters(clusterCount);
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
    writeLabels(labels);
}

void ColourKMeans::drawRandomCentres(int clusterCount, cv::RNG& rng) {
    const float margin = 1.0f / 3.0f;
    centres_.resize(static_cast<std::size_t>(clusterCount));
    previousCentres_.resize(static_cast<std::size_t>(clusterCount));
    for (cv::Vec3f& centre : centres_) {
        for (int c = 0; c < 3; ++c) {
            const float unit = static_cast<float>(rng);
            centre[c] = (unit * (1.0f + margin * 2.0f) - margin) * (box_[c][1] - box_[c][0]) + box_[c][0];
        }
    }
}

void ColourKMeans::assignColours(int clusterCount) {
    std::array<std::array<cv::v_float32x4, 3>, maximumClusters> centre;
    for (int k = 0; k < clusterCount; ++k) {
        for (int c = 0; c < 3; ++c) centre[k][c] = cv::v_setall_f32(centres_[static_cast<std::size_t>(k)][c]);
    }
    const int blocks = static_cast<int>(colourCluster_.size()) / lanes;
    forParts(blocks, 1024, [&](const cv::Range& range) {
        for (int b = range.start; b < range.end; ++b) {
            const std::size_t first = static_cast<std::size_t>(b) * lanes;
            const cv::v_float32x4 value[3] = {cv::v_load(&channels_[0][first]), cv::v_load(&channels_[1][first]),
                                              cv::v_load(&channels_[2][first])};
            const auto distance = [&](int k) {
                cv::v_float32x4 t = value[0] - centre[k][0];
                cv::v_float32x4 sum = t * t;
                t = value[1] - centre[k][1];
                sum = sum + t * t;
                t = value[2] - centre[k][2];
                return sum + t * t;
            };
            cv::v_float32x4 nearest = distance(0);
            cv::v_int32x4 label = cv::v_setzero_s32();
            for (int k = 1; k < clusterCount; ++k) {
                const cv::v_float32x4 d = distance(k);
                // Strictly nearer only: the first of equally near centres wins.
                const cv::v_float32x4 nearer = d < nearest;
                nearest = cv::v_min(d, nearest);
                label = cv::v_select(cv::v_reinterpret_as_s32(nearer), cv::v_setall_s32(k), label);
            }
            int labelOf[lanes];
            cv::v_store(labelOf, label);
            for (int lane = 0; lane < lanes; ++lane)
                colourCluster_[first + lane] = static_cast<std::uint8_t>(labelOf[lane]);
        }
    });
}

void ColourKMeans::sumClusters(int clusterCount) {
    // Exact totals from the colours' pixel counts, a share of the colours per part.
    const auto clusters = static_cast<std::size_t>(clusterCount);
    const int parts = std::clamp(colourCount_ / (1 << 14), 1, 64);
    std::vector<std::array<std::int64_t, 4>> partTotals(clusters * static_cast<std::size_t>(parts), {0, 0, 0, 0});
    cv::parallel_for_(
        cv::Range(0, parts),
        [&](const cv::Range& range) {
            for (int part = range.start; part < range.end; ++part) {
                std::array<std::int64_t, 4>* total = &partTotals[static_cast<std::size_t>(part) * clusters];
                const auto first = static_cast<std::size_t>(static_cast<std::int64_t>(colourCount_) * part / parts);
                const auto last =
                    static_cast<std::size_t>(static_cast<std::int64_t>(colourCount_) * (part + 1) / parts);
                for (std::size_t c = first; c < last; ++c) {
                    std::array<std::int64_t, 4>& cluster = total[colourCluster_[c]];
                    const std::int64_t pixels = colourPixels_[c];
                    cluster[0] += pixels;
                    for (int channel = 0; channel < 3; ++channel) {
                        cluster[channel + 1] += pixels * static_cast<std::int64_t>(channels_[channel][c]);
                    }
                }
            }
        },
        parts);
    members_.assign(clusters, 0);
    sums_.assign(clusters, cv::Vec3f(0.0f, 0.0f, 0.0f));
    summedInOrder_.assign(clusters, false);
    for (std::size_t k = 0; k < clusters; ++k) {
        std::array<std::int64_t, 4> total = {0, 0, 0, 0};
        for (int part = 0; part < parts; ++part) {
            for (int i = 0; i < 4; ++i) total[i] += partTotals[static_cast<std::size_t>(part) * clusters + k][i];
        }
        members_[k] = static_cast<int>(total[0]);
        summedInOrder_[k] = *std::max_element(total.begin() + 1, total.end()) > exactFloatTotal;
        for (int c = 0; c < 3; ++c) sums_[k][c] = static_cast<float>(total[c + 1]);
    }
    if (std::find(summedInOrder_.begin(), summedInOrder_.end(), true) != summedInOrder_.end()) {
        sumClustersInPixelOrder(clusterCount);
    }
}

// Above 2^24 a float total rounds, and what it rounds to depends on the
// order of the additions: the library's order is the pixels'. Each
// cluster's sums are a chain of additions of their own, so the workers
// take the clusters between them. Neighbouring pixels mostly share a
// cluster: the pixels are read as runs of one cluster, found first, and
// each worker adds up the runs of its own clusters.
void ColourKMeans::sumClustersInPixelOrder(int clusterCount) {
    findRuns();
    std::size_t runs = 0;
    for (const std::vector<Run>& band : runs_) runs += band.size();
    // Where the runs are short, as in noise, the workers would spend their
    // time skipping each other's runs and mispredicting which are theirs.
    constexpr std::size_t shortRun = 8;
    const bool shortRuns = runs * shortRun > static_cast<std::size_t>(pixelCount_);
    const std::vector<int> owner = shareOutClusters(clusterCount, shortRuns ? 1 : 8);
    const int workers = *std::max_element(owner.begin(), owner.end()) + 1;
    for (std::size_t k = 0; k < owner.size(); ++k) {
        if (owner[k] >= 0) sums_[k] = cv::Vec3f(0.0f, 0.0f, 0.0f);
    }
    cv::parallel_for_(
        cv::Range(0, workers),
        [&](const cv::Range& range) {
            for (int worker = range.start; worker < range.end; ++worker) {
                // The sums of the current cluster stay in registers from one
                // of its runs to the next.
                constexpr std::size_t none = maximumClusters;
                std::size_t current = none;
                float blue = 0.0f;
                float green = 0.0f;
                float red = 0.0f;
                for (const std::vector<Run>& band : runs_) {
                    for (const Run& run : band) {
                        if (owner[run.cluster] != worker) continue;
                        if (run.cluster != current) {
                            if (current != none) sums_[current] = cv::Vec3f(blue, green, red);
                            current = run.cluster;
                            blue = sums_[current][0];
                            green = sums_[current][1];
                            red = sums_[current][2];
                        }
                        const uchar* pixel = image_.data + 3 * static_cast<std::size_t>(run.start);
                        const uchar* end = pixel + 3 * static_cast<std::size_t>(run.length);
                        for (; pixel != end; pixel += 3) {
                            blue += static_cast<float>(pixel[0]);
                            green += static_cast<float>(pixel[1]);
                            red += static_cast<float>(pixel[2]);
                        }
                    }
                }
                if (current != none) sums_[current] = cv::Vec3f(blue, green, red);
            }
        },
        workers);
}

// The pixels' clusters as runs within rows, a band of rows after the other.
void ColourKMeans::findRuns() {
    const int bands = std::min(image_.rows, 4 * std::max(1, cv::getNumThreads()));
    runs_.resize(static_cast<std::size_t>(bands));
    cv::parallel_for_(
        cv::Range(0, bands),
        [&](const cv::Range& range) {
            for (int band = range.start; band < range.end; ++band) {
                std::vector<Run>& runs = runs_[static_cast<std::size_t>(band)];
                runs.clear();
                const int firstRow = static_cast<int>(static_cast<std::int64_t>(image_.rows) * band / bands);
                const int lastRow = static_cast<int>(static_cast<std::int64_t>(image_.rows) * (band + 1) / bands);
                const auto cols = static_cast<std::uint32_t>(image_.cols);
                const std::uint8_t* clusterOfColour = colourCluster_.data();
                for (int y = firstRow; y < lastRow; ++y) {
                    const std::uint32_t rowStart = static_cast<std::uint32_t>(y) * cols;
                    const std::uint32_t* colour = pixelColour_.get() + rowStart;
                    std::uint8_t current = clusterOfColour[colour[0]];
                    std::uint32_t start = 0;
                    for (std::uint32_t x = 1; x < cols; ++x) {
                        const std::uint8_t k = clusterOfColour[colour[x]];
                        if (k == current) continue;
                        runs.push_back({rowStart + start, (x - start) & maximumRun, current});
                        current = k;
                        start = x;
                    }
                    runs.push_back({rowStart + start, (cols - start) & maximumRun, current});
                }
            }
        },
        bands);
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
    std::vector<int> owner(static_cast<std::size_t>(clusterCount), -1);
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
    float farthest = -1.0f;
    int pixel = -1;
    for (int colour = 0; colour < colourCount_; ++colour) {
        if (colourCluster_[static_cast<std::size_t>(colour)] != cluster) continue;
        const float distance = squaredDistance(colourValue(colour), mean);
        if (distance < farthest) continue;
        const int candidate = lastUnmovedPixel(colour);
        if (candidate >= 0 && (distance > farthest || candidate > pixel)) {
            farthest = distance;
            pixel = candidate;
        }
    }
    CV_Assert(pixel >= 0);
    return pixel;
}

int ColourKMeans::lastUnmovedPixel(int colour) const {
    const auto c = static_cast<std::uint32_t>(colour);
    const auto movedAway = std::count_if(moved_.begin(), moved_.end(), [&](const MovedPixel& m) {
        return pixelColour_[static_cast<std::size_t>(m.pixel)] == c;
    });
    if (movedAway == colourPixels_[c]) return -1;
    const auto isMoved = [this](int pixel) {
        return std::any_of(moved_.begin(), moved_.end(), [pixel](const MovedPixel& m) { return m.pixel == pixel; });
    };
    for (int pixel = lastPixel_[static_cast<std::size_t>(colour)]; pixel >= 0; --pixel) {
        if (pixelColour_[static_cast<std::size_t>(pixel)] == c && !isMoved(pixel)) return pixel;
    }
    return -1;
}

void ColourKMeans::movePixel(int pixel, int from, int to) {
    const auto colour = static_cast<int>(pixelColour_[static_cast<std::size_t>(pixel)]);
    moved_.push_back({pixel, to});
    --members_[static_cast<std::size_t>(from)];
    ++members_[static_cast<std::size_t>(to)];
    const cv::Vec3f value = colourValue(colour);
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

void ColourKMeans::writeLabels(cv::Mat& labels) const {
    labels.create(pixelCount_, 1, CV_32SC1);
    int* label = labels.ptr<int>(0);
    forParts(pixelCount_, 1 << 16, [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i)
            label[i] = colourCluster_[pixelColour_[static_cast<std::size_t>(i)]];
    });
    for (const MovedPixel& moved : moved_) label[moved.pixel] = moved.cluster;
}

}  // namespace wb
