#include "filter/gaussian_smoothing.h"

#include <algorithm>

#include <immintrin.h>

#include <opencv2/core/softfloat.hpp>
#include <opencv2/core/utility.hpp>

namespace wb {

namespace {

// The kernel as the library builds it for 8-bit images: the weights in soft
// floating point, so that every machine gets the same bits, each side's
// weights rounded to 1/256ths from the outside in with the rounding error
// carried on to the next, and the centre taking what is left of 256. The
// three smallest come from the library's table: the binomial kernels of 3
// and 5, and one of 7 close to its computed one.
std::vector<std::uint16_t> fixedPointTaps(int kernelSize) {
    const int reach = kernelSize / 2;
    std::vector<std::uint16_t> taps(static_cast<std::size_t>(reach) + 1);
    if (kernelSize <= 7) {
        const std::uint16_t tabled[3][4] = {{128, 64}, {96, 64, 16}, {72, 56, 28, 8}};
        std::copy_n(tabled[reach - 1], taps.size(), taps.begin());
        return taps;
    }
    const cv::softdouble sigma = cv::mulAdd(cv::softdouble(kernelSize), cv::softdouble(0.15), cv::softdouble(0.35));
    // The positions are counted in half steps, x = 2 * (i - reach).
    const cv::softdouble scale = cv::softdouble(-0.125) / (sigma * sigma);
    std::vector<cv::softdouble> outer(static_cast<std::size_t>(reach));
    cv::softdouble sum = cv::softdouble::zero();
    for (int i = 0; i < reach; ++i) {
        const int x = 2 * (i - reach);
        outer[static_cast<std::size_t>(i)] = cv::exp(cv::softdouble(x * x) * scale);
        sum += outer[static_cast<std::size_t>(i)];
    }
    sum = sum * cv::softdouble(2) + cv::softdouble::one();
    const cv::softdouble toFixed = cv::softdouble(256) / sum;
    cv::softdouble carried = cv::softdouble::zero();
    int sides = 0;
    for (int i = 0; i < reach; ++i) {
        const cv::softdouble wanted = outer[static_cast<std::size_t>(i)] * toFixed + carried;
        const int weight = cvRound(wanted);
        carried = wanted - cv::softdouble(weight);
        taps[static_cast<std::size_t>(reach - i)] = static_cast<std::uint16_t>(weight);
        sides += weight;
    }
    taps[0] = static_cast<std::uint16_t>(256 - 2 * sides);
    return taps;
}

// Both passes are exact integer sums: the columns' sums of weight x pixel
// are 8.8 fixed point below 2^16, the rows' sums of weight x column sum
// 16.16 below 2^24, rounded once at the end. Exact sums come out the same in
// any order, so the columns go first, straight from the image's rows into
// one row of sums, and no rows of the image are ever filtered twice. The
// sums are kept less 2^15 as signed 16-bit values, which the row pass's
// multiply-adds of signed pairs take as they are.
constexpr int sumOffset = 1 << 15;
constexpr int rounding = (sumOffset << 8) + (1 << 15);  // the offset times the weights' 256, and a half

// The kernel's weights beside its centre that are not zero (the outermost
// of large kernels round to nothing), each with its distance in pixels and
// in a row's values (`step` channels a pixel), and twice over in 32 bits for
// the multiply-adds of pairs.
struct Sides {
    int centre;
    std::vector<int> distances;
    std::vector<std::int16_t> weights;
    std::vector<int> apart;
    std::vector<std::int32_t> weightPairs;
};

Sides sidesOf(const std::vector<std::uint16_t>& taps, int step) {
    Sides sides{taps[0], {}, {}, {}, {}};
    for (std::size_t distance = 1; distance < taps.size(); ++distance) {
        const int weight = taps[distance];
        if (weight == 0) continue;
        sides.distances.push_back(static_cast<int>(distance));
        sides.weights.push_back(static_cast<std::int16_t>(weight));
        sides.apart.push_back(step * static_cast<int>(distance));
        sides.weightPairs.push_back(weight | weight << 16);
    }
    return sides;
}

__attribute__((target("avx2"))) inline __m256i widened(const std::uint8_t* bytes) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

__attribute__((target("avx2"))) inline __m256i loaded(const std::int16_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The column pass over n bytes of a row: the centre row, and the rows above
// and below at each side's distance. Returns how far it went: the vector
// loops leave the last few bytes to the plain one.
__attribute__((target("avx2"))) int columnSumsAvx2(const std::uint8_t* centre, const std::uint8_t* const* above,
                                                   const std::uint8_t* const* below, const Sides& sides, int n,
                                                   std::int16_t* sums) {
    const __m256i centreWeight = _mm256_set1_epi16(static_cast<short>(sides.centre));
    const __m256i offset = _mm256_set1_epi16(static_cast<short>(0x8000));
    const int pairs = static_cast<int>(sides.weights.size());
    // 64 values at a time, so that each row's pointer and weight serve four
    // vectors of sums.
    constexpr int vectors = 4;
    int i = 0;
    for (; i + 16 * vectors <= n; i += 16 * vectors) {
        __m256i sum[vectors];
        for (int v = 0; v < vectors; ++v) sum[v] = _mm256_mullo_epi16(widened(centre + i + 16 * v), centreWeight);
        for (int pair = 0; pair < pairs; ++pair) {
            const __m256i weight = _mm256_set1_epi16(sides.weights[static_cast<std::size_t>(pair)]);
            const std::uint8_t* up = above[pair] + i;
            const std::uint8_t* down = below[pair] + i;
            for (int v = 0; v < vectors; ++v) {
                const __m256i both = _mm256_add_epi16(widened(up + 16 * v), widened(down + 16 * v));
                sum[v] = _mm256_add_epi16(sum[v], _mm256_mullo_epi16(both, weight));
            }
        }
        for (int v = 0; v < vectors; ++v) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i + 16 * v), _mm256_xor_si256(sum[v], offset));
        }
    }
    return i;
}

void columnSums(const std::uint8_t* centre, const std::uint8_t* const* above, const std::uint8_t* const* below,
                const Sides& sides, int n, std::int16_t* sums, bool avx2) {
    const int pairs = static_cast<int>(sides.weights.size());
    for (int i = avx2 ? columnSumsAvx2(centre, above, below, sides, n, sums) : 0; i < n; ++i) {
        int sum = sides.centre * centre[i];
        for (int pair = 0; pair < pairs; ++pair) {
            sum += sides.weights[static_cast<std::size_t>(pair)] * (above[pair][i] + below[pair][i]);
        }
        sums[i] = static_cast<std::int16_t>(sum - sumOffset);
    }
}

// 16 results of the row pass from their sums (low and high unpacked), in
// order: the unpacking and the packing both work within 128-bit halves, so
// they undo each other's order.
__attribute__((target("avx2"))) inline __m256i rounded(__m256i low, __m256i high) {
    const __m256i bias = _mm256_set1_epi32(rounding);
    low = _mm256_srai_epi32(_mm256_add_epi32(low, bias), 16);
    high = _mm256_srai_epi32(_mm256_add_epi32(high, bias), 16);
    return _mm256_packus_epi32(low, high);
}

// The row pass: n results of 8-bit channels, each from the column sums of
// its pixel (centre[i]) and of the pixels beside it. 32 at a time, each
// side's pair of loads, weight and distance serving four multiply-adds.
__attribute__((target("avx2"))) int rowSumsAvx2(const std::int16_t* centre, const Sides& sides, int n,
                                                std::uint8_t* result) {
    // The centre's sums paired with the weights (centre, 0).
    const __m256i centreWeight = _mm256_set1_epi32(sides.centre);
    const __m256i zero = _mm256_setzero_si256();
    const int pairs = static_cast<int>(sides.weights.size());
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const std::int16_t* at = centre + i;
        const __m256i first = loaded(at);
        const __m256i second = loaded(at + 16);
        __m256i sum0 = _mm256_madd_epi16(_mm256_unpacklo_epi16(first, zero), centreWeight);
        __m256i sum1 = _mm256_madd_epi16(_mm256_unpackhi_epi16(first, zero), centreWeight);
        __m256i sum2 = _mm256_madd_epi16(_mm256_unpacklo_epi16(second, zero), centreWeight);
        __m256i sum3 = _mm256_madd_epi16(_mm256_unpackhi_epi16(second, zero), centreWeight);
        for (int pair = 0; pair < pairs; ++pair) {
            const int apart = sides.apart[static_cast<std::size_t>(pair)];
            const __m256i weight = _mm256_set1_epi32(sides.weightPairs[static_cast<std::size_t>(pair)]);
            const __m256i left0 = loaded(at - apart);
            const __m256i right0 = loaded(at + apart);
            const __m256i left1 = loaded(at - apart + 16);
            const __m256i right1 = loaded(at + apart + 16);
            sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(_mm256_unpacklo_epi16(left0, right0), weight));
            sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(_mm256_unpackhi_epi16(left0, right0), weight));
            sum2 = _mm256_add_epi32(sum2, _mm256_madd_epi16(_mm256_unpacklo_epi16(left1, right1), weight));
            sum3 = _mm256_add_epi32(sum3, _mm256_madd_epi16(_mm256_unpackhi_epi16(left1, right1), weight));
        }
        const __m256i bytes = _mm256_packus_epi16(rounded(sum0, sum1), rounded(sum2, sum3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(result + i), _mm256_permute4x64_epi64(bytes, 0xD8));
    }
    return i;
}

void rowSums(const std::int16_t* centre, const Sides& sides, int n, std::uint8_t* result, bool avx2) {
    const int pairs = static_cast<int>(sides.weights.size());
    for (int i = avx2 ? rowSumsAvx2(centre, sides, n, result) : 0; i < n; ++i) {
        int sum = sides.centre * centre[i];
        for (int pair = 0; pair < pairs; ++pair) {
            const int apart = sides.apart[static_cast<std::size_t>(pair)];
            sum += sides.weights[static_cast<std::size_t>(pair)] * (centre[i - apart] + centre[i + apart]);
        }
        result[i] = static_cast<std::uint8_t>((sum + rounding) >> 16);
    }
}

// The rows the column pass reads for a row of the result stay in the caches
// from one row to the next when a strip of columns is about this many bytes
// of the image, kernel rows high (measured on 4000 x 3000 at kernel 197: a
// quarter of it 40 % slower, half of it 12 %, twice it within 5 %; smaller
// kernels alike at all four).
constexpr int cachedBytes = 1 << 20;

}  // namespace

GaussianSmoothing::GaussianSmoothing(int kernelSize) {
    CV_Assert(kernelSize >= 3 && kernelSize % 2 == 1);
    taps_ = fixedPointTaps(kernelSize);
}

void GaussianSmoothing::smoothArea(const cv::Mat& image, const cv::Rect& area, cv::Mat& result) const {
    CV_Assert(image.depth() == CV_8U && result.type() == image.type() && result.size() == area.size());
    if (area.empty()) return;
    const int reach = this->reach();
    const int channels = image.channels();
    const Sides sides = sidesOf(taps_, channels);
    const bool avx2 = cv::checkHardwareSupport(CV_CPU_AVX2);
    const int kernelRows = 2 * reach + 1;
    const int stripWidth = std::max(std::max(64, 2 * reach), cachedBytes / (channels * kernelRows) - 2 * reach);
    const int strips = (area.width + stripWidth - 1) / stripWidth;
    // Enough pieces of work for every core to stay busy to the end.
    const int bands = std::clamp(8 * cv::getNumThreads() / strips, 1, std::max(1, area.height / 4));
    cv::parallel_for_(cv::Range(0, strips * bands), [&](const cv::Range& pieces) {
        const int widest = std::min(stripWidth, area.width);
        std::vector<std::int16_t> sums(static_cast<std::size_t>((widest + 2 * reach) * channels));
        std::vector<const std::uint8_t*> above(sides.weights.size());
        std::vector<const std::uint8_t*> below(sides.weights.size());
        for (int piece = pieces.start; piece < pieces.end; ++piece) {
            const int strip = piece % strips;
            const int band = piece / strips;
            const int left = area.x + area.width * strip / strips;
            const int right = area.x + area.width * (strip + 1) / strips;
            const int top = area.y + area.height * band / bands;
            const int bottom = area.y + area.height * (band + 1) / bands;
            // The columns the strip's results read, those beyond the image's
            // edges being copies of its edge columns.
            const int first = std::max(0, left - reach);
            const int last = std::min(image.cols, right + reach);
            std::int16_t* firstSums = sums.data() + (first - (left - reach)) * channels;
            const int summed = (last - first) * channels;
            for (int y = top; y < bottom; ++y) {
                const auto rowAt = [&](int row) {
                    return image.ptr(std::clamp(row, 0, image.rows - 1)) + first * channels;
                };
                for (std::size_t pair = 0; pair < above.size(); ++pair) {
                    above[pair] = rowAt(y - sides.distances[pair]);
                    below[pair] = rowAt(y + sides.distances[pair]);
                }
                columnSums(rowAt(y), above.data(), below.data(), sides, summed, firstSums, avx2);
                for (std::int16_t* copy = sums.data(); copy < firstSums; copy += channels) {
                    std::copy_n(firstSums, channels, copy);
                }
                std::int16_t* const lastSums = firstSums + summed - channels;
                std::int16_t* const end = sums.data() + (right - left + 2 * reach) * channels;
                for (std::int16_t* copy = lastSums + channels; copy < end; copy += channels) {
                    std::copy_n(lastSums, channels, copy);
                }
                rowSums(sums.data() + reach * channels, sides, (right - left) * channels,
                        result.ptr(y - area.y) + (left - area.x) * channels, avx2);
            }
        }
    });
}

void gaussianSmoothing(const cv::Mat& source, cv::Mat& result, int kernelSize) {
    const bool overlaps = !result.empty() && result.datastart < source.dataend && source.datastart < result.dataend;
    const cv::Mat input = overlaps ? source.clone() : source;
    result.create(source.size(), source.type());
    GaussianSmoothing(kernelSize).smoothArea(input, cv::Rect(0, 0, source.cols, source.rows), result);
}

}  // namespace wb
