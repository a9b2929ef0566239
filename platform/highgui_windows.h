#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/presentation.h"
#include "platform/window_registry.h"

namespace wb {

// The real windows, on OpenCV's highgui (its Qt backend on Debian).
class HighguiWindows final : public WindowRegistry {
public:
    HighguiWindows();
    ~HighguiWindows() override;
    HighguiWindows(const HighguiWindows&) = delete;
    HighguiWindows& operator=(const HighguiWindows&) = delete;

    // Hands on what the user did in the program's windows, in order, up to
    // the next key; waits in short slices for more. A window closed by the
    // window manager reads as key::escape once, and stays hidden until the
    // program destroys it or shows an image in it again. key::escape also
    // when no window is left that could give a key.
    int waitKey() override;

private:
    // What highgui hands back to a callback: whose window (and trackbar) it is.
    struct Link {
        HighguiWindows* owner;
        std::string window;
        std::string trackbar;
    };
    // The last image given to a window, at full resolution, with its
    // caption, and the size it is shown at: smaller when the full size would
    // not fit on the screen.
    struct Shown {
        cv::Mat image;
        std::optional<Caption> caption;
        cv::Size displayed;
    };
    class InputRecorder;

    void nativeCreate(const std::string& window) override;
    void nativeShow(const std::string& window, const cv::Mat& image, const std::optional<Caption>& caption) override;
    void nativeDestroy(const std::string& window) override;
    void nativeAddTrackbar(const std::string& window, const Trackbar& trackbar) override;
    void nativeRebindTrackbar(const std::string& window, const Trackbar& trackbar) override;
    void nativeSetMouseCallback(const std::string& window) override;
    void collectArrivals() override;

    static void onNativeTrackbar(int position, void* link);
    static void onNativeMouse(int event, int x, int y, int flags, void* link);

    // Shows the window's image at the size that fits with its trackbars.
    void present(const std::string& window, Shown& shown);
    cv::Size fittingSize(const std::string& window, cv::Size image) const;
    bool isClosed(const std::string& window) const { return isClosedByUser(window); }

    // Links handed to highgui as callback data; they must outlive the sliders.
    std::map<std::pair<std::string, std::string>, std::unique_ptr<Link>> links_;
    std::map<std::string, std::unique_ptr<Link>> mouseLinks_;
    std::map<std::string, Shown> shown_;
    Presenter presenter_;  // its buffers serve one show after the other
    std::unique_ptr<InputRecorder> input_;
    bool movingSliderItself_ = false;
};

}  // namespace wb
