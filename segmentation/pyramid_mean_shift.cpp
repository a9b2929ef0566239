#include "segmentation/pyramid_mean_shift.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "segmentation/meanshift_rows.h"

namespace wb {

namespace {

constexpr int maxShifts = 5;
// Rows shifted together, remembering their windows' moves.
constexpr int bandRows = 16;
// A shift ends once the position moves by at most this (city-block distance)
// plus the colour (squared distance).
constexpr double settledMove = 1.0;
// No two BGR colours lie farther apart, squared: a larger colour radius
// changes nothing.
constexpr int largestSquaredColourDistance = 3 * 255 * 255;
// The coarser result's colour edges that send pixels of the finer level to be
// shifted again are at least this far (squared), however small the radius.
constexpr int smallestSquaredEdge = 16;

constexpr int lanes = cv::v_int16x8::nlanes;

// A wide window is searched block by block, each block known by the box of
// its colours (the least and the most of each channel): a block whose box
// lies farther than the colour radius from the window's colour is skipped,
// one whose box lies within it all adds its sums from summed-area tables at
// once, and only the pixels of the others are compared one by one. The blocks
// of a block row are judged a group of lanes at a time, one block a lane, and
// their pixels compared are summed in 16-bit lanes from the corner of that
// span of blocks: at most lanes * blockHeight pixels fall to a lane there,
// 64 * 255 of a colour, 64 * 63 of the offsets. The sums are of whole
// numbers, so that the order they are taken in changes nothing.
constexpr int blockWidth = lanes;
constexpr int blockHeight = 8;
constexpr int blockPixels = blockWidth * blockHeight;

struct Colour {
    int blue;
    int green;
    int red;
};

inline int squared(int value) { return value * value; }

inline int squaredDistance(const Colour& a, const Colour& b) {
    return squared(a.blue - b.blue) + squared(a.green - b.green) + squared(a.red - b.red);
}

inline Colour colourAt(const uchar* pixel) { return {pixel[0], pixel[1], pixel[2]}; }

// The colour boxes of a row of blocks, or of the groups of one block: the
// least and the most of each channel, one box a lane.
struct Boxes {
    const uchar* low[3];
    const uchar* high[3];
};

// Which of the lanes' boxes may hold a near colour, and which hold near
// colours alone, a bit a box.
struct Nearness {
    unsigned some;
    unsigned all;
};

// The pixels of a block reordered into groups of lanes whose colours lie
// close together: the block is halved at the median of its widest channel,
// each half again, down to groups of one lane group. Of a block near in part,
// most groups then lie wholly near or wholly far, and the far ones are
// skipped by their boxes. Bytes, so that the blocks a wide window reads stay
// in the core's cache; a pixel's place in the block is y * blockWidth + x. A
// block cut by the image's border keeps its pixels in order, the lanes past
// them at a place below the block, which no window holds.
struct ColourGroups {
    static constexpr int groups = blockPixels / lanes;
    static constexpr uchar nowhere = 255;

    uchar blue[blockPixels];
    uchar green[blockPixels];
    uchar red[blockPixels];
    uchar place[blockPixels];
    uchar low[3][groups];
    uchar high[3][groups];

    Boxes boxes() const { return {{low[0], low[1], low[2]}, {high[0], high[1], high[2]}}; }
};

ColourGroups colourGroups(const cv::Mat& image, cv::Point corner) {
    struct Pixel {
        uchar colour[3];
        uchar place;
    };
    const int width = std::min(blockWidth, image.cols - corner.x);
    const int height = std::min(blockHeight, image.rows - corner.y);
    const int count = width * height;
    Pixel pixels[blockPixels];
    for (int y = 0; y < height; ++y) {
        const uchar* pixel = image.ptr(corner.y + y) + 3 * corner.x;
        for (int x = 0; x < width; ++x, pixel += 3) {
            pixels[y * width + x] = {{pixel[0], pixel[1], pixel[2]}, static_cast<uchar>(y * blockWidth + x)};
        }
    }
    std::fill(pixels + count, pixels + blockPixels, Pixel{{0, 0, 0}, ColourGroups::nowhere});
    ColourGroups groups{};
    const auto halve = [&](const auto& self, int begin, int end) -> void {
        int low[] = {255, 255, 255};
        int high[] = {0, 0, 0};
        for (int i = begin; i < std::min(end, count); ++i) {
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min<int>(low[c], pixels[i].colour[c]);
                high[c] = std::max<int>(high[c], pixels[i].colour[c]);
            }
        }
        if (end - begin == lanes || count < blockPixels) {
            for (int group = begin / lanes; group < end / lanes; ++group) {
                for (int c = 0; c < 3; ++c) {
                    groups.low[c][group] = static_cast<uchar>(low[c]);
                    groups.high[c][group] = static_cast<uchar>(high[c]);
                }
            }
            return;
        }
        int widest = 0;
        for (int c = 1; c < 3; ++c) {
            if (high[c] - low[c] > high[widest] - low[widest]) widest = c;
        }
        const int middle = (begin + end) / 2;
        std::nth_element(pixels + begin, pixels + middle, pixels + end,
                         [widest](const Pixel& a, const Pixel& b) { return a.colour[widest] < b.colour[widest]; });
        self(self, begin, middle);
        self(self, middle, end);
    };
    halve(halve, 0, blockPixels);
    for (int i = 0; i < blockPixels; ++i) {
        groups.blue[i] = pixels[i].colour[0];
        groups.green[i] = pixels[i].colour[1];
        groups.red[i] = pixels[i].colour[2];
        groups.place[i] = pixels[i].place;
    }
    return groups;
}

// The running sums of the pixels compared in one span of blocks or a few
// rows of a window, one set per lane; x and y hold the offsets from its corner.
struct SpanLanes {
    cv::v_int16x8 blue = cv::v_setzero_s16();
    cv::v_int16x8 green = cv::v_setzero_s16();
    cv::v_int16x8 red = cv::v_setzero_s16();
    cv::v_int16x8 x = cv::v_setzero_s16();
    cv::v_int16x8 y = cv::v_setzero_s16();
    cv::v_int16x8 count = cv::v_setzero_s16();

    // Adds the lanes that are near, all ones (-1) in isNear.
    CV_ALWAYS_INLINE void add(const cv::v_int16x8& b, const cv::v_int16x8& g, const cv::v_int16x8& r,
                              const cv::v_int16x8& offsetsX, const cv::v_int16x8& offsetsY,
                              const cv::v_int16x8& isNear) {
        blue += b & isNear;
        green += g & isNear;
        red += r & isNear;
        x += offsetsX & isNear;
        y += offsetsY & isNear;
        count -= isNear;
    }
};

// The sums of all spans of a window, in 32-bit lanes; their corners'
// positions stand in WindowSums.
struct WindowLanes {
    cv::v_int32x4 blue = cv::v_setzero_s32();
    cv::v_int32x4 green = cv::v_setzero_s32();
    cv::v_int32x4 red = cv::v_setzero_s32();
    cv::v_int32x4 x = cv::v_setzero_s32();
    cv::v_int32x4 y = cv::v_setzero_s32();
    cv::v_int32x4 count = cv::v_setzero_s32();

    // Pairs of a span's lanes into 32 bits, where a whole window fits.
    void add(const SpanLanes& span, cv::Point corner, WindowSums& sums) {
        const cv::v_int16x8 one = cv::v_setall_s16(1);
        const cv::v_int32x4 spanCount = cv::v_dotprod(span.count, one);
        blue += cv::v_dotprod(span.blue, one);
        green += cv::v_dotprod(span.green, one);
        red += cv::v_dotprod(span.red, one);
        x += cv::v_dotprod(span.x, one);
        y += cv::v_dotprod(span.y, one);
        count += spanCount;
        const int counted = cv::v_reduce_sum(spanCount);
        sums.x += corner.x * counted;
        sums.y += corner.y * counted;
    }

    void addTo(WindowSums& sums) const {
        sums.blue += cv::v_reduce_sum(blue);
        sums.green += cv::v_reduce_sum(green);
        sums.red += cv::v_reduce_sum(red);
        sums.x += cv::v_reduce_sum(x);
        sums.y += cv::v_reduce_sum(y);
        sums.count += cv::v_reduce_sum(count);
    }
};

inline cv::v_uint16x8 squaredInSixteenBits(const cv::v_int16x8& difference) {
    return cv::v_reinterpret_as_u16(cv::v_mul_wrap(difference, difference));
}

inline unsigned laneBits(const cv::v_uint16x8& mask) {
    return static_cast<unsigned>(cv::v_signmask(cv::v_reinterpret_as_s16(mask)));
}

// The colour tests with 16-bit squared distances, each sum saturating at the
// largest 16-bit value: exact while the squared radius lies below it, and
// twice as many lanes a step as in 32 bits.
class NearInSixteenBits {
public:
    static constexpr int widestSquaredRadius = 65534;

    NearInSixteenBits(const Colour& centre, int squaredColourRadius)
        : centre_{cv::v_setall_s16(static_cast<short>(centre.blue)), cv::v_setall_s16(static_cast<short>(centre.green)),
                  cv::v_setall_s16(static_cast<short>(centre.red))},
          unsignedCentre_{cv::v_setall_u16(static_cast<ushort>(centre.blue)),
                          cv::v_setall_u16(static_cast<ushort>(centre.green)),
                          cv::v_setall_u16(static_cast<ushort>(centre.red))},
          farFrom_(cv::v_setall_u16(static_cast<ushort>(squaredColourRadius + 1))) {}

    // All ones in the lanes whose colour is near.
    CV_ALWAYS_INLINE cv::v_int16x8 operator()(const cv::v_int16x8& b, const cv::v_int16x8& g,
                                              const cv::v_int16x8& r) const {
        const cv::v_uint16x8 distance = squaredInSixteenBits(b - centre_[0]) + squaredInSixteenBits(g - centre_[1]) +
                                        squaredInSixteenBits(r - centre_[2]);
        return cv::v_reinterpret_as_s16(distance < farFrom_);
    }

    // The boxes' nearest and farthest corners tell; the gaps to the nearest
    // are differences that saturate at 0 where the centre lies inside.
    CV_ALWAYS_INLINE Nearness nearness(const Boxes& boxes, int first) const {
        cv::v_uint16x8 nearest = cv::v_setzero_u16();
        cv::v_uint16x8 farthest = cv::v_setzero_u16();
        for (int c = 0; c < 3; ++c) {
            const cv::v_uint16x8 low = cv::v_load_expand(boxes.low[c] + first);
            const cv::v_uint16x8 high = cv::v_load_expand(boxes.high[c] + first);
            nearest += squared((low - unsignedCentre_[c]) + (unsignedCentre_[c] - high));
            farthest += squared(cv::v_max(unsignedCentre_[c] - low, high - unsignedCentre_[c]));
        }
        const unsigned all = laneBits(farthest < farFrom_);
        return {laneBits(nearest < farFrom_) & ~all, all};
    }

    // The boxes that may hold a near colour.
    CV_ALWAYS_INLINE unsigned mayHoldNear(const Boxes& boxes) const {
        cv::v_uint16x8 nearest = cv::v_setzero_u16();
        for (int c = 0; c < 3; ++c) {
            const cv::v_uint16x8 low = cv::v_load_expand(boxes.low[c]);
            const cv::v_uint16x8 high = cv::v_load_expand(boxes.high[c]);
            nearest += squared((low - unsignedCentre_[c]) + (unsignedCentre_[c] - high));
        }
        return laneBits(nearest < farFrom_);
    }

private:
    static cv::v_uint16x8 squared(const cv::v_uint16x8& value) { return cv::v_mul_wrap(value, value); }

    cv::v_int16x8 centre_[3];
    cv::v_uint16x8 unsignedCentre_[3];
    cv::v_uint16x8 farFrom_;  // the smallest squared distance that is not near
};

// The colour tests with 32-bit squared distances, for the widest radii: each
// half of the group's lanes gets them as sums of products of pairs, blue with
// green and red with nothing.
class NearInThirtyTwoBits {
public:
    NearInThirtyTwoBits(const Colour& centre, int squaredColourRadius)
        : colour_{centre.blue, centre.green, centre.red},
          squaredColourRadius_(squaredColourRadius),
          blue_(cv::v_setall_s16(static_cast<short>(centre.blue))),
          green_(cv::v_setall_s16(static_cast<short>(centre.green))),
          red_(cv::v_setall_s16(static_cast<short>(centre.red))),
          farFrom_(cv::v_setall_s32(squaredColourRadius + 1)) {}

    CV_ALWAYS_INLINE cv::v_int16x8 operator()(const cv::v_int16x8& b, const cv::v_int16x8& g,
                                              const cv::v_int16x8& r) const {
        cv::v_int16x8 blueGreenLow, blueGreenHigh, redLow, redHigh;
        cv::v_zip(b - blue_, g - green_, blueGreenLow, blueGreenHigh);
        cv::v_zip(r - red_, cv::v_setzero_s16(), redLow, redHigh);
        const cv::v_int32x4 low = cv::v_dotprod(blueGreenLow, blueGreenLow) + cv::v_dotprod(redLow, redLow);
        const cv::v_int32x4 high = cv::v_dotprod(blueGreenHigh, blueGreenHigh) + cv::v_dotprod(redHigh, redHigh);
        return cv::v_pack(farFrom_ > low, farFrom_ > high);
    }

    // Radii this wide take in most blocks whole: the groups are not sorted
    // out, and the blocks are a box at a time.
    static unsigned mayHoldNear(const Boxes&) { return (1u << ColourGroups::groups) - 1; }

    Nearness nearness(const Boxes& boxes, int first) const {
        Nearness kinds{0, 0};
        for (int lane = 0; lane < lanes; ++lane) {
            int nearest = 0;
            int farthest = 0;
            for (int c = 0; c < 3; ++c) {
                const int belowLow = boxes.low[c][first + lane] - colour_[c];
                const int aboveHigh = colour_[c] - boxes.high[c][first + lane];
                nearest += squared(std::max({belowLow, aboveHigh, 0}));
                farthest += squared(std::max(-belowLow, -aboveHigh));
            }
            if (farthest <= squaredColourRadius_) {
                kinds.all |= 1u << lane;
            } else if (nearest <= squaredColourRadius_) {
                kinds.some |= 1u << lane;
            }
        }
        return kinds;
    }

private:
    int colour_[3];
    int squaredColourRadius_;
    cv::v_int16x8 blue_;
    cv::v_int16x8 green_;
    cv::v_int16x8 red_;
    cv::v_int32x4 farFrom_;
};

// The part of a block inside a window, as offsets from the block's corner:
// from and to, to excluded.
struct InsideBlock {
    cv::v_int16x8 beforeX;  // the last offset before
    cv::v_int16x8 toX;
    cv::v_int16x8 beforeY;
    cv::v_int16x8 toY;

    InsideBlock(const cv::Rect& window, cv::Point corner)
        : beforeX(cv::v_setall_s16(static_cast<short>(std::max(window.x - corner.x, 0) - 1))),
          toX(cv::v_setall_s16(static_cast<short>(std::min(window.x + window.width - corner.x, blockWidth)))),
          beforeY(cv::v_setall_s16(static_cast<short>(std::max(window.y - corner.y, 0) - 1))),
          toY(cv::v_setall_s16(static_cast<short>(std::min(window.y + window.height - corner.y, blockHeight)))) {}

    CV_ALWAYS_INLINE cv::v_int16x8 holds(const cv::v_int16x8& x, const cv::v_int16x8& y) const {
        return (x > beforeX) & (toX > x) & (y > beforeY) & (toY > y);
    }
};

// A level's colours one channel after another, in 16 bits, the width of the
// lanes. Each row has spare columns after its last pixel, so that a row is
// read whole groups of lanes at a time even where it ends at the image's
// right border.
class ColourPlanes {
public:
    explicit ColourPlanes(const cv::Mat& image)
        : height_(image.rows), values_(3 * image.rows, image.cols + spareColumns, CV_16S, cv::Scalar(0)) {
        cv::Mat channels[3];
        cv::split(image, channels);
        for (int c = 0; c < 3; ++c) {
            channels[c].convertTo(values_(cv::Rect(0, c * height_, image.cols, height_)), CV_16S);
        }
    }

    // Enough for a step of sixteen lanes, as the rows are searched in.
    static constexpr int spareColumns = 2 * lanes - 1;

    const short* blue(int y) const { return values_.ptr<short>(y); }
    const short* green(int y) const { return values_.ptr<short>(height_ + y); }
    const short* red(int y) const { return values_.ptr<short>(2 * height_ + y); }
    RowPlanes rows() const { return {blue(0), green(0), red(0), static_cast<std::ptrdiff_t>(values_.step1())}; }

private:
    int height_;
    cv::Mat values_;
};

// Compares every pixel of a rectangle, a group of lanes at a time, its
// offsets from the corner given; the group that reaches past the right edge
// keeps only the lanes inside it. The caller keeps the lane sums from
// overflowing.
template <class Near>
void addNearOfRows(const ColourPlanes& planes, const cv::Rect& part, cv::Point corner, const Near& near,
                   SpanLanes& sums) {
    const cv::v_int16x8 firstOffsets =
        cv::v_int16x8(0, 1, 2, 3, 4, 5, 6, 7) + cv::v_setall_s16(static_cast<short>(part.x - corner.x));
    const cv::v_int16x8 groupStep = cv::v_setall_s16(static_cast<short>(lanes));
    const int groupsBeforeLast = (part.width - 1) / lanes;
    const cv::v_int16x8 lastOffsets = firstOffsets + cv::v_setall_s16(static_cast<short>(groupsBeforeLast * lanes));
    const cv::v_int16x8 insidePart = cv::v_setall_s16(static_cast<short>(part.x + part.width - corner.x)) > lastOffsets;
    for (int y = part.y; y < part.y + part.height; ++y) {
        const short* b = planes.blue(y) + part.x;
        const short* g = planes.green(y) + part.x;
        const short* r = planes.red(y) + part.x;
        const cv::v_int16x8 rowOffset = cv::v_setall_s16(static_cast<short>(y - corner.y));
        cv::v_int16x8 offsets = firstOffsets;
        for (int group = 0; group < groupsBeforeLast; ++group, b += lanes, g += lanes, r += lanes) {
            const cv::v_int16x8 blue = cv::v_load(b);
            const cv::v_int16x8 green = cv::v_load(g);
            const cv::v_int16x8 red = cv::v_load(r);
            sums.add(blue, green, red, offsets, rowOffset, near(blue, green, red));
            offsets += groupStep;
        }
        const cv::v_int16x8 blue = cv::v_load(b);
        const cv::v_int16x8 green = cv::v_load(g);
        const cv::v_int16x8 red = cv::v_load(r);
        sums.add(blue, green, red, lastOffsets, rowOffset, near(blue, green, red) & insidePart);
    }
}

// Compares the pixels of the groups of a block whose boxes may hold a near
// colour, of a block cut by the window's edges only those inside it;
// offsetX is the block's from the span's corner.
template <bool cut, class Near>
void addNearOfGroups(const ColourGroups& groups, const InsideBlock* inside, int offsetX, const Near& near,
                     SpanLanes& sums) {
    const cv::v_int16x8 shift = cv::v_setall_s16(static_cast<short>(offsetX));
    const cv::v_int16x8 columnBits = cv::v_setall_s16(blockWidth - 1);
    const auto bytes = [](const uchar* first) { return cv::v_reinterpret_as_s16(cv::v_load_expand(first)); };
    for (unsigned candidates = near.mayHoldNear(groups.boxes()); candidates != 0; candidates &= candidates - 1) {
        const int first = std::countr_zero(candidates) * lanes;
        const cv::v_int16x8 blue = bytes(groups.blue + first);
        const cv::v_int16x8 green = bytes(groups.green + first);
        const cv::v_int16x8 red = bytes(groups.red + first);
        const cv::v_int16x8 place = bytes(groups.place + first);
        const cv::v_int16x8 x = place & columnBits;
        const cv::v_int16x8 y = cv::v_shr<std::countr_zero(unsigned{blockWidth})>(place);
        cv::v_int16x8 isNear = near(blue, green, red);
        if constexpr (cut) isNear = isNear & inside->holds(x, y);
        sums.add(blue, green, red, x + shift, y, isNear);
    }
}

// The sums of every pixel of a rectangle, from the summed-area tables of the
// colours; the positions are sums of runs of whole numbers.
void addAllNear(const cv::Mat& colourSums, const cv::Rect& part, WindowSums& sums) {
    const int* above = colourSums.ptr<int>(part.y);
    const int* below = colourSums.ptr<int>(part.y + part.height);
    const int left = 3 * part.x;
    const int right = 3 * (part.x + part.width);
    sums.blue += below[right] - below[left] - above[right] + above[left];
    sums.green += below[right + 1] - below[left + 1] - above[right + 1] + above[left + 1];
    sums.red += below[right + 2] - below[left + 2] - above[right + 2] + above[left + 2];
    sums.x += part.height * (part.width * (2 * part.x + part.width - 1) / 2);
    sums.y += part.width * (part.height * (2 * part.y + part.height - 1) / 2);
    sums.count += part.area();
}

// Calls run(first, end) for each run of set bits.
template <class Run>
CV_ALWAYS_INLINE void forEachRun(unsigned bits, const Run& run) {
    while (bits != 0) {
        const int first = std::countr_zero(bits);
        const int end = first + std::countr_one(bits >> first);
        run(first, end);
        bits &= ~0u << end;
    }
}

// The lanes of the baseline's rows search (sumNearOfRows): the library's
// group of eight. Two a step, as AVX2 takes sixteen, would need more
// registers for the sums than SSE2 has.
struct BaselineLanes {
    using Vector = cv::v_int16x8;
    static constexpr int count = lanes;

    static Vector zero() { return cv::v_setzero_s16(); }
    static Vector all(short value) { return cv::v_setall_s16(value); }
    static Vector laneOffsets() { return {0, 1, 2, 3, 4, 5, 6, 7}; }
    static Vector load(const short* values) { return cv::v_load(values); }
    static Vector add(const Vector& a, const Vector& b) { return cv::v_add_wrap(a, b); }
    static Vector subtract(const Vector& a, const Vector& b) { return cv::v_sub_wrap(a, b); }
    static Vector multiply(const Vector& a, const Vector& b) { return cv::v_mul_wrap(a, b); }
    // The library's sums and differences of unsigned 16-bit lanes saturate.
    static Vector addSaturated(const Vector& a, const Vector& b) {
        return cv::v_reinterpret_as_s16(cv::v_reinterpret_as_u16(a) + cv::v_reinterpret_as_u16(b));
    }
    // SSE2 has no unsigned comparison: a lane is at most another where the
    // difference saturates at 0.
    static Vector atMost(const Vector& a, const Vector& b) {
        return cv::v_reinterpret_as_s16(cv::v_reinterpret_as_u16(a) - cv::v_reinterpret_as_u16(b) ==
                                        cv::v_setzero_u16());
    }
    static Vector greater(const Vector& a, const Vector& b) { return a > b; }
    static Vector bitAnd(const Vector& a, const Vector& b) { return a & b; }
    static int total(const Vector& values) { return cv::v_reduce_sum(cv::v_dotprod(values, cv::v_setall_s16(1))); }
};

// What a narrow window is searched in: its rows, every pixel compared.
class WindowRows {
public:
    // Windows about this wide or narrower are searched row by row, where
    // blocks would mostly be cut by their edges. The recommended pass's
    // finest windows, 41 pixels wide, took a quarter less in rows than in the
    // blocks the costs chose for them on drawings with AVX2 and on
    // photographs without; blocks are faster from about 50 pixels on.
    static constexpr int widest = 6 * lanes;

    WindowRows(const cv::Mat& image, int squaredColourRadius)
        : planes_(image), squaredColourRadius_(squaredColourRadius) {}

    // What searching a window would take, in about nanoseconds on the
    // development machine: a row's group of lanes compared 3, one of AVX2's
    // twice as wide 3.4.
    static double cost(const cv::Rect& window) {
        const bool avx2 = hasAvx2();
        const int lanesAStep = avx2 ? 16 : BaselineLanes::count;
        return (avx2 ? 3.4 : 3.0) * window.height * ((window.width + lanesAStep - 1) / lanesAStep);
    }

    WindowSums sum(const cv::Rect& window, const Colour& centre) const {
        if (squaredColourRadius_ > NearInSixteenBits::widestSquaredRadius) {
            return sumWith(window, NearInThirtyTwoBits(centre, squaredColourRadius_));
        }
        if (window.width > widestInLanes) return sumWith(window, NearInSixteenBits(centre, squaredColourRadius_));
        const RowsWindow rows{window.x,
                              window.y,
                              window.width,
                              window.height,
                              static_cast<short>(centre.blue),
                              static_cast<short>(centre.green),
                              static_cast<short>(centre.red),
                              static_cast<unsigned short>(squaredColourRadius_)};
#if defined(__x86_64__)
        if (avx2_) return sumNearOfRowsInAvx2(planes_.rows(), rows);
#endif
        return sumNearOfRows<BaselineLanes>(planes_.rows(), rows);
    }

private:
    // A few rows at a time, so that at most 128 pixels fall to a lane, 128 *
    // 255 of a colour, 128 * (widest - 1) of the offsets.
    template <class Near>
    WindowSums sumWith(const cv::Rect& window, const Near& near) const {
        const int rowsTogether = std::max(1, 128 / ((window.width + lanes - 1) / lanes));
        WindowSums sums{};
        WindowLanes windowLanes;
        for (int top = window.y; top < window.y + window.height; top += rowsTogether) {
            const cv::Rect rows(window.x, top, window.width, std::min(rowsTogether, window.y + window.height - top));
            SpanLanes rowsSums;
            addNearOfRows(planes_, rows, rows.tl(), near, rowsSums);
            windowLanes.add(rowsSums, rows.tl(), sums);
        }
        windowLanes.addTo(sums);
        return sums;
    }

    // The widest window sumNearOfRows takes: 128 groups of lanes a row.
    static constexpr int widestInLanes = 128 * BaselineLanes::count;

    static bool hasAvx2() {
#if defined(__x86_64__)
        return cv::checkHardwareSupport(CV_CPU_AVX2);
#else
        return false;
#endif
    }

    ColourPlanes planes_;
    int squaredColourRadius_;
    bool avx2_ = hasAvx2();
};

// What a wider window is searched in: the level's colours in summed-area
// tables, as the boxes of its blocks and in each block's groups.
class WindowBlocks {
public:
    WindowBlocks(const cv::Mat& image, int squaredColourRadius)
        : blockRows_((image.rows + blockHeight - 1) / blockHeight),
          boxColumns_((image.cols + blockWidth - 1) / blockWidth + lanes),
          blockColumns_((image.cols + blockWidth - 1) / blockWidth),
          boxes_(6 * blockRows_, boxColumns_, CV_8U, cv::Scalar(0)),
          squaredColourRadius_(squaredColourRadius) {
        cv::parallel_for_(cv::Range(0, blockRows_), [&](const cv::Range& blockRows) {
            for (int blockRow = blockRows.start; blockRow < blockRows.end; ++blockRow) findBoxes(image, blockRow);
        });
    }

    // Readies the blocks of the image they were made of for searching: their
    // sums and their groups.
    void addGroups(const cv::Mat& image) {
        cv::integral(image, colourSums_, CV_32S);
        groups_.resize(static_cast<std::size_t>(blockRows_ * blockColumns_));
        cv::parallel_for_(cv::Range(0, blockRows_), [&](const cv::Range& blockRows) {
            for (int blockRow = blockRows.start; blockRow < blockRows.end; ++blockRow) {
                for (int column = 0; column < blockColumns_; ++column) {
                    groups_[static_cast<std::size_t>(blockRow * blockColumns_ + column)] =
                        colourGroups(image, cv::Point(column * blockWidth, blockRow * blockHeight));
                }
            }
        });
    }

    // The sums of the pixels of the window whose colour is near the centre.
    WindowSums sum(const cv::Rect& window, const Colour& centre) const {
        if (squaredColourRadius_ <= NearInSixteenBits::widestSquaredRadius) {
            return sumWith(window, NearInSixteenBits(centre, squaredColourRadius_));
        }
        return sumWith(window, NearInThirtyTwoBits(centre, squaredColourRadius_));
    }

    // What searching windows would take: the spans of blocks tested, the
    // blocks near in part and, of some of those, the groups compared.
    struct Work {
        double spans = 0.0;
        double partlyNear = 0.0;
        double groupsWeighed = 0.0;  // of the blocks near in part that were weighed
        double groupsCompared = 0.0;

        // In about nanoseconds on the development machine: a span of blocks
        // 15, a partly near block 10, a group compared 8. Blocks of a
        // picture whose colours change smoothly within them, with a narrow
        // colour radius, leave most groups to compare, which read out of
        // order take longer than whole rows.
        double cost() const {
            const double groupsPerBlock = groupsWeighed > 0.0 ? groupsCompared / groupsWeighed : 0.0;
            return 15.0 * spans + (10.0 + 8.0 * groupsPerBlock) * partlyNear;
        }
    };

    // Adds the work of a window with a centre; the groups compared only when
    // the image is given, found on the spot. The widest radii take in most
    // blocks whole.
    void addWork(const cv::Rect& window, const Colour& centre, const cv::Mat* image, Work& work) const {
        if (squaredColourRadius_ > NearInSixteenBits::widestSquaredRadius) return;
        const NearInSixteenBits near(centre, squaredColourRadius_);
        forEachSpan(window, near, [&](int blockRow, int first, const Nearness& kinds) {
            work.spans += 1.0;
            for (unsigned blocks = kinds.some; blocks != 0; blocks &= blocks - 1) {
                work.partlyNear += 1.0;
                if (image == nullptr) continue;
                const cv::Point corner((first + std::countr_zero(blocks)) * blockWidth, blockRow * blockHeight);
                work.groupsWeighed += 1.0;
                work.groupsCompared += std::popcount(near.mayHoldNear(colourGroups(*image, corner).boxes()));
            }
        });
    }

private:
    Boxes boxRow(int blockRow) const {
        const auto row = [&](int plane) { return boxes_.ptr(6 * blockRow + plane); };
        return {{row(0), row(1), row(2)}, {row(3), row(4), row(5)}};
    }

    // The blocks at the right and bottom borders over the pixels they hold.
    void findBoxes(const cv::Mat& image, int blockRow) {
        uchar* low[3];
        uchar* high[3];
        for (int c = 0; c < 3; ++c) {
            low[c] = boxes_.ptr(6 * blockRow + c);
            high[c] = boxes_.ptr(6 * blockRow + 3 + c);
            std::fill(low[c], low[c] + boxColumns_, uchar{255});
        }
        const int bottom = std::min(image.rows, (blockRow + 1) * blockHeight);
        for (int y = blockRow * blockHeight; y < bottom; ++y) {
            const uchar* pixel = image.ptr(y);
            for (int x = 0; x < image.cols; ++x, pixel += 3) {
                for (int c = 0; c < 3; ++c) {
                    low[c][x / blockWidth] = std::min(low[c][x / blockWidth], pixel[c]);
                    high[c][x / blockWidth] = std::max(high[c][x / blockWidth], pixel[c]);
                }
            }
        }
    }

    // Calls visit(blockRow, first, kinds) for each block row of the window a
    // span of lanes blocks at a time, from column first; the kinds are those
    // of the blocks inside the window.
    template <class Near, class Visit>
    CV_ALWAYS_INLINE void forEachSpan(const cv::Rect& window, const Near& near, const Visit& visit) const {
        const int firstColumn = window.x / blockWidth;
        const int endColumn = (window.x + window.width - 1) / blockWidth + 1;
        for (int blockRow = window.y / blockHeight; blockRow * blockHeight < window.y + window.height; ++blockRow) {
            const Boxes boxes = boxRow(blockRow);
            for (int first = firstColumn; first < endColumn; first += lanes) {
                const unsigned inWindow =
                    endColumn - first >= lanes ? (1u << lanes) - 1 : (1u << (endColumn - first)) - 1;
                const Nearness kinds = near.nearness(boxes, first);
                visit(blockRow, first, Nearness{kinds.some & inWindow, kinds.all & inWindow});
            }
        }
    }

    const ColourGroups& groups(int blockRow, int column) const {
        return groups_[static_cast<std::size_t>(blockRow * blockColumns_ + column)];
    }

    // Runs of blocks all near from the tables, the blocks near in part in
    // their groups.
    template <class Near>
    WindowSums sumWith(const cv::Rect& window, const Near& near) const {
        WindowSums sums{};
        WindowLanes windowLanes;
        const int right = window.x + window.width;
        const int bottom = window.y + window.height;
        forEachSpan(window, near, [&](int blockRow, int first, const Nearness& kinds) {
            const int blockTop = blockRow * blockHeight;
            const int top = std::max(window.y, blockTop);
            const int height = std::min(bottom, blockTop + blockHeight) - top;
            const bool wholeRow = height == blockHeight;
            const auto columns = [&](int from, int to) {
                const int left = std::max(window.x, (first + from) * blockWidth);
                return cv::Rect(left, top, std::min(right, (first + to) * blockWidth) - left, height);
            };
            forEachRun(kinds.all, [&](int from, int to) { addAllNear(colourSums_, columns(from, to), sums); });
            const unsigned some = kinds.some;
            if (some == 0) return;
            const cv::Point corner(first * blockWidth, blockTop);
            SpanLanes spanLanes;
            for (unsigned blocks = some; blocks != 0; blocks &= blocks - 1) {
                const int lane = std::countr_zero(blocks);
                const int left = (first + lane) * blockWidth;
                const ColourGroups& blockGroups = groups(blockRow, first + lane);
                if (wholeRow && left >= window.x && left + blockWidth <= right) {
                    addNearOfGroups<false>(blockGroups, nullptr, lane * blockWidth, near, spanLanes);
                } else {
                    const InsideBlock inside(window, cv::Point(left, blockTop));
                    addNearOfGroups<true>(blockGroups, &inside, lane * blockWidth, near, spanLanes);
                }
            }
            windowLanes.add(spanLanes, corner, sums);
        });
        windowLanes.addTo(sums);
        return sums;
    }

    int blockRows_;
    int boxColumns_;  // with a span's spare columns after the last block
    int blockColumns_;
    cv::Mat colourSums_;
    // Per block row the least blue, green and red, then the most.
    cv::Mat boxes_;
    std::vector<ColourGroups> groups_;
    int squaredColourRadius_;
};

// Where a window of a position and a colour moves: to the mean position and
// colour of the pixels in it whose colour is near the window's colour, or
// nowhere when none is. The rounding is the library's: positions of the
// window's edges from the float radius, means by a reciprocal, both to the
// nearest integer, halves to even.
struct WindowState {
    int x;
    int y;
    Colour colour;
};

struct WindowMove {
    bool empty;
    WindowState to;
};

cv::Rect windowAt(int x, int y, cv::Size size, float spatialRadius) {
    const int left = std::max(cvRound(static_cast<float>(x) - spatialRadius), 0);
    const int top = std::max(cvRound(static_cast<float>(y) - spatialRadius), 0);
    const int right = std::min(cvRound(static_cast<float>(x) + spatialRadius), size.width - 1);
    const int bottom = std::min(cvRound(static_cast<float>(y) + spatialRadius), size.height - 1);
    return {left, top, right - left + 1, bottom - top + 1};
}

template <class Search>
WindowMove moveWindow(const Search& search, cv::Size size, const WindowState& from, float spatialRadius) {
    const WindowSums sums = search.sum(windowAt(from.x, from.y, size, spatialRadius), from.colour);
    if (sums.count == 0) return {true, from};
    const double reciprocal = 1.0 / sums.count;
    return {false,
            {cvRound(sums.x * reciprocal),
             cvRound(sums.y * reciprocal),
             {cvRound(sums.blue * reciprocal), cvRound(sums.green * reciprocal), cvRound(sums.red * reciprocal)}}};
}

// The moves of the windows searched lately. Pixels near each other reach
// the same window with the same colour after a shift or two, in photographs
// for about half of all windows, and then its search is not repeated. A slot
// for each hash of a window's state; a state replaces the one in its slot.
class RecentMoves {
public:
    RecentMoves() : slots_(slotCount) {}

    // Moves the window, from memory where it can.
    template <class Search>
    WindowMove move(const Search& search, cv::Size size, const WindowState& from, float spatialRadius) {
        const int colour = packed(from.colour);
        Slot& slot = slots_[slotOf(from.x, from.y, colour)];
        if (slot.x != from.x || slot.y != from.y || slot.colour != colour) {
            const WindowMove move = moveWindow(search, size, from, spatialRadius);
            slot = {from.x, from.y, colour, move.to.x, move.to.y, move.empty ? nowhere : packed(move.to.colour)};
        }
        if (slot.toColour == nowhere) return {true, from};
        return {false, {slot.toX, slot.toY, {slot.toColour & 255, (slot.toColour >> 8) & 255, slot.toColour >> 16}}};
    }

private:
    static constexpr int slotBits = 14;
    static constexpr std::size_t slotCount = std::size_t{1} << slotBits;
    static constexpr int nowhere = -1;

    struct Slot {
        int x = -1;  // no position: the slot is free
        int y = 0;
        int colour = 0;
        int toX = 0;
        int toY = 0;
        int toColour = 0;
    };

    static int packed(const Colour& colour) { return colour.blue | colour.green << 8 | colour.red << 16; }

    static std::size_t slotOf(int x, int y, int colour) {
        const auto hash = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u ^
                          static_cast<std::uint32_t>(colour) * 0xC2B2AE3Du;
        return (hash ^ hash >> 15) & (slotCount - 1);
    }

    std::vector<Slot> slots_;
};

// Moves a pixel's window up to maxShifts times; the colour where it ends is
// the pixel's new colour.
template <class Search>
Colour shiftPixel(const Search& search, RecentMoves& moves, cv::Size size, int x, int y, Colour colour,
                  float spatialRadius) {
    WindowState state{x, y, colour};
    for (int shift = 0; shift < maxShifts; ++shift) {
        const WindowMove move = moves.move(search, size, state, spatialRadius);
        if (move.empty) break;
        const WindowState& to = move.to;
        const bool settled =
            (to.x == state.x && to.y == state.y) ||
            std::abs(to.x - state.x) + std::abs(to.y - state.y) + squaredDistance(to.colour, state.colour) <=
                settledMove;
        state = to;
        if (settled) break;
    }
    return state.colour;
}

// Shifts the pixels of a level that `recompute` marks (all of them when it is
// empty) and writes their colours into `filtered`. The rows go in bands, each
// with moves of its own to remember.
template <class Search>
void shiftPixels(const Search& search, const cv::Mat& source, const cv::Mat& recompute, float spatialRadius,
                 cv::Mat& filtered, WorkProgress* progress) {
    const double bands = std::ceil(source.rows / static_cast<double>(bandRows));
    cv::parallel_for_(
        cv::Range(0, source.rows),
        [&](const cv::Range& rows) {
            RecentMoves moves;
            for (int y = rows.start; y < rows.end; ++y) {
                if (workCancelled(progress)) return;
                const uchar* pixel = source.ptr(y);
                const uchar* marks = recompute.empty() ? nullptr : recompute.ptr(y);
                uchar* out = filtered.ptr(y);
                for (int x = 0; x < source.cols; ++x, pixel += 3, out += 3) {
                    if (marks != nullptr && marks[x] == 0) continue;
                    const Colour colour =
                        shiftPixel(search, moves, source.size(), x, y, colourAt(pixel), spatialRadius);
                    out[0] = static_cast<uchar>(colour.blue);
                    out[1] = static_cast<uchar>(colour.green);
                    out[2] = static_cast<uchar>(colour.red);
                }
                advanceWork(progress, 1);
            }
        },
        bands);
}

// Shifts a level's pixels with the search that takes least: either gives
// the same sums. Narrow windows go row by row; for wider ones the costs of
// the first windows of a grid of pixels decide.
void shiftLevel(const cv::Mat& source, const cv::Mat& recompute, float spatialRadius, int squaredColourRadius,
                cv::Mat& filtered, WorkProgress* progress) {
    // The width is the window's but for the rounding of its edges.
    if (2 * cvRound(spatialRadius) + 1 > WindowRows::widest) {
        WindowBlocks blocks(source, squaredColourRadius);
        // The groups, which take several times as long to find as the boxes,
        // are found only if the blocks are chosen; for the choice those of
        // one sample window in eight are found on the spot.
        constexpr int grid = 8;
        WindowBlocks::Work work;
        double rowsCost = 0.0;
        for (int i = 0; i < grid * grid; ++i) {
            const int x = (2 * (i % grid) + 1) * source.cols / (2 * grid);
            const int y = (2 * (i / grid) + 1) * source.rows / (2 * grid);
            const cv::Rect window = windowAt(x, y, source.size(), spatialRadius);
            blocks.addWork(window, colourAt(source.ptr(y) + 3 * x), i % grid == i / grid ? &source : nullptr, work);
            rowsCost += WindowRows::cost(window);
        }
        if (work.cost() <= rowsCost) {
            blocks.addGroups(source);
            shiftPixels(blocks, source, recompute, spatialRadius, filtered, progress);
            return;
        }
    }
    shiftPixels(WindowRows(source, squaredColourRadius), source, recompute, spatialRadius, filtered, progress);
}

// The pixels of the finer level near a colour edge of the coarser level's
// result: only they are shifted again, the others keep the upsampled colour.
// An inner coarse pixel that differs from one of its eight neighbours by at
// least edgeThreshold marks the fine pixel (2x - 1, 2y + 1), one column left
// and one row below its own place, as cv::pyrMeanShiftFiltering does; the
// marks then spread to their eight neighbours.
cv::Mat pixelsNearEdges(const cv::Mat& coarse, cv::Size fineSize, int edgeThreshold) {
    cv::Mat marks(fineSize, CV_8UC1, cv::Scalar(0));
    cv::parallel_for_(cv::Range(1, std::max(coarse.rows - 1, 1)), [&](const cv::Range& coarseRows) {
        for (int y = coarseRows.start; y < coarseRows.end; ++y) {
            const uchar* rows[] = {coarse.ptr(y - 1), coarse.ptr(y), coarse.ptr(y + 1)};
            uchar* mark = marks.ptr(2 * y + 1);
            for (int x = 1; x + 1 < coarse.cols; ++x) {
                const Colour centre = colourAt(rows[1] + 3 * x);
                bool nearEdge = false;
                for (const uchar* row : rows) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        nearEdge |= squaredDistance(centre, colourAt(row + 3 * (x + dx))) >= edgeThreshold;
                    }
                }
                mark[2 * x - 1] = nearEdge;
            }
        }
    });
    cv::dilate(marks, marks, cv::Mat());
    return marks;
}

}  // namespace

cv::Mat pyramidMeanShift(const cv::Mat& image, const MeanShiftParameters& parameters, WorkProgress* progress) {
    if (image.empty()) return {};
    CV_Assert(image.type() == CV_8UC3);
    CV_Assert(!std::isnan(parameters.spatialRadius) && !std::isnan(parameters.colourRadius));
    if (!acceptsMeanShiftLevels(parameters.levels)) {
        CV_Error(cv::Error::StsOutOfRange, "The number of pyramid levels is outside 0 to 8");
    }

    std::vector<cv::Mat> sources{image};
    for (int level = 1; level <= parameters.levels; ++level) {
        const cv::Mat& finer = sources.back();
        cv::Mat coarser;
        cv::pyrDown(finer, coarser, cv::Size((finer.cols + 1) / 2, (finer.rows + 1) / 2));
        sources.push_back(coarser);
    }

    const int squaredColourRadius = cvRound(std::min(parameters.colourRadius * parameters.colourRadius,
                                                     static_cast<double>(largestSquaredColourDistance + 1)));
    const int edgeThreshold = std::max(squaredColourRadius, smallestSquaredEdge);
    long rows = 0;
    for (const cv::Mat& source : sources) rows += source.rows;
    expectWork(progress, rows);
    cv::Mat filtered;
    for (int level = parameters.levels; level >= 0; --level) {
        const cv::Mat& source = sources[level];
        const float spatialRadius = std::max(static_cast<float>(parameters.spatialRadius / (1 << level)), 1.0f);
        cv::Mat result;
        cv::Mat recompute;
        if (level == parameters.levels) {
            result.create(source.size(), CV_8UC3);
        } else {
            cv::pyrUp(filtered, result, source.size());
            recompute = pixelsNearEdges(filtered, source.size(), edgeThreshold);
        }
        // A wide colour radius leaves the coarser levels without edges, and
        // then the finer ones have nothing to shift.
        if (recompute.empty() || cv::countNonZero(recompute) > 0) {
            shiftLevel(source, recompute, spatialRadius, squaredColourRadius, result, progress);
        } else {
            advanceWork(progress, source.rows);
        }
        if (workCancelled(progress)) return {};
        filtered = result;
    }
    return filtered;
}

}  // namespace wb
