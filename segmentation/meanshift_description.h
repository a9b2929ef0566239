#pragma once

#include "segmentation/meanshift_filtering.h"
#include "shell/tool_description.h"

namespace wb {

// The three values the mean-shift tool asks for, in the order it asks. The
// work of one pass grows with the square of the window radius: at 20 and
// level 0 a pass at the working size takes up to about 0.8 s on two cores of
// the development machine (textured images; the library's single-threaded
// filtering took up to 6.7 s, and 13 s at 30). Beyond the BGR diagonal
// (255 * sqrt 3, about 441.7) every colour lies within the colour radius, so
// larger values change nothing.
inline constexpr TypedNumber meanShiftSpatialRadius{
    "RO",  "ro", "Prosim vlozte radius okna: ",
    false, 0.0,  true,
    20.0,  20.0, "the window radius, in pixels of the 640 x 480 working copy"};
inline constexpr TypedNumber meanShiftColourRadius{"RB",  "rb", "Prosim vlozte radius barvy: ",    false, 0.0, true,
                                                   442.0, 40.0, "the colour radius, in BGR levels"};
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
