#include <opencv2/core/utils/logger.hpp>

#include "app/tool_table.h"
#include "platform/highgui_windows.h"
#include "shell/workbench.h"

int main() {
    // A file that cannot be read is a normal event here, reported in the
    // workbench's own words; OpenCV's warnings would only clutter the console.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    wb::HighguiWindows windows;
    wb::Console console = wb::Console::standard();
    wb::ImageFiles files;
    const wb::Platform platform{windows, console, files};
    wb::Workbench workbench(platform, wb::makeToolSet(platform));
    return workbench.run();
}
