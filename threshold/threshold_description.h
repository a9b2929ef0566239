#pragma once

#include <opencv2/core.hpp>

#include "shell/tool_description.h"

namespace wb {

// Adaptive thresholding of a grey image, and Otsu's global threshold.
struct ThresholdSettings {
    int offset;     // "Prah": subtracted from the local mean
    int method;     // "Metoda": mean or Gaussian-weighted
    int type;       // "Typ": binary or inverted
    int blockSize;  // "Blok": odd, at least 3
    int maxValue;   // "Konstanta": value of the pixels that pass
};

// The adaptive threshold needs an odd block of at least 3: an even position is
// raised to the next odd number, an odd one stays.
constexpr int blockSizeRule(int position) {
    const int odd = position - position % 2 + 1;
    return odd < 3 ? 3 : odd;
}

// The names and the arguments go crosswise on purpose: "Konstanta" is the
// value given to passing pixels, "Prah" the constant taken off the mean.
inline constexpr Slider<ThresholdSettings> thresholdSliders[] = {
    {"Prah", "prah", &ThresholdSettings::offset, 255, 0, nullptr, "the constant taken off the local mean"},
    {"Metoda", "metoda", &ThresholdSettings::method, 1, 0, nullptr, "the local mean: 0 plain, 1 Gaussian-weighted"},
    {"Typ", "typ", &ThresholdSettings::type, 1, 0, nullptr, "0 binary, 1 inverted"},
    {"Blok", "blok", &ThresholdSettings::blockSize, 199, 3, blockSizeRule,
     "the side of the neighbourhood; an even value is raised to the next odd one, and below 3 counts as 3"},
    {"Konstanta", "konstanta", &ThresholdSettings::maxValue, 255, 255, nullptr,
     "the value the pixels that pass receive"},
};

inline constexpr Switch thresholdOtsuSwitch{
    "otsu",
    "Otsu's global threshold in place of the adaptive one (the tool's key 'o'); the other parameters then "
    "do not count"};

// The grey image thresholded against its local means, into result (kept
// when it already has the image's size and type).
void thresholdAdaptive(const ThresholdSettings& settings, const cv::Mat& grey, cv::Mat& result);

// Otsu's global threshold: levels 0 and 255.
void thresholdOtsu(const cv::Mat& grey, cv::Mat& result);

const ToolDescription& thresholdDescription();

}  // namespace wb
