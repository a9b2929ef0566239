#pragma once

#include <functional>
#include <string>

#include <opencv2/core.hpp>

namespace wb {

using TrackbarCallback = std::function<void(int position)>;
using MouseCallback = std::function<void(int event, int x, int y, int flags)>;

namespace key {
inline constexpr int enter = 13;
inline constexpr int escape = 27;
}  // namespace key

// The windows every tool works with. Two implementations exist: the real one on
// highgui and a scripted one in the tests; both keep the same semantics:
//  - showing into a window that does not exist creates it (autosize);
//  - creating a trackbar under a name the window already has rebinds that
//    trackbar (bound int, maximum, callback; the slider takes the bound int);
//  - a user's move writes the new position into the bound int, then calls the
//    callback with it; callbacks run on the caller's thread inside waitKey;
//  - destroying a window removes its trackbars; a window destroyed from inside
//    one of its own trackbar callbacks is destroyed (and rebuilt by whatever
//    the callback does next) once that callback has returned;
//  - waitKey hands back only keys that produce a character, plus key::enter
//    and key::escape. Closing one of the program's windows with the window
//    manager reads as key::escape;
//  - what the user does in the program's windows (keys, moves, mouse
//    events, closes) is handed on once, in the order it was done, however
//    long the program was busy meanwhile. Moves of one trackbar made one
//    right after the other while the program was busy replace each other:
//    only the latest position is delivered, so a drag costs one recompute
//    after the one in progress. Input aimed at a window or a trackbar binding
//    that the program destroyed or replaced before its turn is dropped.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    virtual void createWindow(const std::string& window) = 0;
    virtual void showImage(const std::string& window, const cv::Mat& image) = 0;
    virtual void destroyWindow(const std::string& window) = 0;
    virtual void createTrackbar(const std::string& trackbar, const std::string& window, int* value, int maximum,
                                TrackbarCallback onChange) = 0;
    virtual void setMouseCallback(const std::string& window, MouseCallback onMouse) = 0;
    virtual int waitKey() = 0;
};

}  // namespace wb
