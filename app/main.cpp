#include <string_view>

#include <opencv2/core/utils/logger.hpp>

#include "app/tool_table.h"
#include "app/version.h"
#include "platform/highgui_windows.h"
#include "shell/workbench.h"

int main(int argc, char** argv) {
    wb::Console console = wb::Console::standard();
    // The one argument it takes, answered before any window opens; every
    // other argument is ignored.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") {
            console.print(std::string("workbench ") + wb::projectVersion + "\n");
            return 0;
        }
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
