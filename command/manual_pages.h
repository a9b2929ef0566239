#pragma once

#include <string>
#include <vector>

#include "shell/tool_description.h"

namespace wb {

// The manual pages, in roff's man macros, made at build time from the tools'
// descriptions and from the very texts workbench-apply's help prints, so that
// a manual cannot say what the programs do not do. version is the one the
// package carries.

// workbench(1): the menu, every tool's keys, the files, the exit statuses.
std::string workbenchManual(const std::vector<const ToolDescription*>& tools, const std::string& version);

// workbench-apply(1): what its help says, every tool and parameter as the
// tool's help states it, the examples.
std::string applyManual(const std::vector<const ToolDescription*>& tools, const std::string& version);

struct ManualExample {
    std::vector<std::string> arguments;  // after "workbench-apply"
    std::string does;
};

// The examples of workbench-apply(1).
const std::vector<ManualExample>& applyExamples();

}  // namespace wb
