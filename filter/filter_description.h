#pragma once

#include "filter/filter_operations.h"
#include "shell/tool_description.h"

namespace wb {

// Smoothing and morphology filters on the colour image.
struct FilterSettings {
    int type;        // "FILTER": the filter, see filter_operations.h
    int level;       // "Uroven": the slider writes its position, a move the kernel size
    int iterations;  // erosion and dilation: what level held before the kernel-size rule
};

// The smoothing filters need an odd kernel of at least 3. The rule takes one
// off an even position and two off an odd one, so it is not idempotent: a
// stored kernel size k above 3 comes back as k - 2 whenever it runs again,
// which is what a change of filter or a new visit does.
constexpr int kernelSizeRule(int level) {
    const int odd = level - level % 2 - 1;
    return odd < 3 ? 3 : odd;
}

inline constexpr Slider<FilterSettings> filterSliders[] = {
    {"FILTER", "filter", &FilterSettings::type, filterCount - 1, 0, nullptr,
     "0 none, 1 Gaussian, 2 box, 3 median (smoothing), 4 erosion, 5 dilation"},
    {"Uroven", "uroven", &FilterSettings::level, 199, 3, kernelSizeRule,
     "the smoothing filters' kernel size, one below an even value and two below an odd one, at least 3; the "
     "number of times erosion and dilation run"},
};

// What a move of either trackbar does before the filter runs: the iteration
// count takes what "Uroven" holds, and the kernel-size rule lowers that.
inline void settleFilterSettings(FilterSettings& settings) {
    settings.iterations = settings.level;
    applyRules(settings, filterSliders);
}

const ToolDescription& filterDescription();

}  // namespace wb
