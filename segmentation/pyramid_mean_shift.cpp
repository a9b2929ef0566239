#include "segmentation/pyramid_mean_shift.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace wb {

namespace {

constexpr int maxShifts = 5;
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

// A window is searched block by block, each block known by the box of its
// colours (the least and the most of each channel): a block whose box lies
// farther than the colour radius from the window's colour is skipped, one whose
// box lies within it all adds its sums from summed-area tables at once, and
// only the pixels of the others are compared one by one.
constexpr int blockWidth = lanes;
constexpr int blockHeight = 8;
// Pixels compared one by one are summed in parts of a block row at most this
// wide, so that the 16-bit lane sums of a part cannot overflow: at most 128
// pixels fall to a lane, 128 * 255 of a colour.
constexpr int widestPart = 128 / blockHeight * lanes;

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

// A level's source one channel after another, in 16 bits, the width of the
// lanes the window sums run in. Each row has spare columns after its last
// pixel, so that a window row is read a whole group of lanes at a time even
// where it ends at the image's right border.
class ColourPlanes {
public:
    explicit ColourPlanes(const cv::Mat& image)
        : height_(image.rows), values_(3 * image.rows, image.cols + lanes - 1, CV_16S, cv::Scalar(0)) {
        cv::Mat channels[3];
        cv::split(image, channels);
        for (int c = 0; c < 3; ++c) {
            channels[c].convertTo(values_(cv::Rect(0, c * height_, image.cols, height_)), CV_16S);
        }
    }

    const short* blue(int y) const { return values_.ptr<short>(y); }
    const short* green(int y) const { return values_.ptr<short>(height_ + y); }
    const short* red(int y) const { return values_.ptr<short>(2 * height_ + y); }

private:
    int height_;
    cv::Mat values_;
};

// The least and the most of each channel in one block.
struct ColourBox {
    uchar low[3];
    uchar high[3];
};

enum class Nearness { none, some, all };

// Whether none, some or all of a box's colours may lie within the colour
// radius of the centre: the box's nearest and farthest corners tell.
inline Nearness nearness(const ColourBox& box, const Colour& centre, int squaredColourRadius) {
    const int colour[] = {centre.blue, centre.green, centre.red};
    int nearest = 0;
    int farthest = 0;
    for (int c = 0; c < 3; ++c) {
        const int belowLow = box.low[c] - colour[c];
        const int aboveHigh = colour[c] - box.high[c];
        nearest += squared(std::max({belowLow, aboveHigh, 0}));
        farthest += squared(std::max(-belowLow, -aboveHigh));
    }
    if (nearest > squaredColourRadius) return Nearness::none;
    return farthest <= squaredColourRadius ? Nearness::all : Nearness::some;
}

// Colour and position sums of the pixels of a window whose colour is near
// the colour of its centre, and their count.
struct WindowSums {
    int blue = 0;
    int green = 0;
    int red = 0;
    int x = 0;
    int y = 0;
    int count = 0;
};

// The running sums of one part of a block row, one set per lane; x and y
// hold the offsets from the part's corner.
struct PartLanes {
    cv::v_int16x8 blue = cv::v_setzero_s16();
    cv::v_int16x8 green = cv::v_setzero_s16();
    cv::v_int16x8 red = cv::v_setzero_s16();
    cv::v_int16x8 x = cv::v_setzero_s16();
    cv::v_int16x8 y = cv::v_setzero_s16();
    cv::v_int16x8 count = cv::v_setzero_s16();
};

// The sums of all parts of a window compared one by one, in 32-bit lanes;
// their positions from the image's corner stand in WindowSums.
struct WindowLanes {
    cv::v_int32x4 blue = cv::v_setzero_s32();
    cv::v_int32x4 green = cv::v_setzero_s32();
    cv::v_int32x4 red = cv::v_setzero_s32();
    cv::v_int32x4 x = cv::v_setzero_s32();
    cv::v_int32x4 y = cv::v_setzero_s32();
    cv::v_int32x4 count = cv::v_setzero_s32();
};

// The colour test of a group of lanes with 16-bit squared distances, each
// sum saturating at the largest 16-bit value: exact while the squared radius
// lies below it, and twice as many lanes a step as in 32 bits.
class NearInSixteenBits {
public:
    static constexpr int widestSquaredRadius = 65534;

    NearInSixteenBits(const Colour& centre, int squaredColourRadius)
        : blue_(cv::v_setall_s16(static_cast<short>(centre.blue))),
          green_(cv::v_setall_s16(static_cast<short>(centre.green))),
          red_(cv::v_setall_s16(static_cast<short>(centre.red))),
          farFrom_(cv::v_setall_u16(static_cast<ushort>(squaredColourRadius + 1))) {}

    // All ones in the lanes whose colour is near.
    CV_ALWAYS_INLINE cv::v_int16x8 operator()(const cv::v_int16x8& b, const cv::v_int16x8& g,
                                              const cv::v_int16x8& r) const {
        const cv::v_int16x8 db = b - blue_;
        const cv::v_int16x8 dg = g - green_;
        const cv::v_int16x8 dr = r - red_;
        const cv::v_uint16x8 distance = cv::v_reinterpret_as_u16(cv::v_mul_wrap(db, db)) +
                                        cv::v_reinterpret_as_u16(cv::v_mul_wrap(dg, dg)) +
                                        cv::v_reinterpret_as_u16(cv::v_mul_wrap(dr, dr));
        return cv::v_reinterpret_as_s16(distance < farFrom_);
    }

private:
    cv::v_int16x8 blue_;
    cv::v_int16x8 green_;
    cv::v_int16x8 red_;
    cv::v_uint16x8 farFrom_;  // the smallest squared distance that is not near
};

// The colour test with 32-bit squared distances, for the widest radii: each
// half of the group's lanes gets them as sums of products of pairs, blue with
// green and red with nothing.
class NearInThirtyTwoBits {
public:
    NearInThirtyTwoBits(const Colour& centre, int squaredColourRadius)
        : blue_(cv::v_setall_s16(static_cast<short>(centre.blue))),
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

private:
    cv::v_int16x8 blue_;
    cv::v_int16x8 green_;
    cv::v_int16x8 red_;
    cv::v_int32x4 farFrom_;
};

// Adds the pixels of one group of lanes whose colour is near; the group that
// reaches past the part's right edge keeps only the lanes inside it.
template <bool lastOfRow, class Near>
CV_ALWAYS_INLINE void addGroup(const short* blue, const short* green, const short* red, const Near& near,
                               const cv::v_int16x8& offsets, const cv::v_int16x8& row, const cv::v_int16x8& insidePart,
                               PartLanes& sums) {
    const cv::v_int16x8 b = cv::v_load(blue);
    const cv::v_int16x8 g = cv::v_load(green);
    const cv::v_int16x8 r = cv::v_load(red);
    cv::v_int16x8 isNear = near(b, g, r);
    if constexpr (lastOfRow) isNear = isNear & insidePart;
    sums.blue += b & isNear;
    sums.green += g & isNear;
    sums.red += r & isNear;
    sums.x += offsets & isNear;
    sums.y += row & isNear;
    sums.count -= isNear;
}

// Compares every pixel of a part of a block row, no wider than widestPart.
template <class Near>
void addSomeNear(const ColourPlanes& planes, const cv::Rect& part, const Near& near, WindowLanes& lanesSums,
                 WindowSums& sums) {
    const cv::v_int16x8 firstOffsets(0, 1, 2, 3, 4, 5, 6, 7);
    const cv::v_int16x8 groupStep = cv::v_setall_s16(static_cast<short>(lanes));
    const int groupsBeforeLast = (part.width - 1) / lanes;
    const cv::v_int16x8 lastOffsets = firstOffsets + cv::v_setall_s16(static_cast<short>(groupsBeforeLast * lanes));
    const cv::v_int16x8 insidePart = cv::v_setall_s16(static_cast<short>(part.width)) > lastOffsets;

    PartLanes partSums;
    for (int row = 0; row < part.height; ++row) {
        const short* b = planes.blue(part.y + row) + part.x;
        const short* g = planes.green(part.y + row) + part.x;
        const short* r = planes.red(part.y + row) + part.x;
        const cv::v_int16x8 rowOffset = cv::v_setall_s16(static_cast<short>(row));
        cv::v_int16x8 offsets = firstOffsets;
        for (int group = 0; group < groupsBeforeLast; ++group, b += lanes, g += lanes, r += lanes) {
            addGroup<false>(b, g, r, near, offsets, rowOffset, insidePart, partSums);
            offsets += groupStep;
        }
        addGroup<true>(b, g, r, near, lastOffsets, rowOffset, insidePart, partSums);
    }
    // Pairs of lanes into 32 bits, where a whole window fits.
    const cv::v_int16x8 one = cv::v_setall_s16(1);
    const cv::v_int32x4 count = cv::v_dotprod(partSums.count, one);
    lanesSums.blue += cv::v_dotprod(partSums.blue, one);
    lanesSums.green += cv::v_dotprod(partSums.green, one);
    lanesSums.red += cv::v_dotprod(partSums.red, one);
    lanesSums.x += cv::v_dotprod(partSums.x, one);
    lanesSums.y += cv::v_dotprod(partSums.y, one);
    lanesSums.count += count;
    const int counted = cv::v_reduce_sum(count);
    sums.x += part.x * counted;
    sums.y += part.y * counted;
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

// The colour boxes of a level's blocks, the blocks at the right and bottom
// borders over the pixels they hold.
cv::Mat colourBoxes(const cv::Mat& image) {
    const int rows = (image.rows + blockHeight - 1) / blockHeight;
    const int columns = (image.cols + blockWidth - 1) / blockWidth;
    cv::Mat boxes(rows, columns * static_cast<int>(sizeof(ColourBox)), CV_8UC1);
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& blockRows) {
        for (int blockRow = blockRows.start; blockRow < blockRows.end; ++blockRow) {
            auto* box = reinterpret_cast<ColourBox*>(boxes.ptr(blockRow));
            std::fill(box, box + columns, ColourBox{{255, 255, 255}, {0, 0, 0}});
            const int bottom = std::min(image.rows, (blockRow + 1) * blockHeight);
            for (int y = blockRow * blockHeight; y < bottom; ++y) {
                const uchar* pixel = image.ptr(y);
                for (int x = 0; x < image.cols; ++x, pixel += 3) {
                    ColourBox& b = box[x / blockWidth];
                    for (int c = 0; c < 3; ++c) {
                        b.low[c] = std::min(b.low[c], pixel[c]);
                        b.high[c] = std::max(b.high[c], pixel[c]);
                    }
                }
            }
        }
    });
    return boxes;
}

// What a level's windows are searched in: its colours in planes, in
// summed-area tables and as the boxes of its blocks.
class NearColourSearch {
public:
    NearColourSearch(const cv::Mat& image, int squaredColourRadius)
        : planes_(image), boxes_(colourBoxes(image)), squaredColourRadius_(squaredColourRadius) {
        cv::integral(image, colourSums_, CV_32S);
    }

    // The sums of the pixels of the window whose colour is near the centre.
    WindowSums sum(const cv::Rect& window, const Colour& centre) const {
        if (squaredColourRadius_ <= NearInSixteenBits::widestSquaredRadius) {
            return sumWith(window, centre, NearInSixteenBits(centre, squaredColourRadius_));
        }
        return sumWith(window, centre, NearInThirtyTwoBits(centre, squaredColourRadius_));
    }

private:
    // Runs of neighbouring blocks of one nearness are taken together, clipped
    // to the window.
    template <class Near>
    WindowSums sumWith(const cv::Rect& window, const Colour& centre, const Near& near) const {
        WindowSums sums;
        WindowLanes lanesSums;
        const int right = window.x + window.width;
        const int bottom = window.y + window.height;
        const int firstColumn = window.x / blockWidth;
        const int endColumn = (right - 1) / blockWidth + 1;
        for (int blockRow = window.y / blockHeight; blockRow * blockHeight < bottom; ++blockRow) {
            const int top = std::max(window.y, blockRow * blockHeight);
            const int height = std::min(bottom, (blockRow + 1) * blockHeight) - top;
            const auto* boxes = reinterpret_cast<const ColourBox*>(boxes_.ptr(blockRow));
            const auto addRun = [&](Nearness kind, int fromColumn, int toColumn) {
                const int left = std::max(window.x, fromColumn * blockWidth);
                const int end = std::min(right, toColumn * blockWidth);
                if (kind == Nearness::all) {
                    addAllNear(colourSums_, cv::Rect(left, top, end - left, height), sums);
                } else if (kind == Nearness::some) {
                    for (int x = left; x < end; x += widestPart) {
                        const cv::Rect part(x, top, std::min(widestPart, end - x), height);
                        addSomeNear(planes_, part, near, lanesSums, sums);
                    }
                }
            };
            int runStart = firstColumn;
            Nearness runKind = nearness(boxes[firstColumn], centre, squaredColourRadius_);
            for (int column = firstColumn + 1; column < endColumn; ++column) {
                const Nearness kind = nearness(boxes[column], centre, squaredColourRadius_);
                if (kind == runKind) continue;
                addRun(runKind, runStart, column);
                runStart = column;
                runKind = kind;
            }
            addRun(runKind, runStart, endColumn);
        }
        sums.blue += cv::v_reduce_sum(lanesSums.blue);
        sums.green += cv::v_reduce_sum(lanesSums.green);
        sums.red += cv::v_reduce_sum(lanesSums.red);
        sums.x += cv::v_reduce_sum(lanesSums.x);
        sums.y += cv::v_reduce_sum(lanesSums.y);
        sums.count += cv::v_reduce_sum(lanesSums.count);
        return sums;
    }

    ColourPlanes planes_;
    cv::Mat colourSums_;
    cv::Mat boxes_;
    int squaredColourRadius_;
};

// Moves a pixel's window, up to maxShifts times, to the mean position and
// colour of the pixels in it whose colour is near the window's current
// colour; the colour where it ends is the pixel's new colour. The rounding is
// the library's: positions of the window's edges from the float radius, means
// by a reciprocal, both to the nearest integer, halves to even.
Colour shiftPixel(const NearColourSearch& search, cv::Size size, int x, int y, Colour colour, float spatialRadius) {
    for (int shift = 0; shift < maxShifts; ++shift) {
        const int left = std::max(cvRound(static_cast<float>(x) - spatialRadius), 0);
        const int top = std::max(cvRound(static_cast<float>(y) - spatialRadius), 0);
        const int right = std::min(cvRound(static_cast<float>(x) + spatialRadius), size.width - 1);
        const int bottom = std::min(cvRound(static_cast<float>(y) + spatialRadius), size.height - 1);
        const WindowSums sums = search.sum(cv::Rect(left, top, right - left + 1, bottom - top + 1), colour);
        if (sums.count == 0) break;

        const double reciprocal = 1.0 / sums.count;
        const int meanX = cvRound(sums.x * reciprocal);
        const int meanY = cvRound(sums.y * reciprocal);
        const Colour mean{cvRound(sums.blue * reciprocal), cvRound(sums.green * reciprocal),
                          cvRound(sums.red * reciprocal)};
        const bool settled = (meanX == x && meanY == y) ||
                             std::abs(meanX - x) + std::abs(meanY - y) + squaredDistance(mean, colour) <= settledMove;
        x = meanX;
        y = meanY;
        colour = mean;
        if (settled) break;
    }
    return colour;
}

// Shifts the pixels of a level that `recompute` marks (all of them when it is
// empty) and writes their colours into `filtered`.
void shiftPixels(const cv::Mat& source, const cv::Mat& recompute, float spatialRadius, int squaredColourRadius,
                 cv::Mat& filtered, WorkProgress* progress) {
    const NearColourSearch search(source, squaredColourRadius);
    cv::parallel_for_(cv::Range(0, source.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            if (workCancelled(progress)) return;
            const uchar* pixel = source.ptr(y);
            const uchar* marks = recompute.empty() ? nullptr : recompute.ptr(y);
            uchar* out = filtered.ptr(y);
            for (int x = 0; x < source.cols; ++x, pixel += 3, out += 3) {
                if (marks != nullptr && marks[x] == 0) continue;
                const Colour colour = shiftPixel(search, source.size(), x, y, colourAt(pixel), spatialRadius);
                out[0] = static_cast<uchar>(colour.blue);
                out[1] = static_cast<uchar>(colour.green);
                out[2] = static_cast<uchar>(colour.red);
            }
            advanceWork(progress, 1);
        }
    });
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
            shiftPixels(source, recompute, spatialRadius, squaredColourRadius, result, progress);
        } else {
            advanceWork(progress, source.rows);
        }
        if (workCancelled(progress)) return {};
        filtered = result;
    }
    return filtered;
}

}  // namespace wb
