#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/tool_table.h"
#include "command/apply_command.h"

namespace wb::test {

// One run of workbench-apply, in-process, in a folder of its own.
struct CommandRun {
    int status = -1;
    std::string out;
    std::string errors;
};

// errorsOnTerminal: standard error is a terminal, which shows a line of progress.
inline CommandRun runApplyIn(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                             bool errorsOnTerminal = false) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream errors;
    Console outConsole(in, out, "");
    Console errorConsole(in, errors, "", errorsOnTerminal);
    const ImageFiles files(folder, ImageFiles::Recall::none);
    CommandRun run;
    run.status = runApplyCommand(arguments, toolDescriptions(), outConsole, errorConsole, files);
    run.out = out.str();
    run.errors = errors.str();
    return run;
}

}  // namespace wb::test
