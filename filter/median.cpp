#include "filter/median.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>

namespace wb {

// Our own median, after Perreault and Hebert's constant-time median: a
// histogram per column of the kernel's height, slid down a row at a time, and
// the kernel's histogram summed from them, slid along the row, with its 256
// bins in 16 coarse bins and the fine bins of a coarse bin brought up to date
// only when the median falls into it. The library's own (cv::medianBlur) takes
// a part of an image on its own: it copies it with borders, so a tile of a
// larger image has to be copied with all the rows and columns its kernel
// reaches, and filtered there. This one reads the real neighbours of the part
// in the image, so tiles need no copies and no result beyond their own, and
// its column histograms count in bytes (a column holds at most 255 pixels),
// half the cache the library's take for the same stripe.
namespace {

constexpr int coarseBins = 16;
constexpr int fineBins = 16;  // per coarse bin

// The columns of histograms a stripe holds, about 800 kB with 3 channels:
// wider stripes spend less on the kernel's columns on either side of each,
// and twice as wide gains little more (measured on kernels of 41 and 197).
constexpr int stripeColumns = 1024;
// The narrowest stripe worth its kernel's columns on either side.
constexpr int narrowestStripe = 128;

template <int channels>
class StripeMedian {
public:
    StripeMedian(const cv::Mat& image, int radius, int widest)
        : image_(image),
          radius_(radius),
          threshold_(2 * radius * radius + 2 * radius),
          stride_(widest + 2 * radius),
          coarse_(static_cast<std::size_t>(stride_) * channels * coarseBins),
          fine_(static_cast<std::size_t>(stride_) * channels * coarseBins * fineBins),
          columnOf_(static_cast<std::size_t>(stride_)) {}

    // Output columns [left, right) of the image's rows [top, bottom), into
    // out (the first of those rows' results, its step).
    void filter(int left, int right, int top, int bottom, uchar* out, std::size_t outStep) {
        const int firstColumn = std::max(0, left - radius_);
        columns_ = std::min(image_.cols, right + radius_) - firstColumn;
        firstColumn_ = firstColumn;
        const int width = right - left;
        for (int j = 0; j < width + 2 * radius_; ++j) {
            columnOf_[static_cast<std::size_t>(j)] = std::clamp(left - radius_ + j, 0, image_.cols - 1) - firstColumn;
        }
        std::fill(coarse_.begin(), coarse_.end(), uchar{0});
        std::fill(fine_.begin(), fine_.end(), uchar{0});
        for (int row = top - radius_; row <= top + radius_; ++row) slideColumns<false>(nullptr, rowPixels(row));
        fillFirstWindow();
        for (int y = top; y < bottom; ++y) {
            if (y > top) {
                const uchar* leaving = rowPixels(y - radius_ - 1);
                const uchar* entering = rowPixels(y + radius_);
                if (leaving != entering) {
                    slideColumns<true>(leaving, entering);
                    slideFirstWindow(leaving, entering);
                }
            }
            filterRow(width, out);
            out += outStep;
        }
    }

private:
    const uchar* rowPixels(int row) const {
        return image_.ptr(std::clamp(row, 0, image_.rows - 1)) + firstColumn_ * channels;
    }

    uchar* coarseOf(int column) { return &coarse_[static_cast<std::size_t>(column) * channels * coarseBins]; }
    // A column's fine bins of one channel's coarse bin: the columns of one
    // coarse bin lie side by side, as the kernel's histogram reads them.
    uchar* fineOf(int channel, int bin, int column) {
        const auto plane = static_cast<std::size_t>(channel * coarseBins + bin) * static_cast<std::size_t>(stride_);
        return &fine_[(plane + static_cast<std::size_t>(column)) * fineBins];
    }

    // One row leaves every column's histogram and another enters; or only
    // enters, while they fill.
    template <bool leaves>
    void slideColumns(const uchar* leaving, const uchar* entering) {
        for (int column = 0; column < columns_; ++column) {
            uchar* coarse = coarseOf(column);
            for (int c = 0; c < channels; ++c) {
                const int in = entering[column * channels + c];
                ++coarse[c * coarseBins + (in >> 4)];
                ++fineOf(c, in >> 4, column)[in & 15];
                if constexpr (leaves) {
                    const int out = leaving[column * channels + c];
                    --coarse[c * coarseBins + (out >> 4)];
                    --fineOf(c, out >> 4, column)[out & 15];
                }
            }
        }
    }

    // The kernel's histogram at the start of a row, all its fine bins, is
    // kept from row to row by the pixels that leave and enter its columns,
    // far cheaper than summing the kernel's columns afresh on every row.
    void fillFirstWindow() {
        std::fill(std::begin(firstCoarse_), std::end(firstCoarse_), std::uint16_t{0});
        std::fill(&firstFine_[0][0], &firstFine_[0][0] + channels * coarseBins * fineBins, std::uint16_t{0});
        for (int j = 0; j < 2 * radius_ + 1; ++j) {
            const int column = columnOf_[static_cast<std::size_t>(j)];
            addBins<channels>(firstCoarse_, coarseOf(column));
            for (int c = 0; c < channels; ++c) {
                for (int bin = 0; bin < coarseBins; ++bin) {
                    addBins<1>(firstFine_[c * coarseBins + bin], fineOf(c, bin, column));
                }
            }
        }
    }
    void slideFirstWindow(const uchar* leaving, const uchar* entering) {
        for (int j = 0; j < 2 * radius_ + 1; ++j) {
            const int column = columnOf_[static_cast<std::size_t>(j)];
            for (int c = 0; c < channels; ++c) {
                const int in = entering[column * channels + c];
                const int out = leaving[column * channels + c];
                ++firstCoarse_[c * coarseBins + (in >> 4)];
                --firstCoarse_[c * coarseBins + (out >> 4)];
                ++firstFine_[c * coarseBins + (in >> 4)][in & 15];
                --firstFine_[c * coarseBins + (out >> 4)][out & 15];
            }
        }
    }

    // Sixteen bins of 16-bit counts, in two vectors, gain a column's bins of
    // 8-bit counts and lose another's.
    struct Bins {
        cv::v_uint16x8 low, high;
    };
    static Bins loadBins(const std::uint16_t* bins) { return {cv::v_load(bins), cv::v_load(bins + 8)}; }
    static void storeBins(std::uint16_t* into, const Bins& bins) {
        cv::v_store(into, bins.low);
        cv::v_store(into + 8, bins.high);
    }
    static void slideBins(Bins& bins, const uchar* entering, const uchar* leaving) {
        cv::v_uint16x8 inLow, inHigh, outLow, outHigh;
        cv::v_expand(cv::v_load(entering), inLow, inHigh);
        cv::v_expand(cv::v_load(leaving), outLow, outHigh);
        bins.low = cv::v_sub_wrap(cv::v_add_wrap(bins.low, inLow), outLow);
        bins.high = cv::v_sub_wrap(cv::v_add_wrap(bins.high, inHigh), outHigh);
    }
    static void addBins(Bins& bins, const uchar* entering) {
        cv::v_uint16x8 inLow, inHigh;
        cv::v_expand(cv::v_load(entering), inLow, inHigh);
        bins.low = cv::v_add_wrap(bins.low, inLow);
        bins.high = cv::v_add_wrap(bins.high, inHigh);
    }
    template <int sixteens>
    static void addBins(std::uint16_t* into, const uchar* entering) {
        for (int i = 0; i < sixteens; ++i) {
            Bins bins = loadBins(into + 16 * i);
            addBins(bins, entering + 16 * i);
            storeBins(into + 16 * i, bins);
        }
    }

    // The first of the bins whose count with those before it and sum exceeds
    // the threshold; sum gains those before it. Without a branch per bin,
    // which noise would mispredict: the bins' running sums side by side, and
    // how many of them, never falling, are still within the threshold.
    int binOfMedian(const Bins& bins, int& sum) const {
        alignas(16) std::uint16_t running[16];
        cv::v_uint16x8 low = bins.low;
        cv::v_uint16x8 high = bins.high;
        low = cv::v_add_wrap(low, cv::v_rotate_left<1>(low));
        high = cv::v_add_wrap(high, cv::v_rotate_left<1>(high));
        low = cv::v_add_wrap(low, cv::v_rotate_left<2>(low));
        high = cv::v_add_wrap(high, cv::v_rotate_left<2>(high));
        low = cv::v_add_wrap(low, cv::v_rotate_left<4>(low));
        high = cv::v_add_wrap(high, cv::v_rotate_left<4>(high));
        cv::v_store_aligned(running, low);
        high = cv::v_add_wrap(high, cv::v_setall_u16(running[7]));
        cv::v_store_aligned(running + 8, high);
        const cv::v_uint16x8 limit = cv::v_setall_u16(static_cast<std::uint16_t>(threshold_ - sum));
        const cv::v_int8x16 within =
            cv::v_pack(cv::v_reinterpret_as_s16(low <= limit), cv::v_reinterpret_as_s16(high <= limit));
        const int bin = std::min(std::countr_one(static_cast<unsigned>(cv::v_signmask(within))), 15);
        if (bin > 0) sum += running[bin - 1];
        return bin;
    }

    // The kernel's window over the virtual columns [x, x + 2 * radius] of the
    // stripe, x from 0 to width - 1.
    void filterRow(int width, uchar* out) {
        const int window = 2 * radius_ + 1;
        Bins coarse[channels];
        for (int c = 0; c < channels; ++c) coarse[c] = loadBins(&firstCoarse_[c * coarseBins]);
        std::copy(&firstFine_[0][0], &firstFine_[0][0] + channels * coarseBins * fineBins, &kernelFine_[0][0]);
        std::fill(std::begin(fineAt_), std::end(fineAt_), 0);
        for (int x = 0; x < width; ++x) {
            if (x > 0) {
                const uchar* entering = coarseOf(columnOf_[static_cast<std::size_t>(x + window - 1)]);
                const uchar* leaving = coarseOf(columnOf_[static_cast<std::size_t>(x - 1)]);
                for (int c = 0; c < channels; ++c) {
                    slideBins(coarse[c], entering + c * coarseBins, leaving + c * coarseBins);
                }
            }
            for (int c = 0; c < channels; ++c) {
                int sum = 0;
                const int bin = binOfMedian(coarse[c], sum);
                std::uint16_t* kept = kernelFine_[c * coarseBins + bin];
                int& at = fineAt_[c * coarseBins + bin];
                Bins fine{cv::v_setzero_u16(), cv::v_setzero_u16()};
                // Brought up to date column by column while that is cheaper
                // than summing the window afresh.
                if (x - at > radius_) {
                    for (int j = x; j < x + window; ++j) addBins(fine, fineOf(c, bin, columnOf_[j]));
                } else {
                    fine = loadBins(kept);
                    for (int j = at + 1; j <= x; ++j) {
                        slideBins(fine, fineOf(c, bin, columnOf_[j + window - 1]), fineOf(c, bin, columnOf_[j - 1]));
                    }
                }
                storeBins(kept, fine);
                at = x;
                out[x * channels + c] = static_cast<uchar>(bin * fineBins + binOfMedian(fine, sum));
            }
        }
    }

    const cv::Mat& image_;
    const int radius_;
    const int threshold_;  // the median is the first value with more pixels at or below it
    const int stride_;     // columns of histograms room is kept for
    int firstColumn_ = 0;  // the image's column of the stripe's first histogram
    int columns_ = 0;
    std::vector<uchar> coarse_;
    std::vector<uchar> fine_;
    std::vector<int> columnOf_;  // each virtual column's histogram, the image's edges repeated
    alignas(16) std::uint16_t kernelFine_[channels * coarseBins][fineBins] = {};
    int fineAt_[channels * coarseBins] = {};  // the window the fine bins were last brought to
    alignas(16) std::uint16_t firstCoarse_[channels * coarseBins] = {};
    alignas(16) std::uint16_t firstFine_[channels * coarseBins][fineBins] = {};
};

// How many stripes a part of this width is filtered in, and the widest.
int stripesOf(int width, int radius, int& widest) {
    const int most = std::max(narrowestStripe, stripeColumns - 2 * radius);
    const int stripes = std::max(1, (width + most - 1) / most);
    widest = (width + stripes - 1) / stripes;
    return stripes;
}

template <int channels>
void medianInStripes(const cv::Mat& image, const cv::Rect& part, cv::Mat& result, int radius) {
    int widest = 0;
    const int stripes = stripesOf(part.width, radius, widest);
    StripeMedian<channels> median(image, radius, widest);
    for (int stripe = 0; stripe < stripes; ++stripe) {
        const int left = part.width * stripe / stripes;
        const int right = part.width * (stripe + 1) / stripes;
        median.filter(part.x + left, part.x + right, part.y, part.y + part.height, result.ptr() + left * channels,
                      result.step);
    }
}

}  // namespace

bool medianOfPartTakes(int kernelSize, int type) {
    return kernelSize >= 7 && kernelSize <= 255 && kernelSize % 2 == 1 && CV_MAT_DEPTH(type) == CV_8U &&
           CV_MAT_CN(type) <= 4;
}

std::size_t medianOfPartBytes(int width, int kernelSize, int channels) {
    int widest = 0;
    stripesOf(width, kernelSize / 2, widest);
    const auto columns = static_cast<std::size_t>(widest + 2 * (kernelSize / 2));
    return columns * (static_cast<std::size_t>(channels) * coarseBins * (1 + fineBins) + sizeof(int));
}

double medianOfPartCost(cv::Size part, int kernelSize) {
    // Measured: a column's histogram's step down a row costs about a fifth
    // of the kernel's step along it; filling the columns over the kernel's
    // height first costs about as much as radius steps down.
    constexpr double columnStep = 0.2;
    const int radius = kernelSize / 2;
    int widest = 0;
    const int stripes = stripesOf(part.width, radius, widest);
    const double columns = part.width + 2.0 * radius * stripes;
    return static_cast<double>(part.area()) + columnStep * (part.height + radius) * columns;
}

void medianOfPart(const cv::Mat& image, const cv::Rect& part, cv::Mat& result, int kernelSize) {
    CV_Assert(medianOfPartTakes(kernelSize, image.type()));
    CV_Assert((part & cv::Rect(0, 0, image.cols, image.rows)) == part);
    result.create(part.size(), image.type());
    if (part.empty()) return;
    const int radius = kernelSize / 2;
    switch (image.channels()) {
    case 1: medianInStripes<1>(image, part, result, radius); break;
    case 2: medianInStripes<2>(image, part, result, radius); break;
    case 3: medianInStripes<3>(image, part, result, radius); break;
    default: medianInStripes<4>(image, part, result, radius); break;
    }
}

}  // namespace wb
