#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "platform/work_progress.h"
#include "segmentation/watershed_colouring.h"
#include "shell/tool_description.h"

namespace wb {

// Every visit of the watershed tool starts its colours from this seed.
inline constexpr Seed watershedColourSeed{
    "seed", 0xFFFFFFFFFFFFFFFFull,
    "where the region colours start; the initial value gives the colours of the first ENTER of a visit"};
inline constexpr ImageInput watershedMarkers{
    "markers",
    "an image of the markers, of the input's size: every pixel that is not black is painted, as the mouse paints "
    "in the tool; each connected group of painted pixels is one marker"};

// What ENTER computes: the markers, the outlines of the connected groups of
// strokes, become the seeds of a flood of the source; the regions come out
// in colours drawn from rng, boundaries white, over 20 % of the source's
// grey, into result. False, with result untouched and rng unused, when there
// is no marker at all; false too when progress is cancelled, with result
// untouched unless it is the source. Result may be source itself: then the
// source is flooded and painted in place, with no image beside it but two
// bits per pixel up to mostMarkers<std::uint16_t> markers, and its grey up to
// mostWideMarkers (see floodInPlace). Otherwise, beyond that many markers or
// when the source is not continuous, labels of their own are flooded beside
// the source, which is faster.
bool floodFromMarkers(const cv::Mat& source, const MarkerOutlines& markers, cv::RNG& rng, cv::Mat& result,
                      WorkProgress* progress = nullptr);

const ToolDescription& watershedDescription();

}  // namespace wb
