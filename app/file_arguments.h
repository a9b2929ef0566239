#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/tool_arguments.h"
#include "platform/image_files.h"

namespace wb {

// The files a command names: INPUT OUTPUT, or --out-dir DIR and INPUT...
struct FileArguments {
    std::vector<std::string> inputs;
    std::optional<std::string> output;
    std::optional<std::string> outDir;
};

// The command's options that concern files.
const std::vector<CommandOption>& fileOptions();

// Throws CommandLineError when the files do not add up to either form.
FileArguments fileArguments(const ToolArguments& arguments);

// Throws CommandLineError unless results may be written to path: its folder
// exists and takes files, and its extension names a format OpenCV writes.
// what names the file in the message.
void checkWritable(const std::filesystem::path& path, const std::string& what, const ImageFiles& files);

}  // namespace wb
