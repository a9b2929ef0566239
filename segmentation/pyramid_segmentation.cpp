#include "segmentation/pyramid_segmentation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace wb {

namespace {

constexpr int linkingPasses = 3;

// One level of the pyramid. Level 0 is the image itself; every level above it
// has one extra column and one extra row, so that the children at the right
// and bottom border have four candidate parents too.
struct Level {
    int width = 0;   // regular nodes in a row
    int height = 0;  // regular rows
    int stride = 0;  // nodes in a row, the extra column included
    cv::Mat values;  // float, one per channel, continuous
    std::vector<int> area;
    std::vector<int> parent;  // regular nodes: index in the level above, -1 for a root
    std::vector<int> label;   // component, later cluster, of the node

    int index(int x, int y) const { return y * stride + x; }
};

struct Thresholds {
    float link;
    int cluster;
};

template <int channels>
float distance(const float* a, const float* b) {
    float d = std::abs(a[0] - b[0]);
    for (int c = 1; c < channels; ++c) d = std::max(d, std::abs(a[c] - b[c]));
    return d;
}

// The weights of a mean are multiplied, not divided, by these reciprocals:
// 1/n written to eight decimals for small areas, so that the means come out
// as they always did.
const std::array<float, 33> smallReciprocals = [] {
    std::array<float, 33> table{};
    for (int n = 1; n < static_cast<int>(table.size()); ++n) {
        table[n] = static_cast<float>(std::round(1e8 / n) / 1e8);
    }
    return table;
}();

float reciprocal(int area) {
    return area < static_cast<int>(smallReciprocals.size()) ? smallReciprocals[area]
                                                            : 1.0f / static_cast<float>(area);
}

std::vector<Level> makeLevels(const cv::Mat& image, int levels) {
    std::vector<Level> pyramid(levels + 1);
    for (int l = 0; l <= levels; ++l) {
        Level& level = pyramid[l];
        level.width = image.cols >> l;
        level.height = image.rows >> l;
        level.stride = l == 0 ? level.width : level.width + 1;
        const int rows = l == 0 ? level.height : level.height + 1;
        level.area.assign(static_cast<std::size_t>(rows) * level.stride, l == 0 ? 1 : 0);
        level.parent.assign(level.area.size(), -1);
        level.label.assign(level.area.size(), -1);
    }
    image.convertTo(pyramid[0].values, CV_32F);
    return pyramid;
}

// The Gaussian reduction of the level below, extra row and column included.
// The extra row comes from the level below as it looked after this level's
// regular rows had been written over its first rows (the reduction used to
// run in place). That only shows when the extra row's 5 x 5 window reaches
// those rows, on levels of three regular rows or fewer.
void reduce(const Level& below, Level& above) {
    const cv::Mat regular = below.values(cv::Rect(0, 0, below.width, below.height));
    const cv::Size size(above.stride, above.height + 1);
    cv::pyrDown(regular, above.values, size);
    if (above.height > 3) return;
    cv::Mat overwritten = regular.clone();
    const cv::Rect aboveRegularRows(0, 0, above.stride, above.height);
    above.values(aboveRegularRows).copyTo(overwritten(aboveRegularRows));
    cv::Mat again;
    cv::pyrDown(overwritten, again, size);
    again.row(above.height).copyTo(above.values.row(above.height));
}

// Every regular node of the child level picks the nearest of its four
// candidate parents (the first on a tie) and links to it when near enough,
// handing its area up.
template <int channels>
void link(Level& child, Level& up, float threshold) {
    for (int y = 0; y < child.height; ++y) {
        const float* values = child.values.ptr<float>(y);
        const float* upper = up.values.ptr<float>(y / 2);
        const float* lower = up.values.ptr<float>(y / 2 + 1);
        const int* area = &child.area[child.index(0, y)];
        int* parent = &child.parent[child.index(0, y)];
        for (int x = 0; x < child.width; ++x) {
            const float* value = values + x * channels;
            const int px = x / 2;
            const float* candidates[4] = {upper + px * channels, upper + (px + 1) * channels,
                                          lower + px * channels, lower + (px + 1) * channels};
            int best = 0;
            float bestDistance = distance<channels>(value, candidates[0]);
            for (int k = 1; k < 4; ++k) {
                const float d = distance<channels>(value, candidates[k]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
            const bool near = channels == 1 ? bestDistance <= threshold : bestDistance < threshold;
            if (near) {
                const int target = up.index(px + (best & 1), y / 2 + (best >> 1));
                parent[x] = target;
                up.area[target] += area[x];
            } else {
                parent[x] = -1;
            }
        }
    }
}

// New values of the level above from the children linked to it. A node
// nothing reached copies a value from the level below the way the routine
// always has: from column 2x of row 0 or 1, not from its own children.
template <int channels>
void recompute(const Level& child, Level& up, bool firstLevel, std::vector<float>& sums) {
    sums.assign(up.values.total() * channels, 0.0f);
    for (int y = 0; y < child.height; ++y) {
        const float* values = child.values.ptr<float>(y);
        const int* area = &child.area[child.index(0, y)];
        const int* parent = &child.parent[child.index(0, y)];
        for (int x = 0; x < child.width; ++x) {
            if (parent[x] < 0 || area[x] == 0) continue;
            const float weight = static_cast<float>(area[x]);
            float* sum = &sums[static_cast<std::size_t>(parent[x]) * channels];
            for (int c = 0; c < channels; ++c) sum[c] += weight * values[x * channels + c];
        }
    }
    for (int y = 0; y <= up.height; ++y) {
        float* values = up.values.ptr<float>(y);
        const int* area = &up.area[up.index(0, y)];
        const float* sumRow = &sums[static_cast<std::size_t>(up.index(0, y)) * channels];
        const float* source = child.values.ptr<float>(y == 0 || y % 2 == 1 ? 0 : 1);
        for (int x = 0; x <= up.width; ++x) {
            float* value = values + x * channels;
            const float* sum = sumRow + x * channels;
            const bool extraColumn = x == up.width;
            if (area[x] > 0) {
                if (extraColumn || channels == 1) {
                    const float divisor = static_cast<float>(area[x]);
                    for (int c = 0; c < channels; ++c) value[c] = sum[c] / divisor;
                } else {
                    const float factor = reciprocal(area[x]);
                    for (int c = 0; c < channels; ++c) value[c] = sum[c] * factor;
                }
                continue;
            }
            const float* copied = !extraColumn ? source + 2 * x * channels
                                  : firstLevel ? value - channels
                                               : source + child.width * channels;
            std::copy(copied, copied + channels, value);
        }
    }
}

struct Components {
    std::vector<float> values;  // channels per component
    std::vector<int> areas;
};

template <int channels>
void addComponent(Components& components, Level& level, int index) {
    level.label[index] = static_cast<int>(components.areas.size());
    components.areas.push_back(level.area[index]);
    const float* value = level.values.ptr<float>() + static_cast<std::size_t>(index) * channels;
    components.values.insert(components.values.end(), value, value + channels);
}

// The roots of the last pass, the linked border nodes, then the linked top
// nodes: the clustering depends on this order.
template <int channels>
Components collectComponents(std::vector<Level>& pyramid) {
    Components components;
    const int top = static_cast<int>(pyramid.size()) - 1;
    for (int l = 0; l < top; ++l) {
        Level& level = pyramid[l];
        for (int y = 0; y < level.height; ++y) {
            for (int x = 0; x < level.width; ++x) {
                if (level.parent[level.index(x, y)] < 0) addComponent<channels>(components, level, level.index(x, y));
            }
        }
    }
    for (int l = 1; l <= top; ++l) {
        Level& level = pyramid[l];
        for (int y = 0; y <= level.height; ++y) {
            if (level.area[level.index(level.width, y)] > 0) {
                addComponent<channels>(components, level, level.index(level.width, y));
            }
        }
        for (int x = 0; x < level.width; ++x) {
            if (level.area[level.index(x, level.height)] > 0) {
                addComponent<channels>(components, level, level.index(x, level.height));
            }
        }
    }
    Level& level = pyramid[top];
    for (int y = 0; y < level.height; ++y) {
        for (int x = 0; x < level.width; ++x) {
            if (level.area[level.index(x, y)] > 0) addComponent<channels>(components, level, level.index(x, y));
        }
    }
    return components;
}

template <int channels>
using Colour = std::array<uchar, channels>;

template <int channels>
Colour<channels> rounded(const float* value) {
    Colour<channels> colour;
    for (int c = 0; c < channels; ++c) colour[c] = cv::saturate_cast<uchar>(cvRound(value[c]));
    return colour;
}

// Open addressing from a grid cell's key to its number.
class CellTable {
public:
    explicit CellTable(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < 2 * expected) capacity *= 2;
        keys_.assign(capacity, empty);
        cells_.assign(capacity, -1);
        mask_ = capacity - 1;
    }

    // The cell of the key, numbered in order of first insertion.
    int insert(std::uint32_t key) {
        std::size_t slot = find(key);
        if (keys_[slot] == empty) {
            keys_[slot] = key;
            cells_[slot] = count_++;
        }
        return cells_[slot];
    }

    int cell(std::uint32_t key) const { return cells_[find(key)]; }
    int count() const { return count_; }

private:
    static constexpr std::uint32_t empty = 0xffffffffu;

    std::size_t find(std::uint32_t key) const {
        std::size_t slot = (key * 2654435761u) & mask_;
        while (keys_[slot] != empty && keys_[slot] != key) slot = (slot + 1) & mask_;
        return slot;
    }

    std::vector<std::uint32_t> keys_;
    std::vector<int> cells_;
    std::size_t mask_ = 0;
    int count_ = 0;
};

// Greedy clustering: the first component not yet clustered is a seed, every
// later one strictly nearer than the threshold to the seed joins it. Each
// component is filed in a grid of cells of the threshold's size by the
// integer part of its value, so that a seed only looks at the cells next to
// its own; members join in the order of the components, as the cluster's sum
// depends on it. Returns the number of clusters and gives each component's
// cluster colour.
template <int channels>
int cluster(const Components& components, int threshold, std::vector<Colour<channels>>& colours) {
    const int count = static_cast<int>(components.areas.size());
    const float* values = components.values.data();
    const int cellsPerAxis = 255 / threshold + 1;
    constexpr int neighbourhood = channels == 1 ? 3 : 27;
    auto coordinates = [&](int k) {
        std::array<int, channels> q;
        for (int c = 0; c < channels; ++c) {
            q[c] = static_cast<int>(std::clamp(values[k * channels + c], 0.0f, 255.0f)) / threshold;
        }
        return q;
    };
    auto key = [&](const std::array<int, channels>& q) {
        std::uint32_t k = 0;
        for (int c = channels - 1; c >= 0; --c) k = k * static_cast<std::uint32_t>(cellsPerAxis) + q[c];
        return k;
    };

    CellTable table(static_cast<std::size_t>(count));
    std::vector<int> cellOf(count);
    for (int k = 0; k < count; ++k) cellOf[k] = table.insert(key(coordinates(k)));
    std::vector<int> start(table.count() + 1, 0);
    for (int k = 0; k < count; ++k) ++start[cellOf[k] + 1];
    for (int cell = 0; cell < table.count(); ++cell) start[cell + 1] += start[cell];
    std::vector<int> liveEnd(start.begin(), start.end() - 1);
    std::vector<int> members(count);
    for (int k = 0; k < count; ++k) members[liveEnd[cellOf[k]]++] = k;

    std::vector<char> clustered(count, 0);
    std::vector<int> joined;
    int clusters = 0;
    const float limit = static_cast<float>(threshold);
    for (int seed = 0; seed < count; ++seed) {
        if (clustered[seed]) continue;
        clustered[seed] = 1;
        ++clusters;
        const float* seedValue = values + seed * channels;
        const std::array<int, channels> q = coordinates(seed);
        joined.assign(1, seed);
        for (int offset = 0; offset < neighbourhood; ++offset) {
            std::array<int, channels> n;
            bool inside = true;
            for (int c = 0, o = offset; c < channels; ++c, o /= 3) {
                n[c] = q[c] + o % 3 - 1;
                inside = inside && n[c] >= 0 && n[c] < cellsPerAxis;
            }
            if (!inside) continue;
            const int cell = table.cell(key(n));
            if (cell < 0) continue;
            // Members that stay are moved down over the ones that left, so
            // that no later seed looks at a clustered component again.
            int kept = start[cell];
            for (int r = start[cell]; r < liveEnd[cell]; ++r) {
                const int k = members[r];
                if (clustered[k]) continue;
                if (distance<channels>(values + k * channels, seedValue) < limit) {
                    clustered[k] = 1;
                    joined.push_back(k);
                } else {
                    members[kept++] = k;
                }
            }
            liveEnd[cell] = kept;
        }
        std::sort(joined.begin() + 1, joined.end());

        std::array<float, channels> sum{};
        int area = 0;
        for (int k : joined) {
            const float weight = static_cast<float>(components.areas[k]);
            for (int c = 0; c < channels; ++c) sum[c] += weight * values[k * channels + c];
            area += components.areas[k];
        }
        if (area > 0) {
            for (int c = 0; c < channels; ++c) sum[c] /= static_cast<float>(area);
        } else {
            std::copy(seedValue, seedValue + channels, sum.begin());
        }
        const Colour<channels> colour = rounded<channels>(sum.data());
        for (int k : joined) colours[k] = colour;
    }
    return clusters;
}

template <int channels>
PyramidSegmentation segment(const cv::Mat& image, int levels, Thresholds thresholds) {
    std::vector<Level> pyramid = makeLevels(image, levels);
    for (int l = 1; l <= levels; ++l) reduce(pyramid[l - 1], pyramid[l]);

    std::vector<float> sums;
    for (int pass = 0; pass < linkingPasses; ++pass) {
        for (int l = 1; l <= levels; ++l) std::fill(pyramid[l].area.begin(), pyramid[l].area.end(), 0);
        for (int l = 0; l < levels; ++l) link<channels>(pyramid[l], pyramid[l + 1], thresholds.link);
        for (int l = 0; l < levels; ++l) recompute<channels>(pyramid[l], pyramid[l + 1], l == 0, sums);
    }

    const Components components = collectComponents<channels>(pyramid);
    const int count = static_cast<int>(components.areas.size());
    std::vector<Colour<channels>> colours(count);
    int clusters = count;
    if (thresholds.cluster >= 1) {
        clusters = cluster<channels>(components, thresholds.cluster, colours);
    } else {
        for (int k = 0; k < count; ++k) colours[k] = rounded<channels>(&components.values[k * channels]);
    }

    for (int l = levels - 1; l >= 0; --l) {
        Level& level = pyramid[l];
        const Level& up = pyramid[l + 1];
        for (int y = 0; y < level.height; ++y) {
            for (int x = 0; x < level.width; ++x) {
                const int index = level.index(x, y);
                if (level.parent[index] >= 0) level.label[index] = up.label[level.parent[index]];
            }
        }
    }

    PyramidSegmentation result;
    result.components = clusters;
    result.image.create(image.size(), image.type());
    const Level& pixels = pyramid[0];
    for (int y = 0; y < image.rows; ++y) {
        auto* out = result.image.ptr<Colour<channels>>(y);
        const int* label = &pixels.label[pixels.index(0, y)];
        for (int x = 0; x < image.cols; ++x) out[x] = colours[label[x]];
    }
    return result;
}

std::optional<int> roundedThreshold(double threshold) {
    if (std::isnan(threshold)) return std::nullopt;
    // Every distance lies within 0..255: a larger threshold acts like 256.
    return static_cast<int>(std::nearbyint(std::clamp(threshold, -1.0, 1024.0)));
}

bool divides(int side, int level) {
    const int block = 1 << level;
    return side >= block && side % block == 0;
}

}  // namespace

std::optional<PyramidSegmentation> segmentPyramid(const cv::Mat& image, int level, double threshold1,
                                                  double threshold2) {
    const std::optional<int> t1 = roundedThreshold(threshold1);
    const std::optional<int> t2 = roundedThreshold(threshold2);
    if (!t1 || !t2 || level < 1 || level > 30) return std::nullopt;
    if (!divides(image.cols, level) || !divides(image.rows, level)) return std::nullopt;
    const Thresholds thresholds{static_cast<float>(*t1), *t2};
    switch (image.type()) {
    case CV_8UC3:
        return segment<3>(image, level, thresholds);
    case CV_8UC1:
        return segment<1>(image, level, thresholds);
    default:
        return std::nullopt;
    }
}

}  // namespace wb
