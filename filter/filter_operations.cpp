#include "filter/filter_operations.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <optional>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "filter/gaussian_smoothing.h"
#include "filter/median.h"

namespace wb {

namespace {

const char* const captions[filterCount] = {
    "Bez filtru", "Gaussuv filtr", "Rozostreni", "Median filtr", "Erode", "Dilate",
};
const cv::Point captionOrigin(20, 100);
const cv::Scalar captionColour(0, 255, 0);

// Box smoothing repeats the edge pixels outwards, as OpenCV's C smoothing
// call does (and the Gaussian does); the median keeps its own border.
constexpr int smoothingBorder = cv::BORDER_REPLICATE;

// The library's median runs on one core. A pixel's median depends only on
// the window around it: bands of rows, each filtered together with the
// kernelSize / 2 rows on either side, give the whole image's median on every
// core. A band at least twice the kernel's height keeps the rows filtered
// twice to a fraction. Our own median reads the rows and columns around its
// part in the image, so it needs neither copies nor rows filtered twice, and
// its bands are cut across too where they are fewer than the cores.
void medianOnEveryCore(const cv::Mat& source, cv::Mat& result, int kernelSize) {
    const bool own = medianOfPartTakes(kernelSize, source.type());
    const int cores = cv::getNumThreads();
    const int bands = std::clamp(source.rows / (2 * kernelSize), 1, cores);
    const int across = own ? std::clamp(source.cols / (2 * kernelSize), 1, std::max(1, cores / bands)) : 1;
    if (bands == 1 && !own) {
        cv::medianBlur(source, result, kernelSize);
        return;
    }
    result.create(source.size(), source.type());
    const bool overlaps = result.datastart < source.dataend && source.datastart < result.dataend;
    const cv::Mat input = overlaps ? source.clone() : source;
    const int radius = kernelSize / 2;
    cv::parallel_for_(cv::Range(0, bands * across), [&](const cv::Range& range) {
        cv::Mat filtered;
        for (int part = range.start; part < range.end; ++part) {
            const int band = part / across;
            const int top = input.rows * band / bands;
            const int bottom = input.rows * (band + 1) / bands;
            if (own) {
                const int left = input.cols * (part % across) / across;
                const int right = input.cols * (part % across + 1) / across;
                const cv::Rect rect(left, top, right - left, bottom - top);
                cv::Mat into = result(rect);
                medianOfPart(input, rect, into, kernelSize);
                continue;
            }
            const int from = std::max(0, top - radius);
            const int to = std::min(input.rows, bottom + radius);
            cv::medianBlur(input.rowRange(from, to), filtered, kernelSize);
            filtered.rowRange(top - from, bottom - from).copyTo(result.rowRange(top, bottom));
        }
    });
}

// How many rows and columns beside a result pixel the filter reads.
int reachOf(int filterType, int kernelSize, int iterations) {
    switch (filterType) {
    case 1:
    case 2:
    case 3: return kernelSize / 2;
    case 4:
    case 5: return iterations;  // the 3 x 3 square, once per iteration
    default: return -1;         // none: the image is its own result
    }
}

// The Gaussian, the box filter, the morphology and our own median read the
// real neighbours of a part of a larger image, so a tile of their result
// comes straight from the image. The library's median (kernels of 3 and 5)
// always takes a part on its own: its tiles are filtered with the rows and
// columns the kernel reaches, which are then dropped.
bool readsNeighbours(int filterType, int reach, int type) {
    return filterType != 3 || medianOfPartTakes(2 * reach + 1, type);
}

// What a core holds while it filters a tile of the given result size: the
// Gaussian its one row of 16-bit column sums, the library its buffers of
// kernel rows (the box filter's of int sums), the library's median its copy
// of the part with its borders and what the allocator of each core keeps of
// it between tiles (measured at 8000 x 6000), our own median its histograms.
std::size_t tileBytes(int filterType, int reach, cv::Size tile, const cv::Mat& image) {
    const auto wide = static_cast<std::size_t>(std::min(tile.width + 2 * reach, image.cols)) *
                      static_cast<std::size_t>(image.channels());
    const auto kernelRows = static_cast<std::size_t>(2 * reach + 4);
    switch (filterType) {
    case 1: return 2 * wide;
    case 2: return 4 * kernelRows * wide;
    case 3:
        if (readsNeighbours(filterType, reach, image.type())) {
            return medianOfPartBytes(tile.width, 2 * reach + 1, image.channels());
        }
        return 2 * static_cast<std::size_t>(std::min(tile.height + 2 * reach, image.rows)) * wide;
    default: return kernelRows * wide;
    }
}

// A tile's buffer: the tile, and for the filters that take a part on their
// own, what it reads around it.
cv::Size bufferSize(int filterType, int reach, cv::Size tile, const cv::Mat& image) {
    if (readsNeighbours(filterType, reach, image.type())) return tile;
    return {std::min(tile.width + 2 * reach, image.cols), std::min(tile.height + 2 * reach, image.rows)};
}

// The image in tiles, numbered row of tiles by row of tiles from the top.
// A tile's results go into the image in two steps: all but its last rows
// once the tiles beside it are filtered, its last rows, which the row of
// tiles below reads, kept aside until that row is filtered.
struct Tiling {
    cv::Size tile;
    cv::Size buffer;  // a tile's buffer
    int across;       // tiles in a row of tiles
    int count;        // tiles in all
    int beside;       // how far on in that order the last tile beside a tile that reads it is
    int below;        // the same for the last tile of any row that reads it
    int keptRows;     // the last rows of a tile, kept aside
    int tileBuffers;  // at most held at once: those being filtered, those whose neighbours are
    int keptBuffers;  // the last rows kept aside at once at most
    int workers;      // the cores that filter
};

Tiling tilingOf(int filterType, const cv::Mat& image, cv::Size tile, int reach, int workers) {
    const int across = (image.cols + tile.width - 1) / tile.width;
    const int down = (image.rows + tile.height - 1) / tile.height;
    const int beside = across > 1 ? (reach + tile.width - 1) / tile.width : 0;  // whole rows have none
    const int below = (reach + tile.height - 1) / tile.height * across + beside;
    return {tile,
            bufferSize(filterType, reach, tile, image),
            across,
            across * down,
            beside,
            below,
            std::min(reach, tile.height),
            workers + beside + 1,
            below + 1,
            workers};
}

std::size_t heldBytes(const Tiling& tiling, std::size_t pixelBytes) {
    const auto tileBytes = static_cast<std::size_t>(tiling.buffer.area()) * pixelBytes;
    const auto keptBytes = static_cast<std::size_t>(tiling.keptRows * tiling.tile.width) * pixelBytes;
    return static_cast<std::size_t>(tiling.tileBuffers) * tileBytes +
           static_cast<std::size_t>(tiling.keptBuffers) * keptBytes;
}

// The tiles, and how many cores filter them, that take the least time
// within the memory allowed: the results held and, per core, what the
// library holds while it filters. The time counts the pixels each tile
// filters beyond its own (rows beyond it go through the library's first pass
// also where it reads the image's own), a call's cost and the last tile,
// which may run alone. The Gaussian sums the columns it reads over the
// tile's own rows only. Our own median's time is its own (its histograms'
// steps), in which a tile's reach costs far less than a row of its results.
// Where the memory allows no tiles, the image is one tile of its own.
Tiling tilingFor(int filterType, int reach, const cv::Mat& image, std::size_t allowed, int cores) {
    const bool own = !readsNeighbours(filterType, reach, image.type());
    const bool ourMedian = filterType == 3 && !own;
    constexpr double callCost = 20000.0;  // pixels' worth
    Tiling best = tilingOf(filterType, image, image.size(), reach, 1);
    double bestTime = -1.0;
    for (int workers = cores;; workers = (workers + 1) / 2) {
        for (int rows = 16;; rows = std::min(2 * rows, image.rows)) {
            for (int cols = 16;; cols = std::min(2 * cols, image.cols)) {
                const Tiling tiling = tilingOf(filterType, image, {cols, rows}, reach, workers);
                // One worker leaves the Gaussian its own cores, each with its
                // row of sums.
                const int busy = workers == 1 && filterType == 1 ? cores : workers;
                const std::size_t working =
                    static_cast<std::size_t>(busy) * tileBytes(filterType, reach, tiling.tile, image);
                if (heldBytes(tiling, image.elemSize()) + working <= allowed) {
                    const double wide = std::min(cols + 2.0 * reach, 1.0 * image.cols);
                    const double high = std::min(rows + 2.0 * reach, 1.0 * image.rows);
                    const double firstPass = (filterType == 1 ? rows : high) * wide;
                    const double secondPass = own ? high * wide : static_cast<double>(rows) * cols;
                    const double tileTime = (ourMedian ? medianOfPartCost(tiling.tile, 2 * reach + 1)
                                                       : (firstPass + secondPass) / 2.0 / (1.0 * busy / workers)) +
                                            callCost;
                    const double time = tileTime * (static_cast<double>(tiling.count) / workers + 1.0);
                    if (bestTime < 0.0 || time < bestTime) {
                        bestTime = time;
                        best = tiling;
                    }
                }
                if (cols >= image.cols) break;
            }
            if (rows >= image.rows) break;
        }
        if (workers == 1) break;
    }
    return best;
}

// One tile of the result filtered into its buffer, which is as large as the
// largest tile with what it reads around it; the tile's results in it. The
// Gaussian's kernel is made once for all tiles.
cv::Mat filterTile(int filterType, const cv::Mat& image, const cv::Rect& tile, cv::Mat& buffer, int kernelSize,
                   int iterations, int reach, const std::optional<GaussianSmoothing>& gaussian) {
    if (readsNeighbours(filterType, reach, image.type())) {
        cv::Mat results = buffer(cv::Rect({0, 0}, tile.size()));
        if (gaussian) {
            gaussian->smoothArea(image, tile, results);
        } else if (filterType == 3) {
            medianOfPart(image, tile, results, kernelSize);
        } else {
            applyFilter(filterType, image(tile), results, kernelSize, iterations);
        }
        return results;
    }
    const cv::Rect read = cv::Rect(tile.x - reach, tile.y - reach, tile.width + 2 * reach, tile.height + 2 * reach) &
                          cv::Rect(0, 0, image.cols, image.rows);
    cv::Mat filtered = buffer(cv::Rect({0, 0}, read.size()));
    cv::medianBlur(image(read), filtered, kernelSize);
    return filtered(cv::Rect(tile.tl() - read.tl(), tile.size()));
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
    case 1: gaussianSmoothing(source, result, kernelSize); break;
    case 2: cv::blur(source, result, kernel, centre, smoothingBorder); break;
    case 3: medianOnEveryCore(source, result, kernelSize); break;
    case 4: cv::erode(source, result, cv::Mat(), centre, iterations); break;
    case 5: cv::dilate(source, result, cv::Mat(), centre, iterations); break;
    default: source.copyTo(result); break;
    }
}

void applyFilterInPlace(int filterType, cv::Mat& image, int kernelSize, int iterations, std::size_t allowedBytes) {
    const int reach = reachOf(filterType, kernelSize, iterations);
    if (reach <= 0 || image.empty()) return;  // no filter, or erosion or dilation no times: the image itself
    if (image.total() * image.elemSize() <= allowedBytes) {
        cv::Mat result;
        applyFilter(filterType, image, result, kernelSize, iterations);
        image = std::move(result);
        return;
    }
    // Every core takes the next piece of work as soon as it is free: putting
    // a tile's last rows into the image, then a tile's other rows, then
    // filtering the next tile, in their order, each as soon as the tiles that
    // read those pixels as they were are filtered. No core waits for the
    // others at the end of a row of tiles; one waits only where all the
    // results allowed are held, until the slowest tile is done.
    const int cores = std::max(1, cv::getNumThreads());
    const Tiling tiling = tilingFor(filterType, reach, image, allowedBytes, cores);
    const std::optional<GaussianSmoothing> gaussian =
        filterType == 1 ? std::optional<GaussianSmoothing>(kernelSize) : std::nullopt;
    const auto tileOf = [&](int index) {
        const cv::Point corner(index % tiling.across * tiling.tile.width, index / tiling.across * tiling.tile.height);
        return cv::Rect(corner, tiling.tile) & cv::Rect(0, 0, image.cols, image.rows);
    };
    // A single worker's tiles are whole rows as high as the memory allows:
    // they go into the image on every core.
    const auto copyRows = [&](const cv::Mat& from, cv::Mat into) {
        if (tiling.workers > 1) {
            from.copyTo(into);
            return;
        }
        cv::parallel_for_(
            cv::Range(0, from.rows), [&](const cv::Range& rows) { from.rowRange(rows).copyTo(into.rowRange(rows)); },
            cores);
    };
    const auto lastRowsOf = [&](const cv::Rect& tile) { return std::min(tiling.keptRows, tile.height); };
    std::vector<cv::Mat> tileBuffers(static_cast<std::size_t>(tiling.tileBuffers));
    std::vector<cv::Mat> keptBuffers(static_cast<std::size_t>(tiling.keptBuffers));
    std::vector<int> freeTiles(tileBuffers.size());
    std::vector<int> freeKept(keptBuffers.size());
    std::iota(freeTiles.begin(), freeTiles.end(), 0);
    std::iota(freeKept.begin(), freeKept.end(), 0);
    struct Progress {
        int tileBuffer = -1;
        cv::Mat results;  // in its buffer
        int keptBuffer = -1;
        bool filtered = false;
        bool split = false;  // its rows other than the last in the image, its last kept aside
    };
    enum class Step { none, finish, split, filter };
    std::vector<Progress> progress(static_cast<std::size_t>(tiling.count));
    int next = 0;       // the next tile to filter
    int filtered = 0;   // the tiles before it are all filtered
    int splitting = 0;  // the next tile to split
    int finishing = 0;  // the next tile whose last rows go into the image
    int finished = 0;   // tiles wholly in the image
    std::mutex mutex;
    std::condition_variable changed;
    std::exception_ptr failure;
    const auto doStep = [&](Step work, int index, cv::Mat& tileBuffer, cv::Mat& keptBuffer, cv::Mat& results) {
        const cv::Rect tile = tileOf(index);
        const int lastRows = lastRowsOf(tile);
        const cv::Rect last(tile.x, tile.y + tile.height - lastRows, tile.width, lastRows);
        if (work == Step::filter) {
            if (tileBuffer.empty()) tileBuffer.create(tiling.buffer, image.type());
            results = filterTile(filterType, image, tile, tileBuffer, kernelSize, iterations, reach, gaussian);
        } else if (work == Step::split) {
            if (keptBuffer.empty()) keptBuffer.create(tiling.keptRows, tiling.tile.width, image.type());
            if (tile.height > lastRows) {
                copyRows(results.rowRange(0, tile.height - lastRows), image(tile).rowRange(0, tile.height - lastRows));
            }
            results.rowRange(tile.height - lastRows, tile.height)
                .copyTo(keptBuffer(cv::Rect(0, 0, tile.width, lastRows)));
        } else {
            keptBuffer(cv::Rect(0, 0, tile.width, lastRows)).copyTo(image(last));
        }
    };
    const auto worker = [&] {
        std::unique_lock lock(mutex);
        while (finished < tiling.count && !failure) {
            Step work = Step::none;
            int index = -1;
            const bool allFiltered = filtered == tiling.count;
            if (finishing < splitting && progress[static_cast<std::size_t>(finishing)].split &&
                (allFiltered || filtered > finishing + tiling.below)) {
                work = Step::finish;
                index = finishing++;
            } else if (splitting < filtered && (allFiltered || filtered > splitting + tiling.beside) &&
                       !freeKept.empty()) {
                work = Step::split;
                index = splitting++;
                progress[static_cast<std::size_t>(index)].keptBuffer = freeKept.back();
                freeKept.pop_back();
            } else if (next < tiling.count && !freeTiles.empty()) {
                work = Step::filter;
                index = next++;
                progress[static_cast<std::size_t>(index)].tileBuffer = freeTiles.back();
                freeTiles.pop_back();
            }
            if (work == Step::none) {
                changed.wait(lock);
                continue;
            }
            Progress& tileProgress = progress[static_cast<std::size_t>(index)];
            cv::Mat& tileBuffer = tileBuffers[static_cast<std::size_t>(std::max(0, tileProgress.tileBuffer))];
            cv::Mat& keptBuffer = keptBuffers[static_cast<std::size_t>(std::max(0, tileProgress.keptBuffer))];
            lock.unlock();
            try {
                doStep(work, index, tileBuffer, keptBuffer, tileProgress.results);
            } catch (...) {
                // The others stop at their next step; the first failure is the one reported.
                lock.lock();
                if (!failure) failure = std::current_exception();
                changed.notify_all();
                return;
            }
            lock.lock();
            if (work == Step::filter) {
                tileProgress.filtered = true;
                while (filtered < tiling.count && progress[static_cast<std::size_t>(filtered)].filtered) {
                    ++filtered;
                }
            } else if (work == Step::split) {
                tileProgress.split = true;
                tileProgress.results.release();
                freeTiles.push_back(tileProgress.tileBuffer);
            } else {
                freeKept.push_back(tileProgress.keptBuffer);
                ++finished;
            }
            changed.notify_all();
        }
    };
    // A single worker runs on this thread, so that the library's own
    // parallel loops in it are not run one stripe after the other.
    if (tiling.workers == 1) {
        worker();
    } else {
        cv::parallel_for_(
            cv::Range(0, tiling.workers), [&](const cv::Range&) { worker(); }, tiling.workers);
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace wb
