// Loading the scratch result the program has just written: decoded from the
// JPEG file (what every load did before, and still does for a file changed
// from outside) against the pixels kept from the save, after the checks that
// the file is still the one written. Saving with and without keeping them;
// with and without a recipe in the file, and what reading a file's recipe and
// hashing its bytes take beside decoding it.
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

// Measures what ImageFiles takes to save and read one image, over several kinds of content. Each
// benchmark unpacks its case from state.range, prepares a Session folder and the image before the
// loop, and times one ImageFiles call per iteration. Arguments go by position: sizesAndContents
// and recipeCases write them in the order the benchmarks read them, so both sides must change
// together. The enumerators serve as the first argument.
enum Content { photo, thresholdedPhoto, drawnFruit };

cv::Mat content(int kind, cv::Size size) {
    const cv::Mat colour = wb::test::photoLikeImage(size);
    if (kind == photo) return colour;
    if (kind == thresholdedPhoto) {
        cv::Mat grey;
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        // Runs in place on the single grey channel: a pixel above the mean of the 21 x 21 block
        // around it becomes 255, any other 0.
        cv::adaptiveThreshold(grey, grey, 255.0, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 21, 0.0);
        return grey;
    }
    // The picture is looked up by name and stretched to the requested size whatever its
    // proportions; if no sample has that name, the empty Mat below is returned.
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
    // The save goes through the same object as the loads, so that with ownWrites there is a write
    // of its own to recall. After SkipWithError the loop runs no iterations and the case is
    // reported as an error.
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
    // Made before the loop, so that only the save is timed.
    const cv::Mat image = content(kind, size);
    for (auto _ : state) benchmark::DoNotOptimize(files.save("acc_temp.jpg", image));
    state.SetLabel(std::string(contentName(kind)) + (recall == ImageFiles::Recall::none ? ", not kept" : ", kept"));
}

// withModes adds the fifth argument, which loadScratchResult reads as range(4). Two sizes, three
// contents and two recall settings make 12 cases, or 24 with modes.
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

// A three-step recipe, as long as a chain's usually is.
const std::string recipeText = [] {
    // Built once during static initialisation, before the benchmarks run. The 64 characters match
    // the length of a SHA-256 in hexadecimal.
    std::string text = "workbench-recipe 1\nsource \"fruit.jpg\"\nsource-sha256 " + std::string(64, 'a') + "\n";
    for (const char* tool : {"threshold", "filter", "kmeans"}) {
        // Each step adds seven lines, so with three header lines and the checksum the text has 3 +
        // 3 * 7 + 1 = 25.
        text += std::string("step \"") + tool + "\"\ninput exact\n";
        for (int i = 0; i < 5; ++i) text += "arg \"--parameter-" + std::to_string(i) + "=21\"\n";
    }
    return text + "checksum " + std::string(64, 'b') + "\n";
}();

// Arguments: content, width, height, extension (0 .jpg, 1 .png), recipe (0 none, 1 one).
void saveWithRecipe(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const cv::Size size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const std::string name = state.range(3) == 0 ? "result.jpg" : "result.png";
    const bool withRecipe = state.range(4) != 0;
    const wb::test::Session folder;
    const ImageFiles files(folder.folder(), ImageFiles::Recall::none);
    const cv::Mat image = content(kind, size);
    // The conditional yields a std::string value, so with a recipe each iteration also times a
    // copy of the text.
    for (auto _ : state) benchmark::DoNotOptimize(files.save(name, image, withRecipe ? recipeText : std::string()));
    state.SetLabel(std::string(contentName(kind)) + ", " + name + (withRecipe ? ", with recipe" : ", without"));
}

// Arguments: content, width, height, extension, what (0 decode, 1 recipe text, 2 SHA-256).
void readSavedFile(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const cv::Size size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const std::string name = state.range(3) == 0 ? "result.jpg" : "result.png";
    const wb::test::Session folder;
    const ImageFiles files(folder.folder(), ImageFiles::Recall::none);
    if (!files.save(name, content(kind, size), recipeText)) state.SkipWithError("cannot save");
    const char* what[] = {"decoded", "recipe text", "SHA-256"};
    for (auto _ : state) {
        // The last argument picks both the call here and the label below, so it must stay within 0
        // to 2; the default branch takes 2.
        switch (state.range(4)) {
        case 0: benchmark::DoNotOptimize(files.load(name, ColourMode::colour)); break;
        case 1: benchmark::DoNotOptimize(files.recipeText(name)); break;
        default: benchmark::DoNotOptimize(files.sha256(name)); break;
        }
    }
    state.SetLabel(std::string(contentName(kind)) + ", " + name + ", " + what[state.range(4)]);
}

// variants is how many values the last argument runs through from 0. With two contents and two
// extensions, 2 variants give 8 cases and 3 give 12.
void recipeCases(benchmark::internal::Benchmark* b, int variants) {
    for (const int kind : {photo, drawnFruit}) {
        for (const int extension : {0, 1}) {
            for (int variant = 0; variant < variants; ++variant) b->Args({kind, 2572, 1740, extension, variant});
        }
    }
}

// Apply hands over just the benchmark, so a lambda supplies the second parameter.
BENCHMARK(loadScratchResult)->Apply([](auto* b) { sizesAndContents(b, true); }) -> Unit(benchmark::kMillisecond);
BENCHMARK(saveScratchResult)->Apply([](auto* b) { sizesAndContents(b, false); }) -> Unit(benchmark::kMillisecond);
BENCHMARK(saveWithRecipe)->Apply([](auto* b) { recipeCases(b, 2); }) -> Unit(benchmark::kMillisecond);
BENCHMARK(readSavedFile)->Apply([](auto* b) { recipeCases(b, 3); }) -> Unit(benchmark::kMillisecond);

}  // namespace
