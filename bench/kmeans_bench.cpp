// The k-means tool per trackbar move, as it was (the library's clustering of
// float samples, the centres in one pass per cluster) and as it is (the
// colour clustering through the octree of the colour cube, the centres in
// one pass per worker), on photo-like images, on the drawn sample and on
// noise, with 2 to 256 clusters; and what each does once per visit.
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/pictures.h"
#include "segmentation/colour_kmeans.h"
#include "segmentation/kmeans_colouring.h"
#include "tests/segmentation/kmeans_reference.h"

namespace {

const cv::TermCriteria stopAfter(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10, 1.0);
constexpr std::uint64_t generatorState = 0x1234abcdull;

// Arguments: picture, width, height, clusters.
const cv::Mat& picture(const benchmark::State& state) {
    // Made once per size: a large photo-like image takes a while to make.
    static std::map<std::tuple<int, int, int>, cv::Mat> made;
    const auto key = std::make_tuple(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                     static_cast<int>(state.range(2)));
    cv::Mat& image = made[key];
    if (image.empty()) image = wb::bench::pictureOf(state);
    return image;
}

int clusters(const benchmark::State& state) { return static_cast<int>(state.range(3)); }

// The tool's work as it was: the library's clustering of float samples
// made once per visit, the centres in one pass over all samples per cluster.
class OldPath {
public:
    explicit OldPath(const cv::Mat& source) : samples_(wb::test::pixelSamples(source)) {}
    void cluster(int clusterCount, cv::Mat& labels) {
        wb::test::libraryClustering(samples_, clusterCount, stopAfter, labels);
    }
    void paint(const cv::Mat& labels, int clusterCount, cv::Mat& result) const {
        wb::paintClusters(labels, wb::test::runningMeanCentresOfSamples(samples_, labels, clusterCount), result);
    }
    void describe(benchmark::State&) const {}

private:
    cv::Mat samples_;
};

// And as it is: the colours counted once per visit; with the index of the
// pixels' colours up to its size of image and without it above.
class NewPath {
public:
    explicit NewPath(const cv::Mat& source, std::size_t mostIndexedPixels = std::size_t{1} << 24)
        : source_(source), clustering_(source, mostIndexedPixels) {}
    void cluster(int clusterCount, cv::Mat& labels) {
        clustering_.cluster(clusterCount, stopAfter, cv::theRNG(), labels);
    }
    void paint(const cv::Mat& labels, int clusterCount, cv::Mat& result) const {
        wb::paintClusters(labels, wb::runningMeanCentres(source_, labels, clusterCount), result);
    }
    void describe(benchmark::State& state) const { state.counters["colours"] = clustering_.distinctColours(); }

private:
    const cv::Mat& source_;
    wb::ColourKMeans clustering_;
};

// The same at one size, the pixels' clusters found through their colours'
// index or from their channels through the table of the colour cube.
class IndexedPath : public NewPath {
public:
    explicit IndexedPath(const cv::Mat& source) : NewPath(source, std::numeric_limits<std::size_t>::max()) {}
};
class TablePath : public NewPath {
public:
    explicit TablePath(const cv::Mat& source) : NewPath(source, 0) {}
};

// One trackbar move: clustering, centres and painting.
template <class Path>
void move(benchmark::State& state) {
    const cv::Mat& source = picture(state);
    Path path(source);
    cv::Mat labels;
    cv::Mat result(source.size(), source.type());
    for (auto _ : state) {
        cv::theRNG().state = generatorState;
        path.cluster(clusters(state), labels);
        path.paint(labels, clusters(state), result);
        benchmark::DoNotOptimize(result.data);
    }
    path.describe(state);
}

// The centres and the painting alone, from the same labels.
template <class Path>
void centresAndPainting(benchmark::State& state) {
    const cv::Mat& source = picture(state);
    Path path(source);
    cv::Mat labels;
    cv::theRNG().state = generatorState;
    path.cluster(clusters(state), labels);
    cv::Mat result(source.size(), source.type());
    for (auto _ : state) {
        path.paint(labels, clusters(state), result);
        benchmark::DoNotOptimize(result.data);
    }
}

// Once per visit, before the first clustering: the float samples, or the
// colours counted.
template <class Path>
void visitStart(benchmark::State& state) {
    const cv::Mat& source = picture(state);
    for (auto _ : state) {
        Path path(source);
        benchmark::DoNotOptimize(&path);
    }
}

using Measure = void (*)(benchmark::State&);

// Both of a pair of ways, under their names; the first, when the run is
// given iterations, in that many (the library's clustering of a big image
// takes many seconds).
void registerPair(const char* what, std::pair<const char*, Measure> first, std::pair<const char*, Measure> second,
                  const std::vector<std::int64_t>& args, int firstIterations = 0) {
    for (const auto& [name, measure] : {first, second}) {
        auto* b = benchmark::RegisterBenchmark((std::string(what) + name).c_str(), measure)
                      ->Args(args)
                      ->ArgNames({"picture", "width", "height", "K"})
                      ->Unit(benchmark::kMillisecond)
                      ->UseRealTime();
        if (firstIterations > 0 && name == first.first) b->Iterations(firstIterations);
    }
}

void registerPair(const char* what, Measure old, Measure now, const std::vector<std::int64_t>& args,
                  int oldIterations = 0) {
    registerPair(what, {"/old", old}, {"/new", now}, args, oldIterations);
}

// Old and new of each case one after the other, so that they stand side by
// side in the output.
const bool registered = [] {
    const std::pair<int, int> sizes[] = {{1920, 1080}, {4000, 3000}};
    for (const int picture : {int{wb::bench::photoLike}, int{wb::bench::drawn}, int{wb::bench::noise}}) {
        for (const auto& [width, height] : sizes) {
            for (const int k : {2, 4, 8, 16, 32})
                registerPair("move", move<OldPath>, move<NewPath>, {picture, width, height, k});
            // The most clusters the clustering takes, where the library's
            // takes seconds rather than minutes.
            if (width == 1920) {
                for (const int k : {64, 256})
                    registerPair("move", move<OldPath>, move<NewPath>, {picture, width, height, k});
            }
            for (const int k : {2, 32}) {
                registerPair("centresAndPainting", centresAndPainting<OldPath>, centresAndPainting<NewPath>,
                             {picture, width, height, k});
            }
            registerPair("visitStart", visitStart<OldPath>, visitStart<NewPath>, {picture, width, height, 0});
        }
        // Over 2^24 pixels, where the pixels' clusters are looked up from
        // their channels; the library's once per case.
        for (const auto& [width, height] : {std::pair{6000, 4000}, std::pair{8000, 6000}}) {
            for (const int k : {8, 32})
                registerPair("move", move<OldPath>, move<NewPath>, {picture, width, height, k}, 1);
            registerPair("visitStart", visitStart<OldPath>, visitStart<NewPath>, {picture, width, height, 0}, 1);
        }
        // Either way of finding the pixels' clusters at the same sizes.
        for (const auto& [width, height] : {std::pair{4000, 3000}, std::pair{8000, 6000}}) {
            for (const int k : {8, 32}) {
                registerPair("move", {"/indexed", move<IndexedPath>}, {"/table", move<TablePath>},
                             {picture, width, height, k});
            }
        }
    }
    return true;
}();

}  // namespace
