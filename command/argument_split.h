#pragma once

#include <map>
#include <string>
#include <vector>

#include "command/tool_arguments.h"

namespace wb {

// A command line taken apart before any value is read: which parameters
// apply depends on the choices, so every --name is collected with its text
// first.
struct SplitArguments {
    std::map<std::string, std::string> given;  // --name: its text, "" for a switch
    std::vector<std::string> positional;
    std::map<std::size_t, std::string> afterSwitch;  // as in ToolArguments
    bool help = false;
};

SplitArguments splitArguments(const CommandDescription& command, const std::vector<std::string>& arguments,
                              const std::vector<CommandOption>& options);

}  // namespace wb
