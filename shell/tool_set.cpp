#include "shell/tool_set.h"

#include "filter/filter_tool.h"
#include "threshold/threshold_tool.h"

namespace wb {

ToolSet makeToolSet(const Platform& platform) {
    ToolSet tools;
    tools.emplace('t', std::make_unique<ThresholdTool>(platform));
    tools.emplace('f', std::make_unique<FilterTool>(platform));
    return tools;
}

}  // namespace wb
