// workbench-apply TOOL [--PARAMETER VALUE]... INPUT OUTPUT
// workbench-apply TOOL [--PARAMETER VALUE]... --out-dir DIR INPUT...
// workbench-apply [TOOL] --help
// workbench-apply --version
#include <opencv2/core/utils/logger.hpp>

#include "app/tool_table.h"
#include "command/apply_command.h"
#include "platform/interruption_cleanup.h"

int main(int argc, char** argv) {
    // The command reports unreadable files in its own words.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    // Help is wrapped to the terminal's width.
    wb::Console out = wb::Console::standard();
    wb::Console errors = wb::Console::standardError();
    // Every result is written once and read back never: nothing to keep.
    const wb::ImageFiles files(".", wb::ImageFiles::Recall::none);
    // Before the first thread is started: an interrupted command leaves no
    // temporary file behind.
    const wb::InterruptionCleanup cleanup(files.temporaryFiles());
    return wb::runApplyCommand(std::vector<std::string>(argv + 1, argv + argc), wb::toolDescriptions(), out, errors,
                               files);
}
