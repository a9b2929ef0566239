#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/window_registry.h"

namespace wb {

// The real windows, on OpenCV's highgui (Qt backend on Debian).
class HighguiWindows final : public WindowRegistry {
public:
    HighguiWindows();
    ~HighguiWindows() override;

    int waitKey() override;

private:
    // What highgui hands back to a callback: whose window (and trackbar) it is.
    struct TrackbarLink;

    void nativeCreate(const std::string& window) override;
    void nativeShow(const std::string& window, const cv::Mat& image) override;
    void nativeDestroy(const std::string& window) override;
    void nativeAddTrackbar(const std::string& window, const Trackbar& trackbar) override;
    void nativeRebindTrackbar(const std::string& window, const Trackbar& trackbar) override;
    void nativeSetMouseCallback(const std::string& window) override;

    static void onNativeTrackbar(int position, void* link);
    static void onNativeMouse(int event, int x, int y, int flags, void* window);

    // A window closed with the window manager, if any.
    std::string closedWindow();

    // Links handed to highgui as callback data; they must outlive the sliders.
    std::map<std::pair<std::string, std::string>, std::unique_ptr<TrackbarLink>> links_;
    std::map<std::string, std::unique_ptr<TrackbarLink>> mouseLinks_;
    bool movingSliderItself_ = false;
};

}  // namespace wb
