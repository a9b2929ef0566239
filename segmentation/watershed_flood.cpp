#include "segmentation/watershed_flood.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace wb {

namespace {

// The library's flood cannot be stopped, takes 32-bit labels only, and its
// queue spends 12 bytes on every waiting pixel; this one spends 4.

constexpr int levelCount = 256;

// One first-in first-out queue of pixel indices for each level, in blocks
// drawn from a shared pool, so that the memory follows the pixels waiting,
// whatever level they wait at.
class LevelQueues {
public:
    bool empty(int level) const { return levels_[level].head == levels_[level].tail; }
    // The lowest level from `from` on that holds a pixel; levelCount when none does.
    int firstFilled(int from) const {
        while (from < levelCount && empty(from)) ++from;
        return from;
    }

    void push(int level, std::uint32_t pixel) {
        Level& queue = levels_[level];
        if (queue.tail == queue.tailEnd) {
            const std::uint32_t block = newBlock();
            if (queue.tail == nullptr) {
                queue.headBlock = block;
                queue.head = blocks_[block].get();
                queue.headEnd = queue.head + blockSize;
            } else {
                nextBlock_[queue.tailBlock] = block;
            }
            queue.tailBlock = block;
            queue.tail = blocks_[block].get();
            queue.tailEnd = queue.tail + blockSize;
        }
        *queue.tail++ = pixel;
    }

    // The level must hold a pixel.
    std::uint32_t pop(int level) {
        Level& queue = levels_[level];
        const std::uint32_t pixel = *queue.head++;
        if (queue.head == queue.tail) {
            // Emptied: its last block starts afresh rather than going back to the pool.
            queue.head = queue.tail = blocks_[queue.tailBlock].get();
            queue.headBlock = queue.tailBlock;
        } else if (queue.head == queue.headEnd) {
            free_.push_back(queue.headBlock);
            queue.headBlock = nextBlock_[queue.headBlock];
            queue.head = blocks_[queue.headBlock].get();
            queue.headEnd = queue.head + blockSize;
        }
        return pixel;
    }

    // The pixel that waits ahead places after the next one at the level, when
    // it is in the next one's block; -1 otherwise.
    std::int64_t waitingAhead(int level, std::ptrdiff_t ahead) const {
        const Level& queue = levels_[level];
        const std::uint32_t* end = queue.headBlock == queue.tailBlock ? queue.tail : queue.headEnd;
        return end - queue.head > ahead ? std::int64_t{queue.head[ahead]} : -1;
    }

private:
    static constexpr std::size_t blockSize = 1024;

    struct Level {
        std::uint32_t* head = nullptr;
        std::uint32_t* headEnd = nullptr;
        std::uint32_t* tail = nullptr;
        std::uint32_t* tailEnd = nullptr;
        std::uint32_t headBlock = 0;
        std::uint32_t tailBlock = 0;
    };

    std::uint32_t newBlock() {
        if (!free_.empty()) {
            const std::uint32_t block = free_.back();
            free_.pop_back();
            return block;
        }
        blocks_.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(blockSize));
        nextBlock_.push_back(0);
        return static_cast<std::uint32_t>(blocks_.size() - 1);
    }

    std::array<Level, levelCount> levels_;
    std::vector<std::unique_ptr<std::uint32_t[]>> blocks_;
    std::vector<std::uint32_t> nextBlock_;
    std::vector<std::uint32_t> free_;
};

// What the label values mean: in the unsigned widths as boundaryLabel says,
// in 32 bits as the library has them.
template <class Label>
struct LabelCodes {
    static constexpr Label boundary = boundaryLabel<Label>;
    static constexpr Label waiting = boundary - 1;
    static bool isMarker(Label label) { return static_cast<Label>(label - 1) < mostMarkers<Label>; }
    static bool isUnmarked(Label label) { return !isMarker(label); }
};

template <>
struct LabelCodes<std::int32_t> {
    static constexpr std::int32_t boundary = -1;
    static constexpr std::int32_t waiting = -2;
    static bool isMarker(std::int32_t label) { return label > 0; }
    // Inside the border, what the flood treats as no marker.
    static bool isUnmarked(std::int32_t label) { return label <= 0; }
};

// The level between two neighbours: their largest channel difference.
inline int levelBetween(const uchar* a, const uchar* b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// The lowest level from the pixel at p to those of its neighbours that are marked.
inline int levelToMarkers(const uchar* p, std::ptrdiff_t rowStep, bool left, bool right, bool up, bool down) {
    int level = levelCount;
    if (left) level = levelBetween(p, p - 3);
    if (right) level = std::min(level, levelBetween(p, p + 3));
    if (up) level = std::min(level, levelBetween(p, p - 3 * rowStep));
    if (down) level = std::min(level, levelBetween(p, p + 3 * rowStep));
    return level;
}

// Pixels labelled, and rows scanned for the markers' neighbours, between
// two looks at the progress: a few milliseconds either way.
constexpr long floodStretch = 1 << 16;
// How far ahead in its queue a pixel's neighbourhood is fetched.
constexpr std::ptrdiff_t prefetchDistance = 8;
constexpr int scanRows = 64;

// The labels in an image of their own.
template <class Label>
class LabelImage {
public:
    using Value = Label;
    static constexpr Label boundary = LabelCodes<Label>::boundary;

    explicit LabelImage(Label* mask) : mask_(mask) {}

    // Its label where it has one; 0 where it has none or is a boundary.
    Label labelAt(std::ptrdiff_t at) const { return LabelCodes<Label>::isMarker(mask_[at]) ? mask_[at] : 0; }
    bool unmarked(std::ptrdiff_t at) const { return mask_[at] == 0; }
    void prefetch(std::ptrdiff_t at, std::ptrdiff_t rowStep) const {
        for (const std::ptrdiff_t row : {at - rowStep, at, at + rowStep}) __builtin_prefetch(mask_ + row);
    }

    // A pixel being labelled, with its left (-1) and right (1) neighbours.
    class Row {
    public:
        Row(LabelImage& labels, std::ptrdiff_t at) : labels_(labels), at_(at) {}
        Label label(int side) const { return labels_.labelAt(at_ + side); }
        bool unmarked(int side) const { return labels_.unmarked(at_ + side); }
        void wait(int side) { labels_.wait(at_ + side); }
        void settle(Label label) { labels_.mask_[at_] = label; }

    private:
        LabelImage& labels_;
        std::ptrdiff_t at_;
    };
    Row row(std::ptrdiff_t at) { return Row(*this, at); }
    void wait(std::ptrdiff_t at) { mask_[at] = LabelCodes<Label>::waiting; }

private:
    Label* mask_;
};

// The labels in the image itself: a pixel keeps its colour while the flood
// may still read it, that is until it is labelled, and then holds its label
// instead, 16 bits beside its grey or 24 bits with the grey in a plane of its
// own (see floodInPlace); two bits per pixel say which.
template <class Label>
class InPlaceLabels {
public:
    using Value = Label;
    static constexpr bool wide = sizeof(Label) > 2;
    static constexpr Label boundary = wide ? widePixelBoundary : boundaryLabel<std::uint16_t>;
    // The states only ever gain bits: unmarked, waiting, settled.
    static constexpr unsigned waitingState = 1;
    static constexpr unsigned settledState = 3;

    // A byte to spare after the last, for a row's two bytes read at once.
    InPlaceLabels(uchar* pixels, uchar* grey, std::size_t count)
        : pixels_(pixels), grey_(grey), states_((count + 3) / 4 + 1, 0) {}

    unsigned state(std::ptrdiff_t at) const { return (states_[static_cast<std::size_t>(at) >> 2] >> shift(at)) & 3u; }
    bool unmarked(std::ptrdiff_t at) const { return state(at) == 0; }
    // Its label where it has one; 0 where it has none or is a boundary.
    Label labelAt(std::ptrdiff_t at) const { return state(at) == settledState ? settledLabel(at) : 0; }
    void prefetch(std::ptrdiff_t at, std::ptrdiff_t rowStep) const {
        for (const std::ptrdiff_t row : {at - rowStep, at, at + rowStep}) {
            __builtin_prefetch(&states_[static_cast<std::size_t>(row) >> 2]);
        }
        // Where its grey will be written.
        if constexpr (wide) __builtin_prefetch(grey_ + at, 1);
    }
    // That of a settled pixel; 0 for a boundary.
    Label settledLabel(std::ptrdiff_t at) const {
        const Label label = storedLabel(at);
        return label == boundary ? 0 : label;
    }
    void wait(std::ptrdiff_t at) { mark(at, waitingState); }
    // Once the flood has read its colour for the last time.
    void settle(std::ptrdiff_t at, Label label) {
        store(at, greyOf(pixels_ + 3 * at), label);
        mark(at, settledState);
    }
    // A pixel being labelled, with its left (-1) and right (1) neighbours: their
    // states lie in two bytes at most, read once and written once, where a
    // write of each would wait for the one before.
    class Row {
    public:
        Row(InPlaceLabels& labels, std::ptrdiff_t at)
            : labels_(labels), at_(at), first_(static_cast<std::size_t>(at - 1) >> 2), shift_(shift(at - 1)) {
            std::memcpy(&states_, &labels.states_[first_], sizeof states_);
        }
        Label label(int side) const {
            return state(side) == settledState ? labels_.settledLabel(at_ + side) : Label{0};
        }
        bool unmarked(int side) const { return state(side) == 0; }
        void wait(int side) { gained_ |= waitingState << bitOf(side); }
        void settle(Label label) {
            labels_.store(at_, greyOf(labels_.pixels_ + 3 * at_), label);
            // Read again: in an image a few pixels wide the rows above and
            // below may have gained a state in these bytes meanwhile.
            std::uint16_t states;
            std::memcpy(&states, &labels_.states_[first_], sizeof states);
            states = static_cast<std::uint16_t>(states | gained_ | settledState << bitOf(0));
            std::memcpy(&labels_.states_[first_], &states, sizeof states);
        }

    private:
        unsigned bitOf(int side) const { return shift_ + 2 * static_cast<unsigned>(side + 1); }
        unsigned state(int side) const { return (states_ >> bitOf(side)) & 3u; }

        InPlaceLabels& labels_;
        std::ptrdiff_t at_;
        std::size_t first_;
        unsigned shift_;
        std::uint16_t states_;
        unsigned gained_ = 0;
    };
    Row row(std::ptrdiff_t at) { return Row(*this, at); }

    // A marker or the border, whose colour its neighbours may still read: settled
    // now, given its grey and label later (see store).
    void settleLater(std::ptrdiff_t at) { mark(at, settledState); }

    // Those still unmarked of the first count pixels, with no label.
    void settleUnmarked(std::ptrdiff_t count) {
        for (std::size_t i = 0; i + 1 < states_.size(); ++i) {
            if (states_[i] == 0xff) continue;
            const auto first = static_cast<std::ptrdiff_t>(i * 4);
            for (std::ptrdiff_t at = first; at < std::min(first + 4, count); ++at) {
                if (unmarked(at)) settle(at, 0);
            }
        }
    }

    Label storedLabel(std::ptrdiff_t at) const {
        const uchar* pixel = pixels_ + 3 * at;
        if constexpr (wide) return static_cast<Label>(pixel[0] | pixel[1] << 8 | pixel[2] << 16);
        return static_cast<Label>(pixel[1] | pixel[2] << 8);
    }
    void store(std::ptrdiff_t at, uchar grey, Label label) {
        uchar* pixel = pixels_ + 3 * at;
        if constexpr (wide) {
            grey_[at] = grey;
            pixel[0] = static_cast<uchar>(label);
            pixel[1] = static_cast<uchar>(label >> 8);
            pixel[2] = static_cast<uchar>(label >> 16);
        } else {
            pixel[0] = grey;
            pixel[1] = static_cast<uchar>(label);
            pixel[2] = static_cast<uchar>(label >> 8);
        }
    }
    // The library's BGR to grey, in its fixed point.
    static uchar greyOf(const uchar* bgr) {
        return static_cast<uchar>((bgr[0] * 3735 + bgr[1] * 19235 + bgr[2] * 9798 + (1 << 14)) >> 15);
    }

private:
    static unsigned shift(std::ptrdiff_t at) { return static_cast<unsigned>(at & 3) * 2; }
    void mark(std::ptrdiff_t at, unsigned state) {
        states_[static_cast<std::size_t>(at) >> 2] |= static_cast<std::uint8_t>(state << shift(at));
    }

    uchar* pixels_;
    uchar* grey_;  // only where the labels are wide
    std::vector<std::uint8_t> states_;
};

// The flood from the pixels waiting in queues: each takes the label of its
// labelled neighbours, or becomes a boundary where they disagree, and its
// unmarked neighbours wait, left, right, up, down.
template <class Labels>
bool floodFromQueues(const uchar* pixels, std::ptrdiff_t rowStep, Labels& labels, LevelQueues&& waiting,
                     WorkProgress* progress) {
    // Its own, with its address nowhere else: the label stores, which may
    // alias anything, do not make the compiler read the queues' ends again.
    LevelQueues queues = std::move(waiting);
    using Label = typename Labels::Value;
    long sinceLook = 0;
    for (int active = queues.firstFilled(0); active < levelCount;) {
        if (queues.empty(active)) {
            active = queues.firstFilled(active + 1);
            continue;
        }
        const std::ptrdiff_t at = queues.pop(active);
        // The pixels a few places on, of which little is in the cache: they
        // are scattered over the image, and each is labelled in a few
        // nanoseconds once its neighbourhood has been fetched.
        if (const std::int64_t ahead = queues.waitingAhead(active, prefetchDistance); ahead >= 0) {
            labels.prefetch(ahead, rowStep);
            for (const std::ptrdiff_t row : {ahead - rowStep, ahead, ahead + rowStep}) {
                __builtin_prefetch(pixels + 3 * row);
            }
        }
        const uchar* p = pixels + 3 * at;
        auto row = labels.row(at);
        Label label = 0;
        for (const Label found :
             {row.label(-1), row.label(1), labels.labelAt(at - rowStep), labels.labelAt(at + rowStep)}) {
            if (found == 0) continue;
            if (label == 0) {
                label = found;
            } else if (found != label) {
                label = Labels::boundary;
            }
        }
        if (label != Labels::boundary) {
            const auto wait = [&](std::ptrdiff_t offset, int level) {
                queues.push(level, static_cast<std::uint32_t>(at + offset));
                active = std::min(active, level);
            };
            if (row.unmarked(-1)) {
                wait(-1, levelBetween(p, p - 3));
                row.wait(-1);
            }
            if (row.unmarked(1)) {
                wait(1, levelBetween(p, p + 3));
                row.wait(1);
            }
            if (labels.unmarked(at - rowStep)) {
                wait(-rowStep, levelBetween(p, p - 3 * rowStep));
                labels.wait(at - rowStep);
            }
            if (labels.unmarked(at + rowStep)) {
                wait(rowStep, levelBetween(p, p + 3 * rowStep));
                labels.wait(at + rowStep);
            }
        }
        // Last, as it may overwrite the colour that the levels above read.
        row.settle(label);
        if (++sinceLook == floodStretch) {
            advanceWork(progress, sinceLook);
            sinceLook = 0;
            if (workCancelled(progress)) return false;
        }
    }
    advanceWork(progress, sinceLook);
    return true;
}

// Both images continuous, of one size.
template <class Label>
bool flood(const cv::Mat& image, cv::Mat& labels, WorkProgress* progress) {
    using Codes = LabelCodes<Label>;
    const int width = image.cols;
    const int height = image.rows;
    const std::ptrdiff_t rowStep = width;
    Label* const mask = labels.ptr<Label>();
    const uchar* const pixels = image.ptr();
    std::fill(mask, mask + width, Codes::boundary);
    std::fill(mask + (height - 1) * rowStep, mask + height * rowStep, Codes::boundary);

    // Every unmarked pixel next to a marker waits at the lowest level to a
    // marked neighbour, in the order of the rows.
    LevelQueues queues;
    long unmarked = 0;
    for (int y = 1; y < height - 1; ++y) {
        Label* m = mask + y * rowStep;
        m[0] = m[width - 1] = Codes::boundary;
        for (int x = 1; x < width - 1; ++x) {
            if (!Codes::isUnmarked(m[x])) continue;
            m[x] = 0;
            ++unmarked;
            const bool left = Codes::isMarker(m[x - 1]);
            const bool right = Codes::isMarker(m[x + 1]);
            const bool up = Codes::isMarker(m[x - rowStep]);
            const bool down = Codes::isMarker(m[x + rowStep]);
            if (!(left || right || up || down)) continue;
            const std::ptrdiff_t at = y * rowStep + x;
            queues.push(levelToMarkers(pixels + 3 * at, rowStep, left, right, up, down),
                        static_cast<std::uint32_t>(at));
            m[x] = Codes::waiting;
        }
        if (y % scanRows == 0 && workCancelled(progress)) return false;
    }
    expectWork(progress, unmarked);
    LabelImage<Label> flooded(mask);
    return floodFromQueues(pixels, rowStep, flooded, std::move(queues), progress);
}

// Rows of markers drawn at a time while their neighbours are found.
constexpr int markerBand = 64;

}  // namespace

bool floodWatershed(const cv::Mat& image, cv::Mat& labels, WorkProgress* progress) {
    CV_Assert(image.type() == CV_8UC3 &&
              (labels.type() == CV_32SC1 || labels.type() == CV_16UC1 || labels.type() == CV_8UC1));
    CV_Assert(image.size() == labels.size() && image.total() < (std::size_t{1} << 32));
    if (image.empty()) return !workCancelled(progress);
    if (!image.isContinuous()) return floodWatershed(image.clone(), labels, progress);
    if (!labels.isContinuous()) {
        cv::Mat compact = labels.clone();
        const bool done = floodWatershed(image, compact, progress);
        compact.copyTo(labels);
        return done;
    }
    switch (labels.depth()) {
    case CV_8U: return flood<std::uint8_t>(image, labels, progress);
    case CV_16U: return flood<std::uint16_t>(image, labels, progress);
    default: return flood<std::int32_t>(image, labels, progress);
    }
}

namespace {

template <class Label>
bool floodInPlaceAs(cv::Mat& image, uchar* grey, const MarkerRows& drawMarkerRows, WorkProgress* progress) {
    using Labels = InPlaceLabels<Label>;
    // The markers as drawn: 16-bit, or 32-bit signed for wide labels.
    using Marker = std::conditional_t<Labels::wide, std::int32_t, std::uint16_t>;
    CV_Assert(image.type() == CV_8UC3 && image.isContinuous() && image.total() < (std::size_t{1} << 32));
    if (image.empty()) return !workCancelled(progress);
    const int width = image.cols;
    const int height = image.rows;
    const std::ptrdiff_t rowStep = width;
    uchar* const pixels = image.ptr();
    Labels labels(pixels, grey, image.total());
    LevelQueues queues;
    long unmarked = 0;

    // The markers of a band of rows and of the row on either side, drawn
    // into a few rows rather than an image of labels.
    cv::Mat band(markerBand + 2, width, Labels::wide ? CV_32SC1 : CV_16UC1);
    int bandFirst = 0;  // the image row of the band's row 0
    const auto bandRow = [&](int y) { return band.ptr<Marker>(y - bandFirst); };
    // Whether none of the labels from first on, four of them, is a marker.
    const auto noneOfFour = [](const Marker* first) {
        std::uint64_t four[sizeof(Marker) / 2];
        std::memcpy(four, first, sizeof four);
        if constexpr (Labels::wide) return (four[0] | four[1]) == 0;
        return four[0] == 0;
    };
    // A row whose colours no neighbour's level needs any more: its markers
    // and border take their grey and label.
    const auto storeSettled = [&](int y) {
        const Marker* marked = bandRow(y);
        const std::ptrdiff_t rowStart = y * rowStep;
        const auto settleHere = [&](int x, Label label) {
            labels.store(rowStart + x, Labels::greyOf(pixels + 3 * (rowStart + x)), label);
        };
        const auto settleBorder = [&](int x) {
            settleHere(x, Labels::boundary);
            labels.settleLater(rowStart + x);
        };
        if (y == 0 || y == height - 1) {
            for (int x = 0; x < width; ++x) settleBorder(x);
            return;
        }
        // Once each, where the two are one column.
        for (int x = 0; x < width; x += std::max(width - 1, 1)) settleBorder(x);
        for (int x = 1; x < width - 1; ++x) {
            if (x + 4 < width && noneOfFour(marked + x)) {
                x += 3;
            } else if (marked[x] != 0) {
                settleHere(x, static_cast<Label>(marked[x]));
            }
        }
    };
    for (int y = 0; y < height; ++y) {
        if (y == 0 || y - bandFirst == markerBand + 1) {
            bandFirst = std::max(y - 1, 0);
            band.setTo(0);
            const int rows = std::min(markerBand + 2, height - bandFirst);
            cv::Mat drawn = band.rowRange(0, rows);
            drawMarkerRows(bandFirst, drawn);
        }
        if (y > 0 && y < height - 1) {
            const Marker* up = bandRow(y - 1);
            const Marker* here = bandRow(y);
            const Marker* down = bandRow(y + 1);
            const bool hasUp = y > 1;
            const bool hasDown = y < height - 2;
            for (int x = 1; x < width - 1; ++x) {
                // Four at a time where neither they nor a neighbour is marked,
                // as away from the markers nearly everywhere.
                if (x + 4 < width && noneOfFour(here + x - 1) && noneOfFour(here + x + 1) && noneOfFour(up + x) &&
                    noneOfFour(down + x)) {
                    unmarked += 4;
                    x += 3;
                    continue;
                }
                const std::ptrdiff_t at = y * rowStep + x;
                if (here[x] != 0) {
                    labels.settleLater(at);
                    continue;
                }
                ++unmarked;
                const bool left = x > 1 && here[x - 1] != 0;
                const bool right = x < width - 2 && here[x + 1] != 0;
                const bool above = hasUp && up[x] != 0;
                const bool below = hasDown && down[x] != 0;
                if (!(left || right || above || below)) continue;
                queues.push(levelToMarkers(pixels + 3 * at, rowStep, left, right, above, below),
                            static_cast<std::uint32_t>(at));
                labels.wait(at);
            }
            if (y % scanRows == 0 && workCancelled(progress)) return false;
        }
        if (y > 0) storeSettled(y - 1);
    }
    storeSettled(height - 1);
    expectWork(progress, unmarked);
    if (!floodFromQueues(pixels, rowStep, labels, std::move(queues), progress)) return false;

    // Walled in by boundaries, a few pixels may be left unlabelled.
    labels.settleUnmarked(static_cast<std::ptrdiff_t>(image.total()));
    return true;
}

}  // namespace

bool floodInPlace(cv::Mat& image, const MarkerRows& markers, WorkProgress* progress) {
    return floodInPlaceAs<std::uint16_t>(image, nullptr, markers, progress);
}

bool floodInPlace(cv::Mat& image, cv::Mat& grey, const MarkerRows& markers, WorkProgress* progress) {
    grey.create(image.size(), CV_8UC1);
    return floodInPlaceAs<std::uint32_t>(image, grey.ptr(), markers, progress);
}

}  // namespace wb
