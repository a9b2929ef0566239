#include "filter/gaussian_smoothing.h"

#include <algorithm>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "filter/gaussian_passes.h"

namespace wb {

namespace {

// The kernel as the library builds it for 8-bit images: its own weights
// (computed in soft floating point, so that every machine gets the same
// bits, the smallest from its table), each side's rounded to 1/256ths from
// the outside in with the rounding error carried on to the next, and the
// centre taking what is left of 256.
std::vector<std::uint16_t> fixedPointTaps(int kernelSize) {
    const cv::Mat kernel = cv::getGaussianKernel(kernelSize, 0.0, CV_64F);
    const double* weights = kernel.ptr<double>();
    const int reach = kernelSize / 2;
    std::vector<std::uint16_t> taps(static_cast<std::size_t>(reach) + 1);
    double carried = 0.0;
    int sides = 0;
    for (int i = 0; i < reach; ++i) {
        const double wanted = weights[i] * 256.0 + carried;
        const int weight = cvRound(wanted);
        carried = wanted - weight;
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
using gaussian_passes::rounding;
using gaussian_passes::sumOffset;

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

    gaussian_passes::Sides forPasses() const {
        return {centre, static_cast<int>(weights.size()), weights.data(), weightPairs.data(), apart.data()};
    }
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

// The two passes in vectors, as far as they go along a row.
struct VectorPasses {
    int (*columnSums)(const std::uint8_t*, const std::uint8_t* const*, const std::uint8_t* const*,
                      const gaussian_passes::Sides&, int, std::int16_t*);
    int (*rowSums)(const std::int16_t*, const gaussian_passes::Sides&, int, std::uint8_t*);
};

// AVX2's or SSE2's where the processor is an x86-64 one; none elsewhere.
const VectorPasses* vectorPasses() {
#if defined(__x86_64__)
    static constexpr VectorPasses avx2{gaussian_passes::columnSumsAvx2, gaussian_passes::rowSumsAvx2};
    static constexpr VectorPasses sse2{gaussian_passes::columnSumsSse2, gaussian_passes::rowSumsSse2};
    return cv::checkHardwareSupport(CV_CPU_AVX2) ? &avx2 : &sse2;
#else
    return nullptr;
#endif
}

// The vector passes leave the last few values of a row to these.
void columnSums(const std::uint8_t* centre, const std::uint8_t* const* above, const std::uint8_t* const* below,
                const gaussian_passes::Sides& sides, int n, std::int16_t* sums, const VectorPasses* vectors) {
    const int done = vectors != nullptr ? vectors->columnSums(centre, above, below, sides, n, sums) : 0;
    for (int i = done; i < n; ++i) {
        int sum = sides.centre * centre[i];
        for (int pair = 0; pair < sides.pairs; ++pair) sum += sides.weights[pair] * (above[pair][i] + below[pair][i]);
        sums[i] = static_cast<std::int16_t>(sum - sumOffset);
    }
}

void rowSums(const std::int16_t* centre, const gaussian_passes::Sides& sides, int n, std::uint8_t* result,
             const VectorPasses* vectors) {
    const int done = vectors != nullptr ? vectors->rowSums(centre, sides, n, result) : 0;
    for (int i = done; i < n; ++i) {
        int sum = sides.centre * centre[i];
        for (int pair = 0; pair < sides.pairs; ++pair) {
            sum += sides.weights[pair] * (centre[i - sides.apart[pair]] + centre[i + sides.apart[pair]]);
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
    const gaussian_passes::Sides vectorSides = sides.forPasses();
    const VectorPasses* const vectors = vectorPasses();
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
                columnSums(rowAt(y), above.data(), below.data(), vectorSides, summed, firstSums, vectors);
                for (std::int16_t* copy = sums.data(); copy < firstSums; copy += channels) {
                    std::copy_n(firstSums, channels, copy);
                }
                std::int16_t* const lastSums = firstSums + summed - channels;
                std::int16_t* const end = sums.data() + (right - left + 2 * reach) * channels;
                for (std::int16_t* copy = lastSums + channels; copy < end; copy += channels) {
                    std::copy_n(lastSums, channels, copy);
                }
                rowSums(sums.data() + reach * channels, vectorSides, (right - left) * channels,
                        result.ptr(y - area.y) + (left - area.x) * channels, vectors);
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
