#pragma once

#include <optional>
#include <sstream>

#include "platform/platform.h"
#include "tests/support/scripted_windows.h"
#include "tests/support/session.h"

namespace wb::test {

// A platform for benchmarks that drive one tool directly: windows that keep
// no images (but present them as on that screen, when given one), a console
// that goes nowhere, files in a temporary folder.
class QuietPlatform {
public:
    explicit QuietPlatform(std::optional<cv::Size> screen = std::nullopt)
        : windows(false, screen), files_(folder_.folder()) {}

    ScriptedWindows windows;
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
