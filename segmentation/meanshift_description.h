#pragma once

#include <limits>

#include "segmentation/meanshift_filtering.h"
#include "shell/tool_description.h"

namespace wb {

// The three values the mean-shift tool asks for, in the order it asks. The
// window radius is bounded where a pass at the working size stops ending
// within about 10 s on two cores of the development machine: at 100 and
// level 0, the slowest level, it took 5.2 to 9.6 s with the machine at rest
// (photo-like, drawn and blurred-noise images, colour radii 5 to 160) and up
// to 11.3 s while others were building on it; at 20 under 0.6 s. A radius
// below 1 acts as 1. Beyond the BGR diagonal (255 * sqrt 3, about 441.7)
// every colour lies within the colour radius, so larger values change
// nothing and every finite one is taken.
inline constexpr TypedNumber meanShiftSpatialRadius{
    "RO",  "ro", "Prosim vlozte radius okna: ",
    false, 0.0,  true,
    100.0, 20.0, "the window radius, in pixels of the 640 x 480 working copy"};
inline constexpr TypedNumber meanShiftColourRadius{
    "RB",
    "rb",
    "Prosim vlozte radius barvy: ",
    false,
    0.0,
    false,
    std::numeric_limits<double>::max(),
    40.0,
    "the colour radius, in BGR levels; beyond 441.7, the largest distance of two colours, it changes nothing"};
inline constexpr TypedNumber meanShiftLevels{"Uroven",
                                             "uroven",
                                             "Prosim vlozte uroven: ",
                                             true,
                                             0.0,
                                             false,
                                             static_cast<double>(maxMeanShiftLevels),
                                             2.0,
                                             "the highest pyramid level"};

const ToolDescription& meanShiftDescription();

}  // namespace wb
