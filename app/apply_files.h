#pragma once

#include <optional>
#include <string>

#include "app/file_arguments.h"
#include "app/recipe_command.h"
#include "platform/console.h"
#include "platform/image_files.h"
#include "shell/tool_description.h"

namespace wb {

// One image: read, computed, written with its recipe, to which the command
// adds step. The problem, if any, for its line.
std::optional<std::string> applyToFile(const Computation& computation, const CommandStep& step, ColourMode input,
                                       const std::string& from, const std::filesystem::path& to,
                                       const ImageFiles& files);

// Every input of --out-dir on all cores, a line of progress on a terminal,
// a line for each problem. The exit status; throws CommandLineError when the
// batch cannot start.
int applyToFiles(const CommandDescription& command, const FileArguments& arguments, const Computation& computation,
                 const CommandStep& step, Console& errors, const ImageFiles& files);

}  // namespace wb
