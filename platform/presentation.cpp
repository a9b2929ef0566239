#include "platform/presentation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace wb {

namespace {

constexpr int captionFace = cv::FONT_HERSHEY_SIMPLEX | cv::FONT_ITALIC;
constexpr double captionScale = 1.0;
constexpr int captionThickness = 1;

// Shares of a shown pixel in whole units: one pass down, one across, so a
// result carries twice the bits. 11 bits keep 255 times both within 32 bits
// and the weights far finer than a grey level.
constexpr int shareBits = 11;
constexpr std::int32_t wholeShare = 1 << shareBits;
constexpr std::uint32_t roundingHalf = 1u << (2 * shareBits - 1);

// Which full-resolution cells (rows, or columns) each shown cell covers, and
// how much of each: the shares of one shown cell add up to wholeShare exactly.
struct Coverage {
    std::vector<int> first;             // per shown cell, the first full cell it covers
    std::vector<int> start;             // per shown cell, where its shares begin; one more at the end
    std::vector<std::uint32_t> shares;  // all cells' shares, one after the other
    int count(int cell) const { return start[cell + 1] - start[cell]; }
    const std::uint32_t* sharesOf(int cell) const { return shares.data() + start[cell]; }
};

Coverage coverage(int full, int shown) {
    // Lengths in units of 1/shown of a full cell make every bound whole:
    // shown cell j spans [j * full, (j + 1) * full), full cell i spans
    // [i * shown, (i + 1) * shown).
    Coverage c;
    c.first.resize(static_cast<std::size_t>(shown));
    c.start.resize(static_cast<std::size_t>(shown) + 1);
    std::vector<std::int64_t> shares;
    for (int j = 0; j < shown; ++j) {
        const std::int64_t begin = std::int64_t{j} * full;
        const std::int64_t end = begin + full;
        const int firstCell = static_cast<int>(begin / shown);
        const int lastCell = static_cast<int>((end - 1) / shown);
        c.first[j] = firstCell;
        c.start[j] = static_cast<int>(shares.size());
        std::int64_t sum = 0;
        std::size_t largest = shares.size();
        for (int i = firstCell; i <= lastCell; ++i) {
            const std::int64_t overlap =
                std::min(end, std::int64_t{i + 1} * shown) - std::max(begin, std::int64_t{i} * shown);
            const std::int64_t share = (2 * overlap * wholeShare + full) / (2 * std::int64_t{full});
            if (largest == shares.size() || share > shares[largest]) largest = shares.size();
            shares.push_back(share);
            sum += share;
        }
        // What rounding lost or added goes to the largest share, where it
        // weighs least.
        shares[largest] += wholeShare - sum;
    }
    c.start[shown] = static_cast<int>(shares.size());
    c.shares.assign(shares.begin(), shares.end());
    return c;
}

// Shown rows band.start to band.end: each is first the weighted sum of the
// full rows it covers (every value of the row at once, which vectorises),
// then across, the weighted sum of the columns each shown pixel covers.
template <int channels>
void reduceBand(const cv::Mat& image, cv::Mat& reduced, const Coverage& rows, const Coverage& columns, cv::Range band) {
    const int width = image.cols * channels;
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(width));
    std::uint32_t* const sum = sums.data();
    for (int y = band.start; y < band.end; ++y) {
        const std::uint32_t* rowShares = rows.sharesOf(y);
        const int rowCount = rows.count(y);
        {
            const uchar* row = image.ptr<uchar>(rows.first[y]);
            const std::uint32_t share = rowShares[0];
            for (int x = 0; x < width; ++x) sum[x] = share * row[x];
        }
        for (int k = 1; k < rowCount; ++k) {
            const uchar* row = image.ptr<uchar>(rows.first[y] + k);
            const std::uint32_t share = rowShares[k];
            for (int x = 0; x < width; ++x) sum[x] += share * row[x];
        }
        uchar* out = reduced.ptr<uchar>(y);
        for (int j = 0; j < reduced.cols; ++j) {
            const std::uint32_t* from = sum + columns.first[j] * channels;
            const std::uint32_t* columnShares = columns.sharesOf(j);
            const int columnCount = columns.count(j);
            std::uint32_t total[channels] = {};
            for (int k = 0; k < columnCount; ++k) {
                for (int c = 0; c < channels; ++c) total[c] += columnShares[k] * from[k * channels + c];
            }
            for (int c = 0; c < channels; ++c) {
                out[j * channels + c] = static_cast<uchar>((total[c] + roundingHalf) >> (2 * shareBits));
            }
        }
    }
}

template <int channels>
void reduce(const cv::Mat& image, cv::Mat& reduced) {
    const Coverage rows = coverage(image.rows, reduced.rows);
    const Coverage columns = coverage(image.cols, reduced.cols);
    cv::parallel_for_(cv::Range(0, reduced.rows),
                      [&](const cv::Range& band) { reduceBand<channels>(image, reduced, rows, columns, band); });
}

}  // namespace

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
