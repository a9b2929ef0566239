#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "shell/tool_description.h"

namespace wb {

// The texts that describe workbench-apply and its tools, all made from the
// tools' descriptions: the help screens here, and anything else that states a
// parameter (a manual page) through the same functions, so that the two never
// disagree.

extern const char* const applyProgram;  // "workbench-apply"

// The usage lines for one tool, or for "TOOL", in lines of at most width
// characters.
std::string usage(const std::string& tool, std::size_t width = 80);

// What each exit status means, in one paragraph.
std::string exitStatusText();

// A value as the command line would give it: a choice by its name, a seed in
// hexadecimal.
std::string valueText(const ParameterValue& value, const CommandParameter& parameter);
// What a parameter accepts ("0..199", "above 0, at most 100", "0 sobel, 1 ...");
// empty for a switch or an image.
std::string parameterRange(const CommandParameter& parameter);
// The value a parameter has when not given, as the command line would give it;
// empty when it has none (it is required) or none worth showing.
std::string parameterInitial(const CommandParameter& parameter);
// The choice a parameter goes with ("with --filtr canny-filtr"); empty when it
// goes with every choice.
std::string parameterCondition(const CommandDescription& command, const CommandParameter& parameter);
// What follows "--NAME" in a usage line: " N", " X", " N|NAME", " FILE" or nothing.
std::string parameterPlaceholder(const CommandParameter& parameter);
// Condition, range, initial value (or "required") and the parameter's own
// help, which says what its rule makes of a value, in one sentence.
std::string parameterSummary(const CommandDescription& command, const CommandParameter& parameter);

// The words of text in lines of at most width characters, every line after
// the first indented as far as the first one's head.
std::string wrapped(const std::string& head, const std::string& text, std::size_t width);

// workbench --help: what the workbench does, its arguments and where its
// manual is, in lines of at most width characters.
std::string workbenchHelp(std::size_t width);

// workbench-apply --help and workbench-apply TOOL --help, in lines of at most
// width characters.
std::string toolListHelp(const std::vector<const ToolDescription*>& tools, std::size_t width);
std::string toolHelp(const ToolDescription& tool, std::size_t width);

}  // namespace wb
