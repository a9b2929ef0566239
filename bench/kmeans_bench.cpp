// The k-means tool's own work (samples once a visit; centres and painting on
// every move) against the library's clustering it surrounds.
#include <benchmark/benchmark.h>

#include "segmentation/kmeans_colouring.h"
#include "tests/support/session.h"

namespace {

const cv::TermCriteria stopAfter(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10, 1.0);

cv::Mat photo(const benchmark::State& state) {
    return wb::test::sampleImage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

void libraryClustering(benchmark::State& state) {
    const cv::Mat samples = wb::pixelSamples(photo(state));
    const int clusters = static_cast<int>(state.range(2));
    cv::Mat labels;
    for (auto _ : state) {
        cv::theRNG().state = 0x1234abcdull;
        cv::kmeans(samples, clusters, labels, stopAfter, 1, cv::KMEANS_RANDOM_CENTERS);
        benchmark::DoNotOptimize(labels.data);
    }
}

// Once per visit: the first move of the trackbar fills the samples.
void sampleFilling(benchmark::State& state) {
    const cv::Mat source = photo(state);
    for (auto _ : state) benchmark::DoNotOptimize(wb::pixelSamples(source).data);
}

// Every move: the centres as running means and the painting.
void centresAndPainting(benchmark::State& state) {
    const cv::Mat source = photo(state);
    const cv::Mat samples = wb::pixelSamples(source);
    const int clusters = static_cast<int>(state.range(2));
    cv::Mat labels;
    cv::theRNG().state = 0x1234abcdull;
    cv::kmeans(samples, clusters, labels, stopAfter, 1, cv::KMEANS_RANDOM_CENTERS);
    cv::Mat result(source.size(), source.type());
    for (auto _ : state) {
        wb::paintClusters(labels, wb::runningMeanCentres(samples, labels, clusters), result);
        benchmark::DoNotOptimize(result.data);
    }
}

}  // namespace

BENCHMARK(libraryClustering)
    ->Args({1920, 1080, 8})
    ->Args({4000, 3000, 8})
    ->Args({4000, 3000, 32})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(sampleFilling)->Args({1920, 1080, 8})->Args({4000, 3000, 8})->Unit(benchmark::kMillisecond);
BENCHMARK(centresAndPainting)
    ->Args({1920, 1080, 8})
    ->Args({4000, 3000, 8})
    ->Args({4000, 3000, 32})
    ->Unit(benchmark::kMillisecond);
