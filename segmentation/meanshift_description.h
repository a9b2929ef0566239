#pragma once

#include "segmentation/meanshift_filtering.h"
#include "shell/tool_description.h"

namespace wb {

// The three values the mean-shift tool asks for, in the order it asks. The
// work of one pass grows with the square of the window radius: at 20 a pass
// at the working size takes up to about 6 s on the development machine at
// level 0 (textured images), at 30 up to 13 s. Beyond the BGR diagonal
// (255 * sqrt 3, about 441.7) every colour lies within the colour radius, so
// larger values change nothing. The filtering refuses levels above 8.
inline constexpr TypedNumber meanShiftSpatialRadius{
    "RO",  "Prosim vlozte radius okna: ",
    false, 0.0,
    true,  20.0,
    20.0,  "the window radius, in pixels of the 640 x 480 working copy"};
inline constexpr TypedNumber meanShiftColourRadius{"RB", "Prosim vlozte radius barvy: ",    false, 0.0, true, 442.0,
                                                   40.0, "the colour radius, in BGR levels"};
inline constexpr TypedNumber meanShiftLevels{"Uroven", "Prosim vlozte uroven: ",   true, 0.0, false, 8.0,
                                             2.0,      "the highest pyramid level"};

const ToolDescription& meanShiftDescription();

}  // namespace wb
