#include "shell/tool_set.h"

#include "threshold/threshold_tool.h"

namespace wb {

ToolSet makeToolSet(const Platform& platform) {
    ToolSet tools;
    tools.emplace('t', std::make_unique<ThresholdTool>(platform));
    return tools;
}

}  // namespace wb
