// Loading the scratch result the program has just written: decoded from the
// JPEG file (what every load did before, and still does for a file changed
// from outside) against the pixels kept from the save, after the checks that
// the file is still the one written. Saving with and without keeping them.
#include <string>

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "platform/image_files.h"
#include "tests/support/photo_like.h"
#include "tests/support/session.h"
#include "tools/sample_images.h"

namespace {

using wb::ColourMode;
using wb::ImageFiles;

enum Content { photo, thresholdedPhoto, drawnFruit };

cv::Mat content(int kind, cv::Size size) {
    const cv::Mat colour = wb::test::photoLikeImage(size);
    if (kind == photo) return colour;
    if (kind == thresholdedPhoto) {
        cv::Mat grey;
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        cv::adaptiveThreshold(grey, grey, 255.0, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 21, 0.0);
        return grey;
    }
    for (const auto& [name, image] : wb::renderSampleImages()) {
        if (name == "fruit.jpg") {
            cv::Mat resized;
            cv::resize(image, resized, size, 0.0, 0.0, cv::INTER_CUBIC);
            return resized;
        }
    }
    return {};
}

const char* contentName(int kind) {
    return kind == photo ? "photo" : kind == thresholdedPhoto ? "thresholded photo" : "drawn fruit";
}

// Arguments: content, width, height, recall, load mode (0 colour, 1 grey).
void loadScratchResult(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const cv::Size size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const auto recall = state.range(3) == 0 ? ImageFiles::Recall::none : ImageFiles::Recall::ownWrites;
    const ColourMode mode = state.range(4) == 0 ? ColourMode::colour : ColourMode::grey;
    const wb::test::Session folder;
    const ImageFiles files(folder.folder(), recall);
    if (!files.save("acc_temp.jpg", content(kind, size))) state.SkipWithError("cannot save");
    for (auto _ : state) benchmark::DoNotOptimize(files.load("acc_temp.jpg", mode));
    state.SetLabel(std::string(contentName(kind)) + (recall == ImageFiles::Recall::none ? ", decoded" : ", kept") +
                   (mode == ColourMode::colour ? ", colour" : ", grey"));
}

void saveScratchResult(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const cv::Size size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const auto recall = state.range(3) == 0 ? ImageFiles::Recall::none : ImageFiles::Recall::ownWrites;
    const wb::test::Session folder;
    const ImageFiles files(folder.folder(), recall);
    const cv::Mat image = content(kind, size);
    for (auto _ : state) benchmark::DoNotOptimize(files.save("acc_temp.jpg", image));
    state.SetLabel(std::string(contentName(kind)) + (recall == ImageFiles::Recall::none ? ", not kept" : ", kept"));
}

void sizesAndContents(benchmark::internal::Benchmark* b, bool withModes) {
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{2572, 1740}}) {
        for (const int kind : {photo, thresholdedPhoto, drawnFruit}) {
            for (const int recall : {0, 1}) {
                if (!withModes) {
                    b->Args({kind, width, height, recall});
                    continue;
                }
                for (const int mode : {0, 1}) b->Args({kind, width, height, recall, mode});
            }
        }
    }
}

BENCHMARK(loadScratchResult)->Apply([](auto* b) { sizesAndContents(b, true); }) -> Unit(benchmark::kMillisecond);
BENCHMARK(saveScratchResult)->Apply([](auto* b) { sizesAndContents(b, false); }) -> Unit(benchmark::kMillisecond);

}  // namespace
