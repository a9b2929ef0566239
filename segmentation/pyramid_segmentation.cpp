#include "segmentation/pyramid_segmentation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace wb {

namespace {

constexpr int linkingPasses = 3;

// One level of the pyramid. Level 0 is the image itself; every level above it
// has one extra column and one extra row, so that the children at the right
// and bottom border have four candidate parents too.
struct Level {
    int width = 0;            // regular nodes in a row
    int height = 0;           // regular rows
    int stride = 0;           // nodes in a row, the extra column included
    cv::Mat storage;          // the values and a spare row below them
    cv::Mat values;           // float, one per channel, continuous
    std::vector<int> area;    // empty for the pixels: each has area 1
    std::vector<int> parent;  // regular nodes: index in the level above, -1 for a root
    std::vector<int> label;   // component, later cluster, of the node; empty for the pixels

    int index(int x, int y) const { return y * stride + x; }
    // The areas of a row, nullptr for the pixels.
    const int* areaRow(int y) const { return area.empty() ? nullptr : &area[index(0, y)]; }
};

struct Thresholds {
    float link;
    int cluster;
};

template <int channels>
inline float distance(const float* a, const float* b) {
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
    return area < static_cast<int>(smallReciprocals.size()) ? smallReciprocals[area] : 1.0f / static_cast<float>(area);
}

// Sizes the levels for the image, in the memory of the last segmentation
// where it fits.
template <int channels>
void prepareLevels(const cv::Mat& image, int levels, std::vector<Level>& pyramid) {
    pyramid.resize(levels + 1);
    for (int l = 0; l <= levels; ++l) {
        Level& level = pyramid[l];
        level.width = image.cols >> l;
        level.height = image.rows >> l;
        level.stride = l == 0 ? level.width : level.width + 1;
        const int rows = l == 0 ? level.height : level.height + 1;
        const std::size_t nodes = static_cast<std::size_t>(rows) * level.stride;
        // A colour node is read as one vector of four floats, the fourth
        // belonging to the next node: the spare row keeps that read inside.
        level.storage.create(rows + 1, level.stride, CV_32FC(channels));
        level.storage.row(rows).setTo(0);
        level.values = level.storage.rowRange(0, rows);
        level.parent.resize(l < levels ? nodes : 0);
        level.area.resize(l > 0 ? nodes : 0);
        level.label.assign(l > 0 ? nodes : 0, -1);
    }
    image.convertTo(pyramid[0].values, CV_32F);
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

// The distances from a node to its four candidate parents: the two at
// `upperLeft` and the two a row of the level below them.
template <int channels>
CV_ALWAYS_INLINE cv::v_float32x4 candidateDistances(const float* value, const float* upperLeft, std::size_t row) {
    if constexpr (channels == 3) {
        const cv::v_float32x4 node = cv::v_load(value);
        const cv::v_float32x4 d0 = cv::v_absdiff(node, cv::v_load(upperLeft));
        const cv::v_float32x4 d1 = cv::v_absdiff(node, cv::v_load(upperLeft + 3));
        const cv::v_float32x4 d2 = cv::v_absdiff(node, cv::v_load(upperLeft + row));
        const cv::v_float32x4 d3 = cv::v_absdiff(node, cv::v_load(upperLeft + row + 3));
        // The fourth lanes hold the next nodes' blue: left out.
        cv::v_float32x4 blue, green, red, unused;
        cv::v_transpose4x4(d0, d1, d2, d3, blue, green, red, unused);
        return cv::v_max(cv::v_max(blue, green), red);
    } else {
        return cv::v_float32x4(std::abs(*value - upperLeft[0]), std::abs(*value - upperLeft[1]),
                               std::abs(*value - upperLeft[row]), std::abs(*value - upperLeft[row + 1]));
    }
}

// The smallest of the four, without going through memory as
// cv::v_reduce_min does.
CV_ALWAYS_INLINE float smallestLane(const cv::v_float32x4& v) {
    const cv::v_float32x4 pairs = cv::v_min(v, cv::v_rotate_right<2>(v));
    return cv::v_extract_n<0>(cv::v_min(pairs, cv::v_rotate_right<1>(pairs)));
}

// Every regular node of the child level picks the nearest of its four
// candidate parents (the first on a tie) and links to it when near enough,
// handing its area up.
template <int channels, bool pixels>
void link(Level& child, Level& up, float threshold) {
    for (int y = 0; y < child.height; ++y) {
        const float* values = child.values.ptr<float>(y);
        const float* upper = up.values.ptr<float>(y / 2);
        const int* area = child.areaRow(y);
        int* parent = &child.parent[child.index(0, y)];
        const int firstParent = up.index(0, y / 2);
        int* upperArea = &up.area[firstParent];
        const int stride = up.stride;
        const std::size_t row = static_cast<std::size_t>(stride) * channels;
        const int width = child.width;
        for (int x = 0; x < width; ++x) {
            const cv::v_float32x4 distances =
                candidateDistances<channels>(values + x * channels, upper + (x / 2) * channels, row);
            // The first of the nearest, without branches: which one is
            // nearest is a coin toss on a photo.
            const float bestDistance = smallestLane(distances);
            const int best = cv::v_scan_forward(distances == cv::v_setall_f32(bestDistance));
            const int near = channels == 1 ? bestDistance <= threshold : bestDistance < threshold;
            const int offset = x / 2 + (best & 1) + (best >> 1) * stride;
            // Without branches too, as whether a node links is as uncertain
            // at low thresholds: -1 for a root.
            parent[x] = (firstParent + offset + 1) * near - 1;
            if constexpr (pixels) {
                upperArea[offset] += near;
            } else {
                upperArea[offset] += near * area[x];
            }
        }
    }
}

// New values of the level above from the children linked to it. A node
// nothing reached copies a value from the level below, as this segmentation
// always has: from column 2x of row 0 or 1, not from its own children; the
// extra row does the same, the extra column copies its left neighbour on
// level 1 and the extra column below it higher up.
template <int channels>
void recompute(const Level& child, Level& up, bool firstLevel, std::vector<float>& sums) {
    // Without branches: a root of column x adds into a slot of its own past
    // the level's nodes, and a child of area 0 adds an exact zero.
    const int rootSlots = static_cast<int>(up.values.total());
    sums.assign((up.values.total() + child.width) * channels, 0.0f);
    for (int y = 0; y < child.height; ++y) {
        const float* values = child.values.ptr<float>(y);
        const int* area = child.areaRow(y);
        const int* parent = &child.parent[child.index(0, y)];
        for (int x = 0; x < child.width; ++x) {
            const float weight = static_cast<float>(area ? area[x] : 1);
            const int slot = parent[x] >= 0 ? parent[x] : rootSlots + x;
            float* sum = &sums[static_cast<std::size_t>(slot) * channels];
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

template <int channels>
struct Component {
    std::array<float, channels> value;
    int area;
};

template <int channels>
using Components = std::vector<Component<channels>>;

template <int channels>
void addComponent(Components<channels>& components, Level& level, int index) {
    Component<channels> component;
    const float* value = level.values.ptr<float>() + static_cast<std::size_t>(index) * channels;
    std::copy(value, value + channels, component.value.begin());
    if (level.label.empty()) {
        component.area = 1;
    } else {
        level.label[index] = static_cast<int>(components.size());
        component.area = level.area[index];
    }
    components.push_back(component);
}

// The roots of the last pass, the linked border nodes, then the linked top
// nodes: the clustering depends on this order. The roots among the pixels
// come first, in row order, and are found again by that order.
template <int channels>
Components<channels> collectComponents(std::vector<Level>& pyramid) {
    Components<channels> components;
    std::size_t nodes = 0;
    for (const Level& level : pyramid) nodes += level.values.total();
    components.reserve(nodes);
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
Colour<channels> rounded(const std::array<float, channels>& value) {
    Colour<channels> colour;
    for (int c = 0; c < channels; ++c) colour[c] = cv::saturate_cast<uchar>(cvRound(value[c]));
    return colour;
}

// The order that sorts `order` by key, stable (a counting sort).
std::vector<int> stableSortBy(const std::vector<int>& order, const std::vector<int>& key, int keys) {
    std::vector<int> start(keys + 1, 0);
    for (int k : order) ++start[key[k] + 1];
    for (int i = 0; i < keys; ++i) start[i + 1] += start[i];
    std::vector<int> sorted(order.size());
    for (int k : order) sorted[start[key[k]]++] = k;
    return sorted;
}

// The components filed by grid cell: cells of the clustering threshold's size
// along every channel, by the integer part of the value, so that components
// strictly nearer than the threshold lie in the same cell or in neighbouring
// ones, and components in the same cell are always that near. A row of the
// grid is a dense index over the channels but the first; the cells of a row
// are sorted by the first channel. Entries carry their values, so that a scan
// of a cell reads memory in order.
template <int channels>
class ClusterGrid {
public:
    using Cell = std::array<int, channels>;
    struct Entry {
        std::array<float, channels> value;
        int component;
    };

    ClusterGrid(const Components<channels>& components, int threshold)
        : threshold_(threshold), cellsPerAxis_(255 / threshold + 1) {
        const int count = static_cast<int>(components.size());
        int rows = 1;
        for (int c = 1; c < channels; ++c) rows *= cellsPerAxis_;
        std::vector<int> first(count);
        std::vector<int> row(count);
        std::vector<int> order(count);
        for (int k = 0; k < count; ++k) {
            const Cell cell = cellOf(components[k].value);
            first[k] = cell[0];
            row[k] = rowOf(cell);
            order[k] = k;
        }
        // By row, then by first channel, then in the components' order.
        order = stableSortBy(stableSortBy(order, first, cellsPerAxis_), row, rows);

        rowStart_.assign(rows + 1, 0);
        entries_.reserve(count);
        for (int k : order) {
            if (entries_.empty() || row[k] != row[entries_.back().component] ||
                first[k] != first[entries_.back().component]) {
                ++rowStart_[row[k] + 1];
                if (!cells_.empty()) cells_.back().end = static_cast<int>(entries_.size());
                cells_.push_back({first[k], static_cast<int>(entries_.size()), 0});
            }
            entries_.push_back({components[k].value, k});
        }
        if (!cells_.empty()) cells_.back().end = count;
        for (int r = 0; r < rows; ++r) rowStart_[r + 1] += rowStart_[r];
    }

    Cell cellOf(const std::array<float, channels>& value) const {
        Cell cell;
        for (int c = 0; c < channels; ++c) {
            cell[c] = static_cast<int>(std::clamp(value[c], 0.0f, 255.0f)) / threshold_;
        }
        return cell;
    }

    // Offers every entry still filed in the cells around `cell` to `take`;
    // the ones it takes leave the grid.
    template <class Take>
    void takeAround(const Cell& cell, Take take) {
        constexpr int rowNeighbourhood = channels == 1 ? 1 : 9;
        for (int offset = 0; offset < rowNeighbourhood; ++offset) {
            Cell neighbour = cell;
            bool inside = true;
            for (int c = 1, o = offset; c < channels; ++c, o /= 3) {
                neighbour[c] += o % 3 - 1;
                inside = inside && neighbour[c] >= 0 && neighbour[c] < cellsPerAxis_;
            }
            if (!inside) continue;
            const int row = rowOf(neighbour);
            const auto rowEnd = cells_.begin() + rowStart_[row + 1];
            auto it = std::lower_bound(cells_.begin() + rowStart_[row], rowEnd, cell[0] - 1,
                                       [](const GridCell& c, int first) { return c.first < first; });
            for (; it != rowEnd && it->first <= cell[0] + 1; ++it) {
                int kept = it->start;
                for (int e = it->start; e < it->end; ++e) {
                    if (!take(entries_[e])) entries_[kept++] = entries_[e];
                }
                it->end = kept;
            }
        }
    }

private:
    int rowOf(const Cell& cell) const {
        int row = 0;
        for (int c = channels - 1; c >= 1; --c) row = row * cellsPerAxis_ + cell[c];
        return row;
    }

    struct GridCell {
        int first;  // the cell's place along the first channel
        int start;  // its entries still filed, from start
        int end;    // to end
    };

    int threshold_;
    int cellsPerAxis_;
    std::vector<Entry> entries_;
    std::vector<GridCell> cells_;
    std::vector<int> rowStart_;  // the row's first cell
};

// Greedy clustering: the first component not yet clustered is a seed, every
// later one strictly nearer than the threshold to the seed joins it. A seed
// only looks at the grid cells around its own, and takes every component of
// its own cell: each cell gives one seed at the most. Members join in the
// order of the components, as the cluster's sum depends on it. Returns the
// number of clusters and gives each component its cluster's colour.
template <int channels>
int cluster(const Components<channels>& components, int threshold, std::vector<Colour<channels>>& colours) {
    using Entry = typename ClusterGrid<channels>::Entry;
    ClusterGrid<channels> grid(components, threshold);
    const int count = static_cast<int>(components.size());
    std::vector<char> clustered(count, 0);
    std::vector<int> joined;
    int clusters = 0;
    const float limit = static_cast<float>(threshold);
    for (int seed = 0; seed < count; ++seed) {
        if (clustered[seed]) continue;
        clustered[seed] = 1;
        ++clusters;
        const std::array<float, channels>& seedValue = components[seed].value;
        joined.assign(1, seed);
        grid.takeAround(grid.cellOf(seedValue), [&](const Entry& entry) {
            if (entry.component == seed) return true;
            if (!(distance<channels>(entry.value.data(), seedValue.data()) < limit)) return false;
            clustered[entry.component] = 1;
            joined.push_back(entry.component);
            return true;
        });
        std::sort(joined.begin() + 1, joined.end());

        std::array<float, channels> mean{};
        int area = 0;
        for (int k : joined) {
            const float weight = static_cast<float>(components[k].area);
            for (int c = 0; c < channels; ++c) mean[c] += weight * components[k].value[c];
            area += components[k].area;
        }
        if (area > 0) {
            for (int c = 0; c < channels; ++c) mean[c] /= static_cast<float>(area);
        } else {
            mean = seedValue;
        }
        const Colour<channels> colour = rounded<channels>(mean);
        for (int k : joined) colours[k] = colour;
    }
    return clusters;
}

}  // namespace

struct PyramidSegmenter::Workspace {
    std::vector<Level> pyramid;
    std::vector<float> sums;
};

namespace {

template <int channels>
int segment(const cv::Mat& image, int levels, Thresholds thresholds, PyramidSegmenter::Workspace& workspace,
            cv::Mat& result) {
    std::vector<Level>& pyramid = workspace.pyramid;
    std::vector<float>& sums = workspace.sums;
    prepareLevels<channels>(image, levels, pyramid);
    for (int l = 1; l <= levels; ++l) reduce(pyramid[l - 1], pyramid[l]);

    for (int pass = 0; pass < linkingPasses; ++pass) {
        for (int l = 1; l <= levels; ++l) std::fill(pyramid[l].area.begin(), pyramid[l].area.end(), 0);
        link<channels, true>(pyramid[0], pyramid[1], thresholds.link);
        for (int l = 1; l < levels; ++l) link<channels, false>(pyramid[l], pyramid[l + 1], thresholds.link);
        for (int l = 0; l < levels; ++l) recompute<channels>(pyramid[l], pyramid[l + 1], l == 0, sums);
    }

    const Components<channels> components = collectComponents<channels>(pyramid);
    const int count = static_cast<int>(components.size());
    std::vector<Colour<channels>> colours(count);
    int clusters = count;
    if (thresholds.cluster >= 1) {
        clusters = cluster<channels>(components, thresholds.cluster, colours);
    } else {
        for (int k = 0; k < count; ++k) colours[k] = rounded<channels>(components[k].value);
    }
    // Every linked node takes its parent's label, from the top down.
    for (int l = levels - 1; l >= 1; --l) {
        Level& level = pyramid[l];
        const Level& up = pyramid[l + 1];
        for (int y = 0; y < level.height; ++y) {
            for (int x = 0; x < level.width; ++x) {
                const int index = level.index(x, y);
                if (level.parent[index] >= 0) level.label[index] = up.label[level.parent[index]];
            }
        }
    }

    result.create(image.size(), image.type());
    const Level& pixels = pyramid[0];
    const Level& first = pyramid[1];
    int root = 0;
    for (int y = 0; y < pixels.height; ++y) {
        auto* out = result.ptr<Colour<channels>>(y);
        const int* parent = &pixels.parent[pixels.index(0, y)];
        for (int x = 0; x < pixels.width; ++x) {
            out[x] = colours[parent[x] >= 0 ? first.label[parent[x]] : root++];
        }
    }
    return clusters;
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

PyramidSegmenter::PyramidSegmenter() : workspace_(std::make_unique<Workspace>()) {}
PyramidSegmenter::~PyramidSegmenter() = default;
PyramidSegmenter::PyramidSegmenter(PyramidSegmenter&&) noexcept = default;
PyramidSegmenter& PyramidSegmenter::operator=(PyramidSegmenter&&) noexcept = default;

std::optional<int> PyramidSegmenter::segment(const cv::Mat& image, int level, double threshold1, double threshold2,
                                             cv::Mat& result) {
    const std::optional<int> t1 = roundedThreshold(threshold1);
    const std::optional<int> t2 = roundedThreshold(threshold2);
    if (!t1 || !t2 || level < 1 || level > 30) return std::nullopt;
    if (!divides(image.cols, level) || !divides(image.rows, level)) return std::nullopt;
    const Thresholds thresholds{static_cast<float>(*t1), *t2};
    switch (image.type()) {
    case CV_8UC3: return wb::segment<3>(image, level, thresholds, *workspace_, result);
    case CV_8UC1: return wb::segment<1>(image, level, thresholds, *workspace_, result);
    default: return std::nullopt;
    }
}

std::optional<PyramidSegmentation> segmentPyramid(const cv::Mat& image, int level, double threshold1,
                                                  double threshold2) {
    PyramidSegmentation segmentation;
    const std::optional<int> components =
        PyramidSegmenter().segment(image, level, threshold1, threshold2, segmentation.image);
    if (!components) return std::nullopt;
    segmentation.components = *components;
    return segmentation;
}

}  // namespace wb
