#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace wb {

// The bookkeeping both window layers share: which windows exist, their
// trackbars in creation order with their bindings, the mouse callbacks, and
// the deferral of what a trackbar callback does to its own window. A subclass
// supplies the native operations and the key wait; it feeds user input in
// through deliverTrackbarMove and deliverMouse.
class WindowRegistry : public WindowSystem {
public:
    struct Trackbar {
        std::string name;
        int* value;
        int maximum;
        int position;  // where the slider stands; the bound int may differ
        TrackbarCallback onChange;
    };
    struct Window {
        std::string name;
        std::vector<Trackbar> trackbars;
        MouseCallback onMouse;
    };

    void createWindow(const std::string& window) final;
    void showImage(const std::string& window, const cv::Mat& image) final;
    void showImage(const std::string& window, const cv::Mat& image, const Caption& caption) final;
    void destroyWindow(const std::string& window) final;
    void createTrackbar(const std::string& trackbar, const std::string& window, int* value, int maximum,
                        TrackbarCallback onChange) final;
    void setMouseCallback(const std::string& window, MouseCallback onMouse) final;

    const Window* findWindow(const std::string& window) const;
    const Trackbar* findTrackbar(const std::string& window, const std::string& trackbar) const;
    const std::vector<Window>& windows() const { return windows_; }

    // What a window shows for an image: 8-bit as it is, other depths
    // converted with saturation (as the JPEG writer converts them, so that a
    // saved result looks like the window); empty for an empty image.
    static cv::Mat displayable(const cv::Mat& image);

protected:
    // A user moved a slider: the layer writes the position into the bound int,
    // then calls the callback. False when no such trackbar exists.
    bool deliverTrackbarMove(const std::string& window, const std::string& trackbar, int position);
    // False when the window has no mouse callback.
    bool deliverMouse(const std::string& window, int event, int x, int y, int flags);

    bool insideCallback() const { return !callbackWindows_.empty(); }
    // Carries out what callbacks postponed; call only outside every callback.
    void runDeferred();

    virtual void nativeCreate(const std::string& window) = 0;
    // Never called with an empty image; always 8-bit. The caption goes on
    // what the window shows, not into the image.
    virtual void nativeShow(const std::string& window, const cv::Mat& image, const std::optional<Caption>& caption) = 0;
    virtual void nativeDestroy(const std::string& window) = 0;
    virtual void nativeAddTrackbar(const std::string& window, const Trackbar& trackbar) = 0;
    virtual void nativeRebindTrackbar(const std::string& window, const Trackbar& trackbar) = 0;
    virtual void nativeSetMouseCallback(const std::string& window) = 0;

private:
    Window* find(const std::string& window);
    Window& ensureWindow(const std::string& window);
    // Runs op now, or after the current callbacks when the window is being rebuilt.
    void onWindow(const std::string& window, std::function<void()> op);
    void show(const std::string& window, const cv::Mat& image, std::optional<Caption> caption);

    std::vector<Window> windows_;
    std::vector<std::string> callbackWindows_;  // windows whose trackbar callbacks are running
    std::vector<std::string> deferredWindows_;
    std::vector<std::function<void()>> deferred_;
};

}  // namespace wb
