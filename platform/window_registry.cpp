#include "platform/window_registry.h"

#include <algorithm>
#include <utility>

namespace wb {

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

cv::Mat WindowRegistry::displayable(const cv::Mat& image) {
    if (image.empty() || image.depth() == CV_8U) return image;
    cv::Mat converted;
    image.convertTo(converted, CV_8U);
    return converted;
}

WindowRegistry::Window* WindowRegistry::find(const std::string& window) {
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const Window& w) { return w.name == window; });
    return it == windows_.end() ? nullptr : &*it;
}

const WindowRegistry::Window* WindowRegistry::findWindow(const std::string& window) const {
    return const_cast<WindowRegistry*>(this)->find(window);
}

const WindowRegistry::Trackbar* WindowRegistry::findTrackbar(const std::string& window,
                                                             const std::string& trackbar) const {
    const Window* w = findWindow(window);
    if (w == nullptr) return nullptr;
    auto it =
        std::find_if(w->trackbars.begin(), w->trackbars.end(), [&](const Trackbar& t) { return t.name == trackbar; });
    return it == w->trackbars.end() ? nullptr : &*it;
}

WindowRegistry::Window& WindowRegistry::ensureWindow(const std::string& window) {
    if (Window* existing = find(window)) return *existing;
    windows_.push_back(Window{window, {}, {}});
    nativeCreate(window);
    return windows_.back();
}

void WindowRegistry::onWindow(const std::string& window, std::function<void()> op) {
    if (contains(deferredWindows_, window)) {
        deferred_.push_back(std::move(op));
    } else {
        op();
    }
}

void WindowRegistry::createWindow(const std::string& window) {
    onWindow(window, [this, window] { ensureWindow(window); });
}

void WindowRegistry::showImage(const std::string& window, const cv::Mat& image) { show(window, image, std::nullopt); }

void WindowRegistry::showImage(const std::string& window, const cv::Mat& image, const Caption& caption) {
    show(window, image, caption);
}

void WindowRegistry::show(const std::string& window, const cv::Mat& image, std::optional<Caption> caption) {
    cv::Mat shown = displayable(image);
    // A postponed show must show the pixels of now, not of whenever it runs.
    if (contains(deferredWindows_, window) && shown.data == image.data) shown = image.clone();
    onWindow(window, [this, window, shown, caption = std::move(caption)] {
        ensureWindow(window);
        if (!shown.empty()) nativeShow(window, shown, caption);
    });
}

void WindowRegistry::destroyWindow(const std::string& window) {
    if (contains(callbackWindows_, window) && !contains(deferredWindows_, window)) {
        deferredWindows_.push_back(window);
    }
    onWindow(window, [this, window] {
        auto it = std::find_if(windows_.begin(), windows_.end(), [&](const Window& w) { return w.name == window; });
        if (it == windows_.end()) return;
        windows_.erase(it);
        nativeDestroy(window);
    });
}

void WindowRegistry::createTrackbar(const std::string& trackbar, const std::string& window, int* value, int maximum,
                                    TrackbarCallback onChange) {
    onWindow(window, [this, trackbar, window, value, maximum, onChange = std::move(onChange)] {
        Window& w = ensureWindow(window);
        const int position = std::clamp(*value, 0, maximum);
        auto it =
            std::find_if(w.trackbars.begin(), w.trackbars.end(), [&](const Trackbar& t) { return t.name == trackbar; });
        if (it == w.trackbars.end()) {
            w.trackbars.push_back(Trackbar{trackbar, value, maximum, position, onChange});
            nativeAddTrackbar(window, w.trackbars.back());
        } else {
            *it = Trackbar{trackbar, value, maximum, position, onChange};
            nativeRebindTrackbar(window, *it);
        }
    });
}

void WindowRegistry::setMouseCallback(const std::string& window, MouseCallback onMouse) {
    onWindow(window, [this, window, onMouse = std::move(onMouse)] {
        ensureWindow(window).onMouse = onMouse;
        nativeSetMouseCallback(window);
    });
}

bool WindowRegistry::deliverTrackbarMove(const std::string& window, const std::string& trackbar, int position) {
    Window* w = find(window);
    if (w == nullptr) return false;
    auto it =
        std::find_if(w->trackbars.begin(), w->trackbars.end(), [&](const Trackbar& t) { return t.name == trackbar; });
    if (it == w->trackbars.end()) return false;
    position = std::clamp(position, 0, it->maximum);
    it->position = position;
    *it->value = position;
    // The callback may rebind or destroy this very trackbar: call a copy.
    const TrackbarCallback onChange = it->onChange;
    callbackWindows_.push_back(window);
    struct Leave {
        std::vector<std::string>& windows;
        ~Leave() { windows.pop_back(); }
    } leave{callbackWindows_};
    if (onChange) onChange(position);
    return true;
}

bool WindowRegistry::deliverMouse(const std::string& window, int event, int x, int y, int flags) {
    Window* w = find(window);
    if (w == nullptr || !w->onMouse) return false;
    const MouseCallback onMouse = w->onMouse;
    onMouse(event, x, y, flags);
    return true;
}

void WindowRegistry::runDeferred() {
    while (!deferred_.empty()) {
        std::vector<std::function<void()>> ops = std::move(deferred_);
        deferred_.clear();
        deferredWindows_.clear();
        for (auto& op : ops) op();
    }
    deferredWindows_.clear();
}

}  // namespace wb
