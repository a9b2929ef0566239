#pragma once

#include <cstddef>

// The search of a mean-shift window row by row, written once over a type of
// 16-bit lanes: the baseline's and AVX2's, which is compiled apart with AVX2
// on. Hence no header of inline functions here, not even the standard
// library's: a function compiled for AVX2 could then stand in for the
// baseline's copy of it.

namespace wb {

// Colour and position sums of the pixels of a window whose colour is near
// the colour of its centre, and their count. Without initialisers, so that
// no constructor is compiled for AVX2: all zero once value-initialised.
struct WindowSums {
    int blue;
    int green;
    int red;
    int x;
    int y;
    int count;
};

// A level's colours one 16-bit plane a channel, row after row; each row has
// spare columns after its last pixel for a group of lanes that reaches past
// it, at least 15.
struct RowPlanes {
    const short* blue;
    const short* green;
    const short* red;
    std::ptrdiff_t rowStep;  // in values
};

// A window's rectangle, and the colour and squared colour radius that tell
// which of its pixels are near. The radius is at most 65534, the width at
// most 128 groups of lanes.
struct RowsWindow {
    int x;
    int y;
    int width;
    int height;
    short blue;
    short green;
    short red;
    unsigned short squaredColourRadius;
};

// The same sums in 16-bit lanes over a few rows at a time, so that at most
// 128 pixels fall to a lane (128 * 255 of a colour) and at most 128 steps of
// a group of lanes are taken. The positions are not summed pixel by pixel:
// after each step the lanes' counts are added to a sum of steps, and after
// each row to a sum of rows, each at most 128 * 128; a pixel counted at step
// s of T, in row r of R, then adds T - s and R - r, from which its row's and
// its group's offsets follow.
//
// Lanes gives a Vector of Lanes::count 16-bit lanes and the operations on it
// by name: wrapping sums, differences and products; saturating sums of
// unsigned lanes; masks of all ones where one unsigned lane is at most
// another or one signed lane is greater than another; the total of signed
// lanes.
template <class Lanes>
WindowSums sumNearOfRows(const RowPlanes& planes, const RowsWindow& window) {
    using Vector = typename Lanes::Vector;
    constexpr int lanes = Lanes::count;
    const Vector centreBlue = Lanes::all(window.blue);
    const Vector centreGreen = Lanes::all(window.green);
    const Vector centreRed = Lanes::all(window.red);
    const Vector radius = Lanes::all(static_cast<short>(window.squaredColourRadius));
    const Vector laneOffsets = Lanes::laneOffsets();
    const int groups = (window.width - 1) / lanes + 1;
    const int rowsTogether = groups < 128 ? 128 / groups : 1;
    const Vector insideLast =
        Lanes::greater(Lanes::all(static_cast<short>(window.width - (groups - 1) * lanes)), laneOffsets);
    WindowSums sums{};
    const int bottom = window.y + window.height;
    for (int top = window.y; top < bottom; top += rowsTogether) {
        const int rows = bottom - top < rowsTogether ? bottom - top : rowsTogether;
        Vector blueSum = Lanes::zero();
        Vector greenSum = Lanes::zero();
        Vector redSum = Lanes::zero();
        Vector count = Lanes::zero();
        Vector stepSum = Lanes::zero();
        Vector rowSum = Lanes::zero();
        for (int y = top; y < top + rows; ++y) {
            const std::ptrdiff_t row = y * planes.rowStep + window.x;
            const short* b = planes.blue + row;
            const short* g = planes.green + row;
            const short* r = planes.red + row;
            for (int group = 0; group < groups; ++group) {
                const Vector blue = Lanes::load(b + group * lanes);
                const Vector green = Lanes::load(g + group * lanes);
                const Vector red = Lanes::load(r + group * lanes);
                const Vector db = Lanes::subtract(blue, centreBlue);
                const Vector dg = Lanes::subtract(green, centreGreen);
                const Vector dr = Lanes::subtract(red, centreRed);
                // Squares of at most 255 fit unsigned 16 bits; their sum
                // saturates above any radius taken in 16 bits.
                const Vector distance = Lanes::addSaturated(
                    Lanes::addSaturated(Lanes::multiply(db, db), Lanes::multiply(dg, dg)), Lanes::multiply(dr, dr));
                Vector isNear = Lanes::atMost(distance, radius);
                if (group == groups - 1) isNear = Lanes::bitAnd(isNear, insideLast);
                blueSum = Lanes::add(blueSum, Lanes::bitAnd(blue, isNear));
                greenSum = Lanes::add(greenSum, Lanes::bitAnd(green, isNear));
                redSum = Lanes::add(redSum, Lanes::bitAnd(red, isNear));
                count = Lanes::subtract(count, isNear);
                stepSum = Lanes::add(stepSum, count);
            }
            rowSum = Lanes::add(rowSum, count);
        }
        const int counted = Lanes::total(count);
        const int steps = rows * groups;
        // Of the pixels counted, the sums of their rows and their groups
        // from the first.
        const int rowOffsets = rows * counted - Lanes::total(rowSum);
        const int groupOffsets = steps * counted - Lanes::total(stepSum) - groups * rowOffsets;
        sums.blue += Lanes::total(blueSum);
        sums.green += Lanes::total(greenSum);
        sums.red += Lanes::total(redSum);
        sums.count += counted;
        sums.x += window.x * counted + Lanes::total(Lanes::multiply(count, laneOffsets)) + lanes * groupOffsets;
        sums.y += top * counted + rowOffsets;
    }
    return sums;
}

#if defined(__x86_64__)
// The processor must have AVX2.
WindowSums sumNearOfRowsInAvx2(const RowPlanes& planes, const RowsWindow& window);
#endif

}  // namespace wb
