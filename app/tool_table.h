#pragma once

#include <vector>

#include "platform/platform.h"
#include "shell/tool.h"

namespace wb {

// Every tool of the workbench, in the order the main menu lists them.
ToolSet makeToolSet(const Platform& platform);

// The same tools' descriptions, in the same order, for the headless command.
std::vector<const ToolDescription*> toolDescriptions();

}  // namespace wb
