#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/tool_description.h"

namespace wb {

// Something wrong with a command line, worded for its one line.
class CommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A --name the command takes besides the tool's parameters.
struct CommandOption {
    std::string name;  // after "--"
    bool takesValue = true;
    std::string placeholder;  // for its value in the help: " DIR", " EXT"
    std::string help;
};

// What a tool's part of a command line says, checked against the tool's
// description; no file is touched.
struct ToolArguments {
    // Every parameter that goes with the chosen values, given or initial;
    // image parameters are not among them (see imageFiles).
    ParameterValues values;
    std::map<std::string, std::string> imageFiles;  // an image parameter given: the file it names
    std::map<std::string, std::string> options;     // the command's options given: their text, "" for a switch
    std::vector<std::string> positional;            // the other arguments, in their order
    // A positional argument right after a switch, by its index in positional:
    // the switch's name. Perhaps meant as its value, which a switch has none of.
    std::map<std::size_t, std::string> afterSwitch;
    bool help = false;  // -h or --help: nothing else is checked then
};

// -h or --help.
bool isHelpArgument(const std::string& argument);

// The tool the command line names; nullptr when there is none of that name.
const ToolDescription* findTool(const std::vector<const ToolDescription*>& tools, const std::string& name);

// A tool's arguments (the ones after TOOL): --NAME VALUE or --NAME=VALUE for
// its parameters and the options, a switch alone, -h or --help anywhere, "--"
// before arguments that start with "-" yet are none. Throws CommandLineError.
ToolArguments parseToolArguments(const ToolDescription& tool, const std::vector<std::string>& arguments,
                                 const std::vector<CommandOption>& options = {});

}  // namespace wb
