#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/presentation.h"
#include "platform/window_placement.h"
#include "platform/window_registry.h"

namespace wb {

// The real windows, on OpenCV's highgui (its Qt backend on Debian). The
// keyboard stays with the program: when a window of it that has the focus
// is destroyed, or an image is shown in the main window while none of its
// windows has the focus, the main window asks for it.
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
    void nativeShowProgress(const std::string& window, const std::string& text) override;
    void nativeEndProgress(const std::string& window) override;
    void collectArrivals() override;

    static void onNativeTrackbar(int position, void* link);
    static void onNativeMouse(int event, int x, int y, int flags, void* link);

    // The user's save from highgui's toolbar, context menu or Ctrl+S: the
    // image the window shows, at full resolution.
    void saveShown(const std::string& window);
    // Shows the window's image at the size that fits with its trackbars.
    void present(const std::string& window, Shown& shown);
    // The keyboard's focus is in that window, or in any of the program's.
    bool keyboardInWindow(const std::optional<std::string>& window) const;
    // Asks the window system for the keyboard for the main window: a window
    // of the program that had it is gone, or the main window shows again
    // after a tool. The next key then counts whatever the window manager does.
    void focusMainWindow();
    struct Arrangement;
    class Arranger;
    // Where the layer put a window, frame and all. A move asked of the
    // window system is carried out later, and a window manager may first put
    // the window where it likes: once the window system reports the window
    // standing there, a move is the user's.
    struct Placed {
        cv::Rect area;
        bool moving = false;
        int moves = 0;  // asked for this place
        bool confirmed = false;
    };
    // Places the windows that are new or have changed their size, each
    // where it hides none of the others if it can, and the main window out
    // of their way; a window the user moved goes back to where it was left
    // whenever it opens.
    void arrangeSoon();
    void arrange();
    void place(const Arrangement& arrangement, const Window& window);
    std::vector<WindowFrame> framesBesides(const Arrangement& arrangement, const std::string& window,
                                           bool withMain) const;
    // What a window the layer has placed covers now; none before that.
    std::optional<WindowFrame> placedFrame(const Arrangement& arrangement, const Window& window) const;
    // The window system reports where a window stands now: where the layer
    // put it, or where the user has moved it.
    void noteWindowStands(const std::string& window, cv::Point at);
    cv::Size fittingSize(const std::string& window, cv::Size image) const;
    bool isClosed(const std::string& window) const { return isClosedByUser(window); }

    // Links handed to highgui as callback data; they must outlive the sliders.
    std::map<std::pair<std::string, std::string>, std::unique_ptr<Link>> links_;
    std::map<std::string, std::unique_ptr<Link>> mouseLinks_;
    std::map<std::string, Shown> shown_;
    std::map<std::string, Placed> placed_;         // the open windows the layer has placed
    std::map<std::string, cv::Point> keptPlaces_;  // where the user left windows, for the rest of the run
    std::unique_ptr<Arranger> arranger_;           // a pending arrangement goes with the layer
    Presenter presenter_;                          // its buffers serve one show after the other
    std::unique_ptr<InputRecorder> input_;
    bool movingSliderItself_ = false;
};

}  // namespace wb
