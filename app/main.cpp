#include <algorithm>
#include <string_view>
#include <vector>

#include <opencv2/core/utils/logger.hpp>

#include "app/tool_table.h"
#include "app/version.h"
#include "command/command_help.h"
#include "platform/highgui_windows.h"
#include "shell/workbench.h"

int main(int argc, char** argv) {
    wb::Console console = wb::Console::standard();
    // The arguments it takes, answered before any window opens (there may be
    // no screen to open one on); every other argument is ignored.
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const auto given = [&](std::string_view name) {
        return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
    };
    if (given("--version") || given("--help") || given("-h")) {
        console.print(given("--version") ? std::string("workbench ") + wb::projectVersion + "\n"
                                         : wb::workbenchHelp(console.columns()));
        wb::Console errors = wb::Console::standardError();
        return wb::reportOutputFailure("workbench", console, errors) ? 1 : 0;
    }
    // A file that cannot be read is a normal event here, reported in the
    // workbench's own words; OpenCV's warnings would only clutter the console.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    wb::HighguiWindows windows;
    wb::ImageFiles files;
    const wb::Platform platform{windows, console, files};
    wb::Workbench workbench(platform, wb::makeToolSet(platform));
    return workbench.run();
}
