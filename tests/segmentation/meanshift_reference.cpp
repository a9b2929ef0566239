#include "tests/segmentation/meanshift_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace wb::test {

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
// A window is summed in stripes at most this wide, so that the 16-bit lane
// sums of one stripe row cannot overflow: at most 64 * 255 of a colour, less
// than 64 * 64 * lanes / 2 of the positions.
constexpr int widestStripe = 64 * lanes;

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

// The running sums of one stripe row, one set per lane; x holds the offsets
// from the stripe's left edge.
struct RowLanes {
    cv::v_int16x8 blue = cv::v_setzero_s16();
    cv::v_int16x8 green = cv::v_setzero_s16();
    cv::v_int16x8 red = cv::v_setzero_s16();
    cv::v_int16x8 x = cv::v_setzero_s16();
    cv::v_int16x8 count = cv::v_setzero_s16();
};

// What every group of a window's rows compares with.
struct NearColour {
    NearColour(const Colour& centre, int squaredColourRadius)
        : blue(cv::v_setall_s16(static_cast<short>(centre.blue))),
          green(cv::v_setall_s16(static_cast<short>(centre.green))),
          red(cv::v_setall_s16(static_cast<short>(centre.red))),
          farFrom(cv::v_setall_s32(squaredColourRadius + 1)) {}

    cv::v_int16x8 blue;
    cv::v_int16x8 green;
    cv::v_int16x8 red;
    cv::v_int32x4 farFrom;  // the smallest squared distance that is not near
};

// Adds the pixels of one group of lanes whose colour is near; the group that
// reaches past the stripe's right edge keeps only the lanes inside it. The
// squared distances need 32 bits: each half of the group's lanes gets them as
// sums of products of pairs, blue with green and red with nothing.
template <bool lastOfRow>
CV_ALWAYS_INLINE void addGroup(const short* blue, const short* green, const short* red, const NearColour& near,
                               const cv::v_int16x8& offsets, const cv::v_int16x8& insideStripe, RowLanes& sums) {
    const cv::v_int16x8 b = cv::v_load(blue);
    const cv::v_int16x8 g = cv::v_load(green);
    const cv::v_int16x8 r = cv::v_load(red);
    cv::v_int16x8 blueGreenLow, blueGreenHigh, redLow, redHigh;
    cv::v_zip(b - near.blue, g - near.green, blueGreenLow, blueGreenHigh);
    cv::v_zip(r - near.red, cv::v_setzero_s16(), redLow, redHigh);
    const cv::v_int32x4 low = cv::v_dotprod(blueGreenLow, blueGreenLow) + cv::v_dotprod(redLow, redLow);
    const cv::v_int32x4 high = cv::v_dotprod(blueGreenHigh, blueGreenHigh) + cv::v_dotprod(redHigh, redHigh);
    // Lanes where the comparison holds are all ones, -1.
    cv::v_int16x8 isNear = cv::v_pack(near.farFrom > low, near.farFrom > high);
    if constexpr (lastOfRow) isNear = isNear & insideStripe;
    sums.blue += b & isNear;
    sums.green += g & isNear;
    sums.red += r & isNear;
    sums.x += offsets & isNear;
    sums.count -= isNear;
}

// The sums of a stripe no wider than widestStripe, its positions taken from
// the image's corner.
WindowSums sumStripe(const ColourPlanes& planes, const cv::Rect& stripe, const NearColour& near) {
    const cv::v_int16x8 firstOffsets(0, 1, 2, 3, 4, 5, 6, 7);
    const cv::v_int16x8 groupStep = cv::v_setall_s16(static_cast<short>(lanes));
    const int groupsBeforeLast = (stripe.width - 1) / lanes;
    const cv::v_int16x8 lastOffsets = firstOffsets + cv::v_setall_s16(static_cast<short>(groupsBeforeLast * lanes));
    const cv::v_int16x8 insideStripe = cv::v_setall_s16(static_cast<short>(stripe.width)) > lastOffsets;
    const cv::v_int16x8 one = cv::v_setall_s16(1);

    cv::v_int32x4 blue = cv::v_setzero_s32();
    cv::v_int32x4 green = cv::v_setzero_s32();
    cv::v_int32x4 red = cv::v_setzero_s32();
    cv::v_int32x4 x = cv::v_setzero_s32();
    cv::v_int32x4 y = cv::v_setzero_s32();
    cv::v_int32x4 count = cv::v_setzero_s32();
    for (int row = 0; row < stripe.height; ++row) {
        const short* b = planes.blue(stripe.y + row) + stripe.x;
        const short* g = planes.green(stripe.y + row) + stripe.x;
        const short* r = planes.red(stripe.y + row) + stripe.x;
        RowLanes sums;
        cv::v_int16x8 offsets = firstOffsets;
        for (int group = 0; group < groupsBeforeLast; ++group, b += lanes, g += lanes, r += lanes) {
            addGroup<false>(b, g, r, near, offsets, insideStripe, sums);
            offsets += groupStep;
        }
        addGroup<true>(b, g, r, near, lastOffsets, insideStripe, sums);
        // Pairs of lanes into 32 bits, where a whole window fits.
        blue += cv::v_dotprod(sums.blue, one);
        green += cv::v_dotprod(sums.green, one);
        red += cv::v_dotprod(sums.red, one);
        x += cv::v_dotprod(sums.x, one);
        const cv::v_int32x4 rowCount = cv::v_dotprod(sums.count, one);
        y += rowCount * cv::v_setall_s32(row);
        count += rowCount;
    }
    WindowSums sums{cv::v_reduce_sum(blue), cv::v_reduce_sum(green), cv::v_reduce_sum(red),
                    cv::v_reduce_sum(x),    cv::v_reduce_sum(y),     cv::v_reduce_sum(count)};
    sums.x += stripe.x * sums.count;
    sums.y += stripe.y * sums.count;
    return sums;
}

WindowSums sumNearColours(const ColourPlanes& planes, const cv::Rect& window, const Colour& centre,
                          int squaredColourRadius) {
    const NearColour near(centre, squaredColourRadius);
    WindowSums sums;
    for (int left = window.x; left < window.x + window.width; left += widestStripe) {
        const int width = std::min(widestStripe, window.x + window.width - left);
        const WindowSums stripe = sumStripe(planes, cv::Rect(left, window.y, width, window.height), near);
        sums.blue += stripe.blue;
        sums.green += stripe.green;
        sums.red += stripe.red;
        sums.x += stripe.x;
        sums.y += stripe.y;
        sums.count += stripe.count;
    }
    return sums;
}

// Moves a pixel's window, up to maxShifts times, to the mean position and
// colour of the pixels in it whose colour is near the window's current
// colour; the colour where it ends is the pixel's new colour. The rounding is
// the library's: positions of the window's edges from the float radius, means
// by a reciprocal, both to the nearest integer, halves to even.
Colour shiftPixel(const ColourPlanes& planes, cv::Size size, int x, int y, Colour colour, float spatialRadius,
                  int squaredColourRadius) {
    for (int shift = 0; shift < maxShifts; ++shift) {
        const int left = std::max(cvRound(static_cast<float>(x) - spatialRadius), 0);
        const int top = std::max(cvRound(static_cast<float>(y) - spatialRadius), 0);
        const int right = std::min(cvRound(static_cast<float>(x) + spatialRadius), size.width - 1);
        const int bottom = std::min(cvRound(static_cast<float>(y) + spatialRadius), size.height - 1);
        const WindowSums sums = sumNearColours(planes, cv::Rect(left, top, right - left + 1, bottom - top + 1), colour,
                                               squaredColourRadius);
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
                 cv::Mat& filtered) {
    const ColourPlanes planes(source);
    cv::parallel_for_(cv::Range(0, source.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const uchar* pixel = source.ptr(y);
            const uchar* marks = recompute.empty() ? nullptr : recompute.ptr(y);
            uchar* out = filtered.ptr(y);
            for (int x = 0; x < source.cols; ++x, pixel += 3, out += 3) {
                if (marks != nullptr && marks[x] == 0) continue;
                const Colour colour =
                    shiftPixel(planes, source.size(), x, y, colourAt(pixel), spatialRadius, squaredColourRadius);
                out[0] = static_cast<uchar>(colour.blue);
                out[1] = static_cast<uchar>(colour.green);
                out[2] = static_cast<uchar>(colour.red);
            }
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

cv::Mat previousPyramidMeanShift(const cv::Mat& image, const MeanShiftParameters& parameters) {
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
            shiftPixels(source, recompute, spatialRadius, squaredColourRadius, result);
        }
        filtered = result;
    }
    return filtered;
}

}  // namespace wb::test
