#pragma once

#include <sstream>

#include "platform/platform.h"
#include "tests/support/scripted_windows.h"
#include "tests/support/session.h"

namespace wb::test {

// A platform for benchmarks that drive one tool directly: windows that keep
// no images, a console that goes nowhere, files in a temporary folder.
class QuietPlatform {
public:
    QuietPlatform() : files_(folder_.folder()) {}

    ScriptedWindows windows{false};
    const Platform& platform() const { return platform_; }
    void writeImage(const std::string& name, const cv::Mat& image) const { folder_.writeImage(name, image); }

private:
    Session folder_;
    std::istringstream in_;
    std::ostringstream out_;
    Console console_{in_, out_, ""};
    ImageFiles files_;
    Platform platform_{windows, console_, files_};
};

}  // namespace wb::test
