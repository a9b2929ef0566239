#pragma once

#include <string>

#include "shell/tool_description.h"

namespace wb {

// The value a parameter's text gives, checked against its kind and range.
// An image parameter reads as an empty image: its file is read once the whole
// command is known to be good. Throws CommandLineError.
ParameterValue readValue(const CommandParameter& parameter, const std::string& text);

}  // namespace wb
