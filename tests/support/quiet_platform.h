#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "tests/support/scripted_windows.h"
#include "tests/support/session.h"

namespace wb::test {

// The windows as they were before the computations went off the window
// thread: every computation runs inside the call, on the caller's thread,
// the windows waiting for it. Benchmarks measure the hand-over against it.
class WorkOnWindowThread final : public WindowSystem {
public:
    explicit WorkOnWindowThread(WindowSystem& windows) : windows_(windows) {}

    void createWindow(const std::string& window) override { windows_.createWindow(window); }
    void showImage(const std::string& window, const cv::Mat& image) override { windows_.showImage(window, image); }
    void showImage(const std::string& window, const cv::Mat& image, const Caption& caption) override {
        windows_.showImage(window, image, caption);
    }
    void destroyWindow(const std::string& window) override { windows_.destroyWindow(window); }
    void createTrackbar(const std::string& trackbar, const std::string& window, int* value, int maximum,
                        TrackbarCallback onChange) override {
        windows_.createTrackbar(trackbar, window, value, maximum, std::move(onChange));
    }
    void setMouseCallback(const std::string& window, MouseCallback onMouse) override {
        windows_.setMouseCallback(window, std::move(onMouse));
    }
    int waitKey() override { return windows_.waitKey(); }
    WorkEnd runWork(const WorkSight&, Work work) override {
        WorkProgress progress;
        work(progress);
        return WorkEnd::done;
    }

private:
    WindowSystem& windows_;
};

// Where a benchmarked tool's computations run.
enum class WorkThread { aside, window };

// A platform for benchmarks that drive one tool directly: windows that keep
// no images (but present them as on that screen, when given one), a console
// that goes nowhere, files in a temporary folder.
class QuietPlatform {
public:
    explicit QuietPlatform(std::optional<cv::Size> screen = std::nullopt, WorkThread work = WorkThread::aside)
        : windows(false, screen),
          files_(folder_.folder()),
          platform_{work == WorkThread::aside ? static_cast<WindowSystem&>(windows) : workOnWindowThread_, console_,
                    files_} {}

    ScriptedWindows windows;
    const Platform& platform() const { return platform_; }
    void writeImage(const std::string& name, const cv::Mat& image) const { folder_.writeImage(name, image); }

private:
    Session folder_;
    std::istringstream in_;
    std::ostringstream out_;
    Console console_{in_, out_, ""};
    ImageFiles files_;
    WorkOnWindowThread workOnWindowThread_{windows};
    Platform platform_;
};

}  // namespace wb::test
