#pragma once

#include <cstdint>

// The Gaussian's two passes over a row in vectors, built twice: for AVX2 and
// for the SSE2 every x86-64 processor has. Each returns how far along the
// row it went, leaving the last few values to the caller's plain loop. The
// file that builds them includes nothing else: a function the compiler
// makes from a shared header there could take AVX2 instructions to the
// callers that run without it.
namespace wb::gaussian_passes {

// The kernel's weights beside its centre that are not zero, in pairs of
// pixels at each distance on either side.
struct Sides {
    int centre;
    int pairs;
    const std::int16_t* weights;
    const std::int32_t* weightPairs;  // each weight in both halves
    const int* apart;                 // each distance in a row's values
};

// Sums of weight x pixel down the columns of n bytes: the centre row and
// each pair's rows above and below; kept less 2^15 as signed values.
int columnSumsAvx2(const std::uint8_t* centre, const std::uint8_t* const* above, const std::uint8_t* const* below,
                   const Sides& sides, int n, std::int16_t* sums);
int columnSumsSse2(const std::uint8_t* centre, const std::uint8_t* const* above, const std::uint8_t* const* below,
                   const Sides& sides, int n, std::int16_t* sums);

// n results along the row from the column sums around each (centre[i]),
// rounded once.
int rowSumsAvx2(const std::int16_t* centre, const Sides& sides, int n, std::uint8_t* result);
int rowSumsSse2(const std::int16_t* centre, const Sides& sides, int n, std::uint8_t* result);

// The sums' offset and the row pass's rounding: the offset times the
// weights' 256, and a half.
inline constexpr int sumOffset = 1 << 15;
inline constexpr int rounding = (sumOffset << 8) + (1 << 15);

}  // namespace wb::gaussian_passes
