#pragma once

#include <string>
#include <vector>

#include "shell/tool_description.h"

namespace wb {

// bash's completion of workbench-apply's command line, made at build time
// from the tools' descriptions and the command's options: the tools and
// the recipe commands; after a tool, its parameters and the options; after a choice, the names it takes;
// after --out-dir folders, after --format the formats written; file names
// elsewhere, and only they after "--"; a --name already on the line is not
// offered again. The script defines _workbench_apply, as bash calls it
// (COMP_WORDS, COMP_CWORD in, COMPREPLY out).
std::string applyCompletion(const std::vector<const ToolDescription*>& tools);

}  // namespace wb
