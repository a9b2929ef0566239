// The k-means tool per trackbar move, as it was (the library's clustering of
// float samples, the centres in one pass per cluster) and as it is (the
// colour clustering, the centres in one pass per worker), on photo-like
// images and on the drawn sample; and what each does once per visit.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "segmentation/colour_kmeans.h"
#include "segmentation/kmeans_colouring.h"
#include "tests/segmentation/kmeans_reference.h"
#include "tests/support/photo_like.h"
#include "tests/support/session.h"

namespace {

const cv::TermCriteria stopAfter(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10, 1.0);
constexpr std::uint64_t generatorState = 0x1234abcdull;

// Arguments: picture (0 photo-like, 1 drawn), width, height, clusters.
const cv::Mat& picture(const benchmark::State& state) {
    // Made once per size: a large photo-like image takes a while to make.
    static std::map<std::tuple<int, int, int>, cv::Mat> made;
    const auto key = std::make_tuple(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                     static_cast<int>(state.range(2)));
    cv::Mat& image = made[key];
    if (image.empty()) {
        const cv::Size size(std::get<1>(key), std::get<2>(key));
        image = std::get<0>(key) == 0 ? wb::test::photoLikeImage(size) : wb::test::sampleImage(size.width, size.height);
    }
    return image;
}

int clusters(const benchmark::State& state) { return static_cast<int>(state.range(3)); }

void oldMove(benchmark::State& state) {
    const cv::Mat& source = picture(state);
    const cv::Mat samples = wb::test::pixelSamples(source);
    cv::Mat labels;
    cv::Mat result(source.size(), source.type());
    for (auto _ : state) {
        cv::theRNG().state = generatorState;
        wb::test::libraryClustering(samples, clusters(state), stopAfter, labels);
        wb::paintClusters(labels, wb::test::runningMeanCentresOfSamples(samples, labels, clusters(state)), result);
        benchmark::DoNotOptimize(result.data);
    }
}

void newMove(benchmark::State& state) {
    const cv::Mat& source = picture(state);
    wb::ColourKMeans clustering(source);
    cv::Mat labels;
    cv::Mat result(source.size(), source.type());
    for (auto _ : state) {
        cv::theRNG().state = generatorState;
        clustering.cluster(clusters(state), stopAfter, labels);
        wb::paintClusters(labels, wb::runningMeanCentres(source, labels, clusters(state)), result);
        benchmark::DoNotOptimize(result.data);
    }
    state.counters["colours"] = clustering.distinctColours();
}

// The centres and the painting alone, from the same labels.
void oldCentresAndPainting(benchmark::State& state) {
    const cv::Mat& source = picture(state);
    const cv::Mat samples = wb::test::pixelSamples(source);
    cv::Mat labels;
    cv::theRNG().state = generatorState;
    wb::test::libraryClustering(samples, clusters(state), stopAfter, labels);
    cv::Mat result(source.size(), source.type());
    for (auto _ : state) {
        wb::paintClusters(labels, wb::test::runningMeanCentresOfSamples(samples, labels, clusters(state)), result);
        benchmark::DoNotOptimize(result.data);
    }
}

void newCentresAndPainting(benchmark::State& state) {
    const cv::Mat& source = picture(state);
    wb::ColourKMeans clustering(source);
    cv::Mat labels;
    cv::theRNG().state = generatorState;
    clustering.cluster(clusters(state), stopAfter, labels);
    cv::Mat result(source.size(), source.type());
    for (auto _ : state) {
        wb::paintClusters(labels, wb::runningMeanCentres(source, labels, clusters(state)), result);
        benchmark::DoNotOptimize(result.data);
    }
}

// Once per visit, before the first clustering: the float samples, or the
// colours counted.
void oldVisitStart(benchmark::State& state) {
    const cv::Mat& source = picture(state);
    for (auto _ : state) benchmark::DoNotOptimize(wb::test::pixelSamples(source).data);
}

void newVisitStart(benchmark::State& state) {
    const cv::Mat& source = picture(state);
    for (auto _ : state) {
        wb::ColourKMeans clustering(source);
        benchmark::DoNotOptimize(&clustering);
    }
}

using Measure = void (*)(benchmark::State&);

void registerPair(const char* what, Measure old, Measure now, const std::vector<std::int64_t>& args) {
    for (const auto& [name, measure] : {std::pair{"/old", old}, std::pair{"/new", now}}) {
        benchmark::RegisterBenchmark((std::string(what) + name).c_str(), measure)
            ->Args(args)
            ->ArgNames({"drawn", "width", "height", "K"})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

// Old and new of each case one after the other, so that they stand side by
// side in the output.
const bool registered = [] {
    const std::pair<int, int> sizes[] = {{1920, 1080}, {4000, 3000}};
    for (const int drawn : {0, 1}) {
        for (const auto& [width, height] : sizes) {
            for (const int k : {2, 8, 32}) registerPair("move", oldMove, newMove, {drawn, width, height, k});
            for (const int k : {2, 32}) {
                registerPair("centresAndPainting", oldCentresAndPainting, newCentresAndPainting,
                             {drawn, width, height, k});
            }
            registerPair("visitStart", oldVisitStart, newVisitStart, {drawn, width, height, 0});
        }
    }
    return true;
}();

}  // namespace
