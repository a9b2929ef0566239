#include "platform/presentation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace wb {

namespace {

// Measured on highgui's windows with Qt's default style.
constexpr int toolbarAndStatusBarHeight = 48;
constexpr int trackbarRowHeight = 25;

constexpr int captionFace = cv::FONT_HERSHEY_SIMPLEX | cv::FONT_ITALIC;
constexpr double captionScale = 1.0;
constexpr int captionThickness = 1;

// What a shown cell (a row, or a column) averages: the full-resolution cells
// from first on, count of them, each with the fraction of the shown cell it
// fills.
struct Coverage {
    std::vector<int> first;
    std::vector<int> start;  // per shown cell, where its fractions begin; one more at the end
    std::vector<double> fractions;
    int widest = 0;  // the most full cells one shown cell covers
    int count(int cell) const { return start[cell + 1] - start[cell]; }
};

Coverage coverage(int full, int shown) {
    // Lengths in units of 1/shown of a full cell make every bound whole:
    // shown cell j spans [j * full, (j + 1) * full), full cell i spans
    // [i * shown, (i + 1) * shown).
    Coverage c;
    c.first.resize(static_cast<std::size_t>(shown));
    c.start.resize(static_cast<std::size_t>(shown) + 1);
    for (int j = 0; j < shown; ++j) {
        const std::int64_t begin = std::int64_t{j} * full;
        const std::int64_t end = begin + full;
        const int firstCell = static_cast<int>(begin / shown);
        const int lastCell = static_cast<int>((end - 1) / shown);
        c.first[j] = firstCell;
        c.start[j] = static_cast<int>(c.fractions.size());
        for (int i = firstCell; i <= lastCell; ++i) {
            const std::int64_t overlap =
                std::min(end, std::int64_t{i + 1} * shown) - std::max(begin, std::int64_t{i} * shown);
            c.fractions.push_back(static_cast<double>(overlap) / full);
        }
        c.widest = std::max(c.widest, lastCell - firstCell + 1);
    }
    c.start[shown] = static_cast<int>(c.fractions.size());
    return c;
}

// Down the rows, the weights are whole numbers, so that two rows at a time go
// through one 16-bit multiply-add into 32 bits. 11 bits keep every share
// within 16 bits signed and their rounding far below a grey level.
constexpr int rowShareBits = 11;
constexpr int wholeRowShare = 1 << rowShareBits;

// The row weights of each shown row, in pairs of full rows (a lone last row
// pairs with itself at weight 0): the shares of a shown row add up to
// wholeRowShare exactly, so that a flat area stays exactly flat.
struct RowPairs {
    std::vector<int> start;     // per shown row, where its pairs begin; one more at the end
    std::vector<int> firstRow;  // per pair, its first full row; the second is the next, or itself
    std::vector<bool> lone;
    std::vector<std::int32_t> shares;  // per pair, both shares in one 32-bit lane: the first in its low half
};

RowPairs rowPairs(const Coverage& rows) {
    RowPairs pairs;
    const int shownRows = static_cast<int>(rows.first.size());
    std::vector<std::int32_t> shares;
    for (int y = 0; y < shownRows; ++y) {
        pairs.start.push_back(static_cast<int>(pairs.firstRow.size()));
        shares.clear();
        std::int32_t sum = 0;
        std::size_t largest = 0;
        for (int k = 0; k < rows.count(y); ++k) {
            const auto share =
                static_cast<std::int32_t>(std::lround(rows.fractions[rows.start[y] + k] * wholeRowShare));
            if (shares.empty() || share > shares[largest]) largest = shares.size();
            shares.push_back(share);
            sum += share;
        }
        // What rounding lost or added goes to the largest share, where it weighs least.
        shares[largest] += wholeRowShare - sum;
        for (std::size_t k = 0; k < shares.size(); k += 2) {
            const bool lone = k + 1 == shares.size();
            const std::int32_t second = lone ? 0 : shares[k + 1];
            pairs.firstRow.push_back(rows.first[y] + static_cast<int>(k));
            pairs.lone.push_back(lone);
            pairs.shares.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(second) << 16) | shares[k]);
        }
    }
    pairs.start.push_back(static_cast<int>(pairs.firstRow.size()));
    return pairs;
}

// The weighted sum of a shown row's full rows, for every value of the row at
// once, in units of 1/wholeRowShare.
void sumRows(const cv::Mat& image, const RowPairs& pairs, int y, int width, float* sums,
             std::vector<const uchar*>& firstRows, std::vector<const uchar*>& secondRows,
             std::vector<cv::v_int16x8>& shares) {
    const int begin = pairs.start[y];
    const int count = pairs.start[y + 1] - begin;
    for (int p = 0; p < count; ++p) {
        firstRows[p] = image.ptr<uchar>(pairs.firstRow[begin + p]);
        secondRows[p] = image.ptr<uchar>(pairs.firstRow[begin + p] + (pairs.lone[begin + p] ? 0 : 1));
        shares[p] = cv::v_reinterpret_as_s16(cv::v_setall_s32(pairs.shares[begin + p]));
    }
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        cv::v_int32x4 low = cv::v_setzero_s32();
        cv::v_int32x4 high = cv::v_setzero_s32();
        for (int p = 0; p < count; ++p) {
            cv::v_int16x8 first = cv::v_reinterpret_as_s16(cv::v_load_expand(firstRows[p] + x));
            cv::v_int16x8 second = cv::v_reinterpret_as_s16(cv::v_load_expand(secondRows[p] + x));
            cv::v_int16x8 lowPairs, highPairs;
            cv::v_zip(first, second, lowPairs, highPairs);
            low += cv::v_dotprod(lowPairs, shares[p]);
            high += cv::v_dotprod(highPairs, shares[p]);
        }
        cv::v_store(sums + x, cv::v_cvt_f32(low));
        cv::v_store(sums + x + 4, cv::v_cvt_f32(high));
    }
    for (; x < width; ++x) {
        std::int32_t sum = 0;
        for (int p = 0; p < count; ++p) {
            const std::int32_t share = pairs.shares[begin + p];
            sum += (share & 0xffff) * firstRows[p][x] + (share >> 16) * secondRows[p][x];
        }
        sums[x] = static_cast<float>(sum);
    }
}

// Across, every shown column weighs the same number of full columns, the
// widest any covers (the rest weigh 0), so that four shown pixels go through
// the same steps side by side. The weights carry the row shares' scale.
struct ColumnWeights {
    std::vector<int> first;
    int taps = 0;
    std::vector<float> weights;  // taps per shown column
};

ColumnWeights columnWeights(const Coverage& columns) {
    ColumnWeights c{columns.first, columns.widest, {}};
    c.weights.assign(columns.first.size() * static_cast<std::size_t>(c.taps), 0.0f);
    for (std::size_t j = 0; j < columns.first.size(); ++j) {
        const int j32 = static_cast<int>(j);
        for (int k = 0; k < columns.count(j32); ++k) {
            c.weights[j * static_cast<std::size_t>(c.taps) + static_cast<std::size_t>(k)] =
                static_cast<float>(columns.fractions[columns.start[j32] + k] / wholeRowShare);
        }
    }
    return c;
}

// One shown pixel, all channels in one vector.
template <int channels>
CV_ALWAYS_INLINE cv::v_float32x4 sumColumns(const float* from, const float* weight, int taps) {
    cv::v_float32x4 total = cv::v_setzero_f32();
    for (int k = 0; k < taps; ++k)
        total = cv::v_fma(cv::v_load(from + k * channels), cv::v_setall_f32(weight[k]), total);
    return total;
}

// Shown rows band.start to band.end: first down, the rows each one covers,
// then across, the columns each shown pixel covers. A pixel's vector holds
// lanes past its channels: they belong to the next pixel, whose store comes
// later and puts them right.
template <int channels>
void reduceBand(const cv::Mat& image, cv::Mat& reduced, const RowPairs& rows, const ColumnWeights& columns,
                cv::Range band) {
    const int width = image.cols * channels;
    const int shownWidth = reduced.cols * channels;
    const int taps = columns.taps;
    constexpr int lanes = 4;
    // Room for the widest loads past the end, zero so that they add nothing.
    std::vector<float> sums(static_cast<std::size_t>(width + taps * channels + lanes), 0.0f);
    std::vector<float> across(static_cast<std::size_t>(shownWidth + lanes));
    std::size_t pairsNeeded = 0;
    for (int y = band.start; y < band.end; ++y) {
        pairsNeeded = std::max(pairsNeeded, static_cast<std::size_t>(rows.start[y + 1] - rows.start[y]));
    }
    std::vector<const uchar*> firstRows(pairsNeeded);
    std::vector<const uchar*> secondRows(pairsNeeded);
    std::vector<cv::v_int16x8> shares(pairsNeeded);
    const float* sum = sums.data();
    float* shown = across.data();
    for (int y = band.start; y < band.end; ++y) {
        sumRows(image, rows, y, width, sums.data(), firstRows, secondRows, shares);
        int j = 0;
        // Four at a time, so that no pixel waits for the one before.
        for (; j + 4 <= reduced.cols; j += 4) {
            const float* weight = columns.weights.data() + static_cast<std::ptrdiff_t>(j) * taps;
            cv::v_float32x4 t0 = cv::v_setzero_f32();
            cv::v_float32x4 t1 = cv::v_setzero_f32();
            cv::v_float32x4 t2 = cv::v_setzero_f32();
            cv::v_float32x4 t3 = cv::v_setzero_f32();
            const float* f0 = sum + columns.first[j] * channels;
            const float* f1 = sum + columns.first[j + 1] * channels;
            const float* f2 = sum + columns.first[j + 2] * channels;
            const float* f3 = sum + columns.first[j + 3] * channels;
            for (int k = 0; k < taps; ++k) {
                const int at = k * channels;
                t0 = cv::v_fma(cv::v_load(f0 + at), cv::v_setall_f32(weight[k]), t0);
                t1 = cv::v_fma(cv::v_load(f1 + at), cv::v_setall_f32(weight[taps + k]), t1);
                t2 = cv::v_fma(cv::v_load(f2 + at), cv::v_setall_f32(weight[2 * taps + k]), t2);
                t3 = cv::v_fma(cv::v_load(f3 + at), cv::v_setall_f32(weight[3 * taps + k]), t3);
            }
            cv::v_store(shown + j * channels, t0);
            cv::v_store(shown + (j + 1) * channels, t1);
            cv::v_store(shown + (j + 2) * channels, t2);
            cv::v_store(shown + (j + 3) * channels, t3);
        }
        for (; j < reduced.cols; ++j) {
            cv::v_store(shown + j * channels,
                        sumColumns<channels>(sum + columns.first[j] * channels,
                                             columns.weights.data() + static_cast<std::ptrdiff_t>(j) * taps, taps));
        }
        uchar* out = reduced.ptr<uchar>(y);
        int x = 0;
        for (; x + 16 <= shownWidth; x += 16) {
            const float* in = shown + x;
            const cv::v_int16x8 low = cv::v_pack(cv::v_round(cv::v_load(in)), cv::v_round(cv::v_load(in + 4)));
            const cv::v_int16x8 high = cv::v_pack(cv::v_round(cv::v_load(in + 8)), cv::v_round(cv::v_load(in + 12)));
            cv::v_store(out + x, cv::v_pack_u(low, high));
        }
        for (; x < shownWidth; ++x) out[x] = cv::saturate_cast<uchar>(shown[x]);
    }
}

template <int channels>
void reduce(const cv::Mat& image, cv::Mat& reduced) {
    const RowPairs rows = rowPairs(coverage(image.rows, reduced.rows));
    const ColumnWeights columns = columnWeights(coverage(image.cols, reduced.cols));
    // Bands of some rows each: enough to share out among the threads, few
    // enough that their buffers cost nothing.
    constexpr int rowsPerBand = 32;
    cv::parallel_for_(
        cv::Range(0, reduced.rows),
        [&](const cv::Range& band) { reduceBand<channels>(image, reduced, rows, columns, band); },
        std::max(1, reduced.rows / rowsPerBand));
}

}  // namespace

cv::Size imageRoom(cv::Size screenArea, int trackbars) {
    return {screenArea.width, screenArea.height - toolbarAndStatusBarHeight - trackbars * trackbarRowHeight};
}

cv::Size sizeToFit(cv::Size image, cv::Size room) {
    if (image.width <= room.width && image.height <= room.height) return image;
    // In whole numbers: the side that binds fills the room to the pixel, the
    // other is rounded down.
    const std::int64_t width = image.width;
    const std::int64_t height = image.height;
    if (width * room.height >= height * room.width) {
        return {room.width, std::max(1, static_cast<int>(height * room.width / width))};
    }
    return {std::max(1, static_cast<int>(width * room.height / height)), room.height};
}

void reduceForDisplay(const cv::Mat& image, cv::Size displayed, cv::Mat& reduced) {
    CV_Assert(image.depth() == CV_8U && displayed.width > 0 && displayed.height > 0 && displayed.width <= image.cols &&
              displayed.height <= image.rows);
    reduced.create(displayed, image.type());
    switch (image.channels()) {
    case 1: reduce<1>(image, reduced); break;
    case 3: reduce<3>(image, reduced); break;
    case 4: reduce<4>(image, reduced); break;
    default: cv::resize(image, reduced, displayed, 0.0, 0.0, cv::INTER_AREA); break;
    }
}

void drawCaption(cv::Mat& shown, const Caption& caption) {
    cv::putText(shown, caption.text, caption.origin, captionFace, captionScale, caption.colour, captionThickness,
                cv::LINE_4);
}

int toFullResolution(int position, int displayed, int full) {
    if (displayed == full) return position;
    return static_cast<int>(std::floor((position + 0.5) * full / displayed));
}

const cv::Mat& Presenter::present(const cv::Mat& image, cv::Size displayed, const std::optional<Caption>& caption) {
    const bool reducing = displayed != image.size();
    if (!caption) {
        if (!reducing) return image;
        reduceForDisplay(image, displayed, reduced_);
        return reduced_;
    }
    // The caption needs pixels of the presenter's own; a grey image is
    // reduced before it is made colour, which costs a third.
    if (image.channels() == 1) {
        if (reducing) reduceForDisplay(image, displayed, reduced_);
        cv::cvtColor(reducing ? reduced_ : image, captioned_, cv::COLOR_GRAY2BGR);
    } else if (reducing) {
        reduceForDisplay(image, displayed, captioned_);
    } else {
        image.copyTo(captioned_);
    }
    drawCaption(captioned_, *caption);
    return captioned_;
}

}  // namespace wb
