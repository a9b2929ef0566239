#include "filter/gaussian_passes.h"

#include <immintrin.h>

namespace wb::gaussian_passes {

namespace {

// The few operations the passes take, on whichever vectors this build has:
// the same instructions but for their width, save for widening bytes and
// storing them. The unpacking and packing of AVX2 both work within 128-bit
// halves, so that they undo each other's order; only the bytes stored need
// their halves put back in order.
#ifdef __AVX2__
#define WB_VECTOR(operation) _mm256_##operation
#define WB_WHOLE(operation) _mm256_##operation##_si256
#define WB_PASS(name) name##Avx2
using Vector = __m256i;
inline Vector widenedBytes(const std::uint8_t* bytes) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}
inline void storeBytes(std::uint8_t* at, Vector first, Vector second) {
    const Vector bytes = _mm256_packus_epi16(first, second);
    _mm256_storeu_si256(reinterpret_cast<Vector*>(at), _mm256_permute4x64_epi64(bytes, 0xD8));
}
#else
#define WB_VECTOR(operation) _mm_##operation
#define WB_WHOLE(operation) _mm_##operation##_si128
#define WB_PASS(name) name##Sse2
using Vector = __m128i;
inline Vector widenedBytes(const std::uint8_t* bytes) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)), _mm_setzero_si128());
}
inline void storeBytes(std::uint8_t* at, Vector first, Vector second) {
    _mm_storeu_si128(reinterpret_cast<Vector*>(at), _mm_packus_epi16(first, second));
}
#endif

struct Lanes {
    using V = Vector;
    static constexpr int count = static_cast<int>(sizeof(V) / sizeof(std::int16_t));
    static V widened(const std::uint8_t* bytes) { return widenedBytes(bytes); }
    static V loaded(const std::int16_t* at) { return WB_WHOLE(loadu)(reinterpret_cast<const V*>(at)); }
    static void stored(std::int16_t* at, V values) { WB_WHOLE(storeu)(reinterpret_cast<V*>(at), values); }
    static V everywhere16(int value) { return WB_VECTOR(set1_epi16)(static_cast<short>(value)); }
    static V everywhere32(int value) { return WB_VECTOR(set1_epi32)(value); }
    static V zero() { return WB_WHOLE(setzero)(); }
    static V add16(V a, V b) { return WB_VECTOR(add_epi16)(a, b); }
    static V times16(V a, V b) { return WB_VECTOR(mullo_epi16)(a, b); }
    static V either(V a, V b) { return WB_WHOLE(xor)(a, b); }
    static V add32(V a, V b) { return WB_VECTOR(add_epi32)(a, b); }
    static V pairProducts(V a, V b) { return WB_VECTOR(madd_epi16)(a, b); }
    static V lowPairs(V a, V b) { return WB_VECTOR(unpacklo_epi16)(a, b); }
    static V highPairs(V a, V b) { return WB_VECTOR(unpackhi_epi16)(a, b); }
    static V shifted16(V a) { return WB_VECTOR(srai_epi32)(a, 16); }
    static V packed32(V low, V high) { return WB_VECTOR(packs_epi32)(low, high); }
    static void storedBytes(std::uint8_t* at, V first, V second) { storeBytes(at, first, second); }
};

using V = Lanes::V;
constexpr int lanes = Lanes::count;

// The column pass four vectors at a time, so that each row's pointer and
// weight serve four vectors of sums.
constexpr int columnVectors = 4;

// One vector of the row pass's results: the sums of its values (low and
// high halves unpacked) with their weights, the centre's paired with the
// weights (centre, 0).
struct RowSums {
    V low;
    V high;
};

RowSums centreSums(V own, V centreWeight) {
    return {Lanes::pairProducts(Lanes::lowPairs(own, Lanes::zero()), centreWeight),
            Lanes::pairProducts(Lanes::highPairs(own, Lanes::zero()), centreWeight)};
}

void addSides(RowSums& sums, V left, V right, V weight) {
    sums.low = Lanes::add32(sums.low, Lanes::pairProducts(Lanes::lowPairs(left, right), weight));
    sums.high = Lanes::add32(sums.high, Lanes::pairProducts(Lanes::highPairs(left, right), weight));
}

// The results 0 to 255, whose signed packing is exact.
V rounded(const RowSums& sums) {
    const V bias = Lanes::everywhere32(rounding);
    return Lanes::packed32(Lanes::shifted16(Lanes::add32(sums.low, bias)),
                           Lanes::shifted16(Lanes::add32(sums.high, bias)));
}

}  // namespace

int WB_PASS(columnSums)(const std::uint8_t* centre, const std::uint8_t* const* above, const std::uint8_t* const* below,
                        const Sides& sides, int n, std::int16_t* sums) {
    const V centreWeight = Lanes::everywhere16(sides.centre);
    const V offset = Lanes::everywhere16(sumOffset);
    constexpr int step = lanes * columnVectors;
    int i = 0;
    for (; i + step <= n; i += step) {
        V sum[columnVectors];
        for (int v = 0; v < columnVectors; ++v)
            sum[v] = Lanes::times16(Lanes::widened(centre + i + lanes * v), centreWeight);
        for (int pair = 0; pair < sides.pairs; ++pair) {
            const V weight = Lanes::everywhere16(sides.weights[pair]);
            const std::uint8_t* up = above[pair] + i;
            const std::uint8_t* down = below[pair] + i;
            for (int v = 0; v < columnVectors; ++v) {
                const V both = Lanes::add16(Lanes::widened(up + lanes * v), Lanes::widened(down + lanes * v));
                sum[v] = Lanes::add16(sum[v], Lanes::times16(both, weight));
            }
        }
        for (int v = 0; v < columnVectors; ++v) Lanes::stored(sums + i + lanes * v, Lanes::either(sum[v], offset));
    }
    return i;
}

// 32 results at a time (two vectors of AVX2, four of SSE2: more AVX2 ones
// measured no faster), each side's weight and distance serving as many
// multiply-adds as there are vectors of 32-bit sums.
int WB_PASS(rowSums)(const std::int16_t* centre, const Sides& sides, int n, std::uint8_t* result) {
    constexpr int vectors = 32 / lanes;
    const V centreWeight = Lanes::everywhere32(sides.centre);
    int i = 0;
    for (; i + vectors * lanes <= n; i += vectors * lanes) {
        const std::int16_t* at = centre + i;
        RowSums sums[vectors];
        for (int v = 0; v < vectors; ++v) sums[v] = centreSums(Lanes::loaded(at + lanes * v), centreWeight);
        for (int pair = 0; pair < sides.pairs; ++pair) {
            const int apart = sides.apart[pair];
            const V weight = Lanes::everywhere32(sides.weightPairs[pair]);
            for (int v = 0; v < vectors; ++v) {
                addSides(sums[v], Lanes::loaded(at - apart + lanes * v), Lanes::loaded(at + apart + lanes * v), weight);
            }
        }
        for (int v = 0; v < vectors; v += 2) {
            Lanes::storedBytes(result + i + lanes * v, rounded(sums[v]), rounded(sums[v + 1]));
        }
    }
    return i;
}

}  // namespace wb::gaussian_passes
