#include "tests/support/scripted_windows.h"

#include <stdexcept>

namespace wb::test {

namespace {

constexpr int mouseMove = 0;
constexpr int leftButtonDown = 1;
constexpr int leftButtonUp = 4;
constexpr int leftButtonFlag = 1;

}  // namespace

ScriptedWindows& ScriptedWindows::press(int key) {
    script_.push_back([key]() -> std::optional<int> { return key; });
    return *this;
}

ScriptedWindows& ScriptedWindows::press(const std::string& keys) {
    for (char c : keys) press(static_cast<unsigned char>(c));
    return *this;
}

ScriptedWindows& ScriptedWindows::move(const std::string& window, const std::string& trackbar, int position) {
    script_.push_back([this, window, trackbar, position]() -> std::optional<int> {
        if (!userMovesTrackbar(window, trackbar, position)) {
            throw std::logic_error("script moves a trackbar that does not exist: " + window + " / " + trackbar);
        }
        return std::nullopt;
    });
    return *this;
}

ScriptedWindows& ScriptedWindows::mouse(const std::string& window, int event, int x, int y, int flags) {
    script_.push_back([this, window, event, x, y, flags]() -> std::optional<int> {
        userMouse(window, event, x, y, flags);
        return std::nullopt;
    });
    return *this;
}

ScriptedWindows& ScriptedWindows::stroke(const std::string& window, const std::vector<cv::Point>& points) {
    if (points.empty()) return *this;
    mouse(window, leftButtonDown, points.front().x, points.front().y, leftButtonFlag);
    for (std::size_t i = 1; i < points.size(); ++i) {
        mouse(window, mouseMove, points[i].x, points[i].y, leftButtonFlag);
    }
    return mouse(window, leftButtonUp, points.back().x, points.back().y, 0);
}

ScriptedWindows& ScriptedWindows::close(const std::string& window) {
    script_.push_back([this, window]() -> std::optional<int> {
        if (!isOpen(window)) throw std::logic_error("script closes a window that is not open: " + window);
        userClosesWindow(window);
        return key::escape;
    });
    return *this;
}

ScriptedWindows& ScriptedWindows::then(std::function<void()> action) {
    return step([action = std::move(action)]() -> std::optional<int> {
        action();
        return std::nullopt;
    });
}

ScriptedWindows& ScriptedWindows::step(std::function<std::optional<int>()> event) {
    script_.push_back(std::move(event));
    return *this;
}

int ScriptedWindows::waitKey() {
    if (!closed_.empty()) return escapeWhileStuck();
    while (next_ < script_.size()) {
        // A copy: the step may add to the script.
        const Event event = script_[next_++];
        if (const std::optional<int> key = event()) return *key;
    }
    return escapeWhileStuck();
}

int ScriptedWindows::escapeWhileStuck() {
    if (++unansweredEscapes_ > 64) throw std::runtime_error("the program does not end: ESC after ESC is ignored");
    return key::escape;
}

bool ScriptedWindows::userMovesTrackbar(const std::string& window, const std::string& trackbar, int position) {
    const bool delivered = deliverTrackbarMove(window, trackbar, position);
    runDeferred();
    return delivered;
}

bool ScriptedWindows::userMouse(const std::string& window, int event, int x, int y, int flags) {
    return deliverMouse(window, event, x, y, flags);
}

void ScriptedWindows::userClosesWindow(const std::string& window) { closed_.insert(window); }

const cv::Mat& ScriptedWindows::shown(const std::string& window) const {
    static const cv::Mat nothing;
    const auto it = shown_.find(window);
    return it == shown_.end() ? nothing : it->second;
}

const Caption* ScriptedWindows::caption(const std::string& window) const {
    const auto it = captions_.find(window);
    return it == captions_.end() ? nullptr : &it->second;
}

int ScriptedWindows::timesCreated(const std::string& window) const {
    const auto it = created_.find(window);
    return it == created_.end() ? 0 : it->second;
}

std::vector<std::string> ScriptedWindows::trackbarNames(const std::string& window) const {
    std::vector<std::string> names;
    if (const Window* w = findWindow(window)) {
        for (const Trackbar& trackbar : w->trackbars) names.push_back(trackbar.name);
    }
    return names;
}

std::vector<std::string> ScriptedWindows::openWindows() const {
    std::vector<std::string> names;
    for (const Window& window : windows()) names.push_back(window.name);
    return names;
}

void ScriptedWindows::nativeCreate(const std::string& window) { ++created_[window]; }

void ScriptedWindows::nativeShow(const std::string& window, const cv::Mat& image,
                                 const std::optional<Caption>& caption) {
    if (closed_.count(window) != 0) return;
    if (caption) {
        captions_[window] = *caption;
    } else {
        captions_.erase(window);
    }
    if (screen_) {
        const cv::Size room = imageRoom(*screen_, static_cast<int>(findWindow(window)->trackbars.size()));
        presenter_.present(image, sizeToFit(image.size(), room), caption);
    }
    if (recordImages_) presenter_.present(image, image.size(), caption).copyTo(shown_[window]);
}

void ScriptedWindows::nativeDestroy(const std::string& window) {
    shown_.erase(window);
    captions_.erase(window);
    closed_.erase(window);
}

}  // namespace wb::test
