#include "platform/highgui_windows.h"

#include <opencv2/highgui.hpp>

namespace wb {

namespace {

// Short enough that a window closed by the window manager is noticed at once,
// long enough to cost nothing.
constexpr int waitSliceMs = 50;

}  // namespace

struct HighguiWindows::TrackbarLink {
    HighguiWindows* owner;
    std::string window;
    std::string trackbar;
};

HighguiWindows::HighguiWindows() = default;

HighguiWindows::~HighguiWindows() { cv::destroyAllWindows(); }

void HighguiWindows::nativeCreate(const std::string& window) { cv::namedWindow(window, cv::WINDOW_AUTOSIZE); }

void HighguiWindows::nativeShow(const std::string& window, const cv::Mat& image) { cv::imshow(window, image); }

void HighguiWindows::nativeDestroy(const std::string& window) {
    cv::destroyWindow(window);
    for (auto it = links_.begin(); it != links_.end();) {
        it = it->first.first == window ? links_.erase(it) : std::next(it);
    }
    mouseLinks_.erase(window);
}

void HighguiWindows::nativeAddTrackbar(const std::string& window, const Trackbar& trackbar) {
    auto& link = links_[{window, trackbar.name}];
    link = std::make_unique<TrackbarLink>(TrackbarLink{this, window, trackbar.name});
    // The callback form: a bound pointer would make highgui warn for every trackbar.
    movingSliderItself_ = true;
    cv::createTrackbar(trackbar.name, window, nullptr, trackbar.maximum, &HighguiWindows::onNativeTrackbar,
                       link.get());
    cv::setTrackbarPos(trackbar.name, window, trackbar.position);
    movingSliderItself_ = false;
}

void HighguiWindows::nativeRebindTrackbar(const std::string& window, const Trackbar& trackbar) {
    // highgui keeps the first binding of a name; the registry holds the new
    // one, so only the slider's range and position change here.
    movingSliderItself_ = true;
    cv::setTrackbarMax(trackbar.name, window, trackbar.maximum);
    cv::setTrackbarPos(trackbar.name, window, trackbar.position);
    movingSliderItself_ = false;
}

void HighguiWindows::nativeSetMouseCallback(const std::string& window) {
    auto& link = mouseLinks_[window];
    link = std::make_unique<TrackbarLink>(TrackbarLink{this, window, {}});
    cv::setMouseCallback(window, &HighguiWindows::onNativeMouse, link.get());
}

void HighguiWindows::onNativeTrackbar(int position, void* data) {
    auto* link = static_cast<TrackbarLink*>(data);
    if (link->owner->movingSliderItself_) return;
    // Copies: the callback may destroy the window and with it this link.
    const std::string window = link->window;
    const std::string trackbar = link->trackbar;
    link->owner->deliverTrackbarMove(window, trackbar, position);
}

void HighguiWindows::onNativeMouse(int event, int x, int y, int flags, void* data) {
    auto* link = static_cast<TrackbarLink*>(data);
    const std::string window = link->window;
    link->owner->deliverMouse(window, event, x, y, flags);
}

std::string HighguiWindows::closedWindow() {
    for (const Window& window : windows()) {
        if (cv::getWindowProperty(window.name, cv::WND_PROP_VISIBLE) < 1.0) return window.name;
    }
    return {};
}

int HighguiWindows::waitKey() {
    for (;;) {
        const int code = cv::waitKeyEx(waitSliceMs);
        runDeferred();
        if (const std::string closed = closedWindow(); !closed.empty()) {
            forgetClosedWindow(closed);
            return key::escape;
        }
        if (code == key::enter || code == key::escape) return code;
        if (code > 0 && code < 256 && code != 255) return code;
    }
}

}  // namespace wb
