#pragma once

#include "platform/platform.h"
#include "shell/workbench.h"

namespace wb {

// Every tool of the workbench by its main-menu key.
ToolSet makeToolSet(const Platform& platform);

}  // namespace wb
