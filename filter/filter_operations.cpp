#include "filter/filter_operations.h"

#include <algorithm>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace wb {

namespace {

const char* const captions[filterCount] = {
    "Bez filtru", "Gaussuv filtr", "Rozostreni", "Median filtr", "Erode", "Dilate",
};
const cv::Point captionOrigin(20, 100);
const cv::Scalar captionColour(0, 255, 0);

// Gaussian and box smoothing repeat the edge pixels outwards, as OpenCV's C
// smoothing call does; the median keeps its own border.
constexpr int smoothingBorder = cv::BORDER_REPLICATE;

// The library's median runs on one core. A pixel's median depends only on
// the window around it: bands of rows, each filtered together with the
// kernelSize / 2 rows on either side, give the whole image's median on every
// core. A band at least twice the kernel's height keeps the rows filtered
// twice to a fraction.
void medianOnEveryCore(const cv::Mat& source, cv::Mat& result, int kernelSize) {
    const int bands = std::clamp(source.rows / (2 * kernelSize), 1, cv::getNumThreads());
    if (bands == 1) {
        cv::medianBlur(source, result, kernelSize);
        return;
    }
    result.create(source.size(), source.type());
    const bool overlaps = result.datastart < source.dataend && source.datastart < result.dataend;
    const cv::Mat input = overlaps ? source.clone() : source;
    const int radius = kernelSize / 2;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        cv::Mat filtered;
        for (int band = range.start; band < range.end; ++band) {
            const int top = input.rows * band / bands;
            const int bottom = input.rows * (band + 1) / bands;
            const int from = std::max(0, top - radius);
            const int to = std::min(input.rows, bottom + radius);
            cv::medianBlur(input.rowRange(from, to), filtered, kernelSize);
            filtered.rowRange(top - from, bottom - from).copyTo(result.rowRange(top, bottom));
        }
    });
}

// How many rows above and below a result row the filter reads.
int rowsReached(int filterType, int kernelSize, int iterations) {
    switch (filterType) {
    case 1:
    case 2:
    case 3: return kernelSize / 2;
    case 4:
    case 5: return iterations;  // the 3 x 3 square, once per iteration
    default: return -1;         // none: the image is its own result
    }
}

}  // namespace

Caption filterCaption(int filterType) {
    const char* text = filterType > 0 && filterType < filterCount ? captions[filterType] : captions[0];
    return Caption{text, captionOrigin, captionColour};
}

void applyFilter(int filterType, const cv::Mat& source, cv::Mat& result, int kernelSize, int iterations) {
    const cv::Size kernel(kernelSize, kernelSize);
    const cv::Point centre(-1, -1);
    switch (filterType) {
    case 1: cv::GaussianBlur(source, result, kernel, 0.0, 0.0, smoothingBorder); break;
    case 2: cv::blur(source, result, kernel, centre, smoothingBorder); break;
    case 3: medianOnEveryCore(source, result, kernelSize); break;
    case 4: cv::erode(source, result, cv::Mat(), centre, iterations); break;
    case 5: cv::dilate(source, result, cv::Mat(), centre, iterations); break;
    default: source.copyTo(result); break;
    }
}

void applyFilterInPlace(int filterType, cv::Mat& image, int kernelSize, int iterations, std::size_t waveBytes) {
    const int reach = rowsReached(filterType, kernelSize, iterations);
    if (reach < 0 || image.empty()) return;
    if (image.total() * image.elemSize() <= waveBytes) {
        cv::Mat result;
        applyFilter(filterType, image, result, kernelSize, iterations);
        image = std::move(result);
        return;
    }
    // The image goes in waves of bands of rows, one band per core: each band
    // is first copied with the rows its kernel reaches on either side (whose
    // own results, which the copy's edges change, are left out), then all are
    // filtered and written back. A copy of its own also because the library's
    // Gaussian reads the rows around a part of a larger image otherwise than
    // those of the whole. The rows above a wave, written over by the one
    // before, come from a copy kept of them.
    // Each band is held twice (its copy and its result). A wave holds up to
    // waveBytes of them, one band per core where that allows, each at least as
    // high as its rows filtered twice: a photo of a camera's size goes in one
    // wave, a larger image in several, on fewer cores once its kernel is large.
    const int cores = std::max(1, cv::getNumThreads());
    const auto rowBytes = static_cast<std::size_t>(image.cols) * image.elemSize();
    const int budgetRows = static_cast<int>(std::min<std::size_t>(waveBytes / rowBytes, 1 << 20));
    const int lowest = std::max(2 * reach, 64);
    // As many bands in every wave, so that no wave leaves cores idle.
    const int highest = std::max(lowest, budgetRows / (2 * cores) - 2 * reach);
    const int waves = (image.rows + cores * highest - 1) / (cores * highest);
    const int bandRows = std::max(lowest, (image.rows + waves * cores - 1) / (waves * cores));
    const int copyRows = bandRows + 2 * reach;
    const int bands = std::clamp(budgetRows / (2 * copyRows), 1, cores);
    std::vector<cv::Mat> inputs(static_cast<std::size_t>(bands));
    std::vector<cv::Mat> outputs(static_cast<std::size_t>(bands));
    cv::Mat above;  // the original rows just above the wave
    for (int waveTop = 0; waveTop < image.rows; waveTop += bands * bandRows) {
        const int count = std::min(bands, (image.rows - waveTop + bandRows - 1) / bandRows);
        const auto rowsOf = [&](int band) {
            const int top = waveTop + band * bandRows;
            return cv::Range(top, std::min(image.rows, top + bandRows));
        };
        const auto inputRows = [&](const cv::Range& rows) {
            return cv::Range(std::max(0, rows.start - reach), std::min(image.rows, rows.end + reach));
        };
        cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& range) {
            for (int band = range.start; band < range.end; ++band) {
                const cv::Range from = inputRows(rowsOf(band));
                cv::Mat& input = inputs[static_cast<std::size_t>(band)];
                input.create(from.size(), image.cols, image.type());
                const int kept = std::max(0, waveTop - from.start);
                if (kept > 0) above.rowRange(above.rows - kept, above.rows).copyTo(input.rowRange(0, kept));
                image.rowRange(from.start + kept, from.end).copyTo(input.rowRange(kept, input.rows));
            }
        });
        const int waveBottom = rowsOf(count - 1).end;
        if (waveBottom < image.rows) image.rowRange(std::max(0, waveBottom - reach), waveBottom).copyTo(above);
        cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& range) {
            for (int band = range.start; band < range.end; ++band) {
                const cv::Range rows = rowsOf(band);
                const int offset = rows.start - inputRows(rows).start;
                cv::Mat& output = outputs[static_cast<std::size_t>(band)];
                applyFilter(filterType, inputs[static_cast<std::size_t>(band)], output, kernelSize, iterations);
                output.rowRange(offset, offset + rows.size()).copyTo(image.rowRange(rows));
            }
        });
    }
}

}  // namespace wb
