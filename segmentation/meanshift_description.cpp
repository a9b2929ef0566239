/*
 * Describes the mean-shift tool to the shell: its menu key, its command and the keys it offers.
 * The command works in two steps: the parsed values become a MeanShiftParameters, and the
 * Computation returned then filters whichever image it is given.
 */
#include "segmentation/meanshift_description.h"

#include "shell/tool.h"

namespace wb {

const ToolDescription& meanShiftDescription() {
    static const ToolDescription description{
        'm',
        "spusteni mean-shift",
        CommandDescription{
            "meanshift",
            "mean-shift filtering of a 640 x 480 copy, shown at the image's size",
            ColourMode::colour,
            {commandParameter(meanShiftSpatialRadius), commandParameter(meanShiftColourRadius),
             commandParameter(meanShiftLevels)},
            "The parameters are the three values the tool asks for; their initial values are the recommended ones.",
            [](const ParameterValues& values) -> Computation {
                const MeanShiftParameters parameters{values.real(meanShiftSpatialRadius),
                                                     values.real(meanShiftColourRadius), values.whole(meanShiftLevels)};
                // Captured by value, since the computation may run after the values it was made
                // from are gone.
                return [parameters](cv::Mat source) {
                    return Computed{meanShiftFilter(std::move(source), parameters), {}};
                };
            }},
        {saveKey, {"z", "closes the windows and asks for the three values again"}}};
    return description;
}

}  // namespace wb
