#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command/tool_arguments.h"
#include "platform/image_files.h"

namespace wb {

// The files a command names: INPUT OUTPUT, or --out-dir DIR and INPUT...,
// and how they are read and written.
struct FileArguments {
    std::vector<std::string> inputs;
    std::optional<std::string> output;
    std::optional<std::string> outDir;
    std::optional<std::string> format;  // --format: the results' extension, without its dot
    bool acceptDamaged = false;
    // How INPUT is read when not as a load gives it (see fileOptions).
    bool handedOn = false;
    std::string through;  // an extension with its dot, ".jpg"; empty when not given
};

// The command's options that concern files, with their help.
const std::vector<CommandOption>& fileOptions();

// Throws CommandLineError when the files do not add up to either form, or
// --format names no format that can be written.
FileArguments fileArguments(const ToolArguments& arguments);

// Throws CommandLineError when an output is the same file as an input,
// whatever the names they are given by (a link, "./"): the input is worth
// more, and nothing is written.
void refuseOverwritingInputs(const std::vector<std::string>& inputs, const std::vector<std::filesystem::path>& outputs,
                             const std::string& instead, const ImageFiles& files);

}  // namespace wb
