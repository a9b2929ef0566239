// Compiled with AVX2 on; called only where the processor has it.
#include <immintrin.h>

#include "segmentation/meanshift_rows.h"

namespace wb {

namespace {

struct Avx2Lanes {
    using Vector = __m256i;
    static constexpr int count = 16;

    static Vector zero() { return _mm256_setzero_si256(); }
    static Vector all(short value) { return _mm256_set1_epi16(value); }
    static Vector laneOffsets() { return _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    static Vector load(const short* values) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)); }
    static Vector add(Vector a, Vector b) { return _mm256_add_epi16(a, b); }
    static Vector subtract(Vector a, Vector b) { return _mm256_sub_epi16(a, b); }
    static Vector multiply(Vector a, Vector b) { return _mm256_mullo_epi16(a, b); }
    static Vector addSaturated(Vector a, Vector b) { return _mm256_adds_epu16(a, b); }
    static Vector atMost(Vector a, Vector b) { return _mm256_cmpeq_epi16(_mm256_min_epu16(a, b), a); }
    static Vector greater(Vector a, Vector b) { return _mm256_cmpgt_epi16(a, b); }
    static Vector bitAnd(Vector a, Vector b) { return _mm256_and_si256(a, b); }

    // Pairs of lanes widened by shifts rather than multiplied by ones: a
    // constant of ones would be kept in a register the sums' loop needs.
    static int total(Vector values) {
        const __m256i pairs =
            _mm256_add_epi32(_mm256_srai_epi32(_mm256_slli_epi32(values, 16), 16), _mm256_srai_epi32(values, 16));
        const __m128i halves = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        const __m128i quarters = _mm_add_epi32(halves, _mm_unpackhi_epi64(halves, halves));
        return _mm_cvtsi128_si32(_mm_add_epi32(quarters, _mm_shuffle_epi32(quarters, 1)));
    }
};

}  // namespace

WindowSums sumNearOfRowsInAvx2(const RowPlanes& planes, const RowsWindow& window) {
    return sumNearOfRows<Avx2Lanes>(planes, window);
}

}  // namespace wb
