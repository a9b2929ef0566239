/*
 * One table pairs each tool's description with the function that constructs it, and both lists are
 * built by walking it. Position i therefore means the same tool in either list, and a new row
 * reaches both.
 */
#include "app/tool_table.h"

#include "edges/edge_tool.h"
#include "filter/filter_tool.h"
#include "segmentation/kmeans_tool.h"
#include "segmentation/meanshift_tool.h"
#include "segmentation/pyramid_tool.h"
#include "segmentation/watershed_tool.h"
#include "threshold/threshold_tool.h"

namespace wb {

namespace {

struct Entry {
    const ToolDescription& (*description)();
    std::unique_ptr<Tool> (*make)(const Platform& platform);
};

// Gives the different tool classes one function signature, so that a plain pointer in the table
// can construct any of them.
template <class InteractiveTool>
std::unique_ptr<Tool> make(const Platform& platform) {
    return std::make_unique<InteractiveTool>(platform);
}

// In the order of the main menu.
constexpr Entry tools[] = {
    {thresholdDescription, make<ThresholdTool>}, {filterDescription, make<FilterTool>},
    {edgeDescription, make<EdgeTool>},           {pyramidDescription, make<PyramidTool>},
    {watershedDescription, make<WatershedTool>}, {meanShiftDescription, make<MeanShiftTool>},
    {kmeansDescription, make<KMeansTool>},
};

}  // namespace

ToolSet makeToolSet(const Platform& platform) {
    ToolSet set;
    for (const Entry& entry : tools) set.push_back(entry.make(platform));
    return set;
}

std::vector<const ToolDescription*> toolDescriptions() {
    std::vector<const ToolDescription*> descriptions;
    // Keeps the address of what the function returns by reference, so each description must
    // outlive the list.
    for (const Entry& entry : tools) descriptions.push_back(&entry.description());
    return descriptions;
}

}  // namespace wb
