#pragma once

#include <vector>

#include "platform/image_files.h"
#include "shell/recipe.h"
#include "shell/tool_description.h"

namespace wb {

// The image a recipe describes, computed again from its source file through
// every step: exactly the pixels the last step computed, before any encoding.
// Otherwise the problem, in one line: the recipe says it cannot be replayed,
// the source file is missing or not the one recorded, a step names a tool or
// a parameter this version does not know, or a step cannot compute.
// Checks the steps as a replay does before it reads any file: every step
// up to the first that cannot be computed names a tool this version knows
// and only its parameters, with values in their ranges. The problem in one
// line; empty when they hold.
std::string stepsProblem(const Recipe& recipe, const std::vector<const ToolDescription*>& tools);

Computed replayRecipe(const Recipe& recipe, const std::vector<const ToolDescription*>& tools, const ImageFiles& files);

}  // namespace wb
