// What the recipes add to the tools' work, old and new side by side: the edge
// tool's range check before the first stretch of a visit, beside the
// Laplacian it comes before; a threshold move's note of its values beside
// the move's thresholding; and the recipe text a save writes.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "bench/pictures.h"
#include "edges/library_operators.h"
#include "shell/result_recipe.h"
#include "threshold/threshold_description.h"

namespace {

using wb::bench::pictureArguments;
using wb::bench::pictureOf;

cv::Mat greyPicture(const benchmark::State& state) {
    cv::Mat grey;
    cv::cvtColor(pictureOf(state), grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// The operator stretches its source in place: every run gets a fresh copy.
void laplacianOneEdge(benchmark::State& state, bool checked) {
    const cv::Mat grey = greyPicture(state);
    cv::Mat source;
    for (auto _ : state) {
        grey.copyTo(source);
        if (checked) benchmark::DoNotOptimize(wb::stretchLeavesAsIs(source));
        benchmark::DoNotOptimize(wb::applyLaplacianOneEdge(source).data);
    }
}

void thresholdMove(benchmark::State& state, bool noted) {
    const cv::Mat grey = greyPicture(state);
    wb::ThresholdSettings settings = wb::initialSettings(wb::thresholdSliders);
    settings.blockSize = 21;
    wb::ResultRecipe recipe({}, wb::thresholdDescription().command);
    cv::Mat result;
    for (auto _ : state) {
        wb::thresholdAdaptive(settings, grey, result);
        if (noted) {
            wb::ParameterValues values;
            values.set(wb::thresholdOtsuSwitch, false);
            recipe.computedWith(settings, wb::thresholdSliders, std::move(values));
        }
        benchmark::DoNotOptimize(result.data);
    }
}

// A save after a chain of five steps.
void recipeText(benchmark::State& state) {
    wb::ImageOrigin origin;
    origin.recipe.source = "fruit.jpg";
    origin.recipe.sourceSha256 = std::string(64, 'a');
    for (int i = 0; i < 5; ++i) {
        origin.recipe.steps.push_back(
            {"threshold", {"--prah=3", "--metoda=0", "--typ=0", "--blok=15"}, wb::RecipeStep::Input::exact, "", {}});
    }
    wb::ResultRecipe recipe(origin, wb::thresholdDescription().command);
    wb::ParameterValues values;
    values.set(wb::thresholdOtsuSwitch, true);
    recipe.computedWith(wb::initialSettings(wb::thresholdSliders), wb::thresholdSliders, std::move(values));
    for (auto _ : state) benchmark::DoNotOptimize(recipe.text());
}

}  // namespace

BENCHMARK_CAPTURE(laplacianOneEdge, old_operator, false)->Apply([](auto* b) { pictureArguments(b); });
BENCHMARK_CAPTURE(laplacianOneEdge, new_checkedFirst, true)->Apply([](auto* b) { pictureArguments(b); });
BENCHMARK_CAPTURE(thresholdMove, old_thresholding, false)->Apply([](auto* b) { pictureArguments(b); });
BENCHMARK_CAPTURE(thresholdMove, new_noted, true)->Apply([](auto* b) { pictureArguments(b); });
BENCHMARK(recipeText)->Unit(benchmark::kMicrosecond);
