#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "shell/tool_description.h"

namespace wb {

// Every visit of the watershed tool starts its colours from this seed.
inline constexpr std::uint64_t watershedColourSeed = 0xFFFFFFFFFFFFFFFFull;

// The grey image under the regions: the source in grey, in three channels.
cv::Mat greyBackdropOf(const cv::Mat& source);

// What ENTER computes: the connected groups of strokes of the marker mask
// (8-bit, non-zero where painted) become the markers of a flood of the
// source; the regions come out in colours drawn from rng, boundaries white,
// over 20 % of the grey backdrop. False, with result untouched and rng
// unused, when the mask gives no marker at all.
bool floodFromMarkers(const cv::Mat& source, const cv::Mat& markerMask, const cv::Mat& greyBackdrop, cv::RNG& rng,
                      cv::Mat& markerLabels, cv::Mat& result);

const ToolDescription& watershedDescription();

}  // namespace wb
