/*
 * Builds one object of each of seven tools, all on the same platform, and hands the set to the
 * caller. Workbench::onKey matches a pressed key with description().key, not with the character
 * passed here, so a changed key concerns both places.
 */
#include "shell/tool_set.h"

#include "edges/edge_tool.h"
#include "filter/filter_tool.h"
#include "segmentation/kmeans_tool.h"
#include "segmentation/meanshift_tool.h"
#include "segmentation/pyramid_tool.h"
#include "segmentation/watershed_tool.h"
#include "threshold/threshold_tool.h"

namespace wb {

ToolSet makeToolSet(const Platform& platform) {
    ToolSet tools;
    tools.emplace('t', std::make_unique<ThresholdTool>(platform));
    tools.emplace('f', std::make_unique<FilterTool>(platform));
    tools.emplace('h', std::make_unique<EdgeTool>(platform));
    tools.emplace('w', std::make_unique<WatershedTool>(platform));
    tools.emplace('m', std::make_unique<MeanShiftTool>(platform));
    tools.emplace('k', std::make_unique<KMeansTool>(platform));
    tools.emplace('p', std::make_unique<PyramidTool>(platform));
    return tools;
}

}  // namespace wb
