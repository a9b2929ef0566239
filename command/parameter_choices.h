#pragma once

#include <map>
#include <string>

#include "shell/tool_description.h"

namespace wb {

// Some parameters go with some values of a choice only (an edge operator's
// own trackbars with that operator).

// Every choice of the command by its name: the value given, or its initial one.
std::map<std::string, long long> chosenValues(const CommandDescription& command,
                                              const std::map<std::string, std::string>& given);

bool goesWith(const CommandParameter& parameter, const std::map<std::string, long long>& choices);

}  // namespace wb
