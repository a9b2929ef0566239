#pragma once

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/work_progress.h"

namespace wb {

using TrackbarCallback = std::function<void(int position)>;
using MouseCallback = std::function<void(int event, int x, int y, int flags)>;

// A label for the eye, written over what a window shows and never into the
// image itself. It keeps the size and place it has on an image shown 1:1
// when the image is shown smaller to fit the screen. The lettering is the
// same for every caption: Hershey simplex italic at scale 1.0, one pixel
// thick, 4-connected lines.
struct Caption {
    std::string text;
    cv::Point origin;  // the left end of its baseline, in pixels of the window
    cv::Scalar colour;
};

// A long computation of a tool: it runs off the window thread and owns (or
// shares, never to change them) everything it reads, and writes only what it
// owns, since it may outlive the wait for it.
using Work = std::function<void(WorkProgress& progress)>;

// Where the user watches a computation: the window that shows its progress,
// and the trackbars whose later move makes its result stale (their callbacks
// compute it afresh from all the settings).
struct WorkSight {
    std::string window;
    std::string trackbarWindow = {};
    std::vector<std::string> trackbars = {};
};

enum class WorkEnd {
    done,     // the result is there
    dropped,  // no longer wanted: what the user did meanwhile makes no use of it
};

namespace key {
inline constexpr int enter = 13;
inline constexpr int escape = 27;
}  // namespace key

// The windows every tool works with. Two implementations exist: the real one on
// highgui and a scripted one in the tests; both keep the same semantics:
//  - showing into a window that does not exist creates it (autosize); the
//    layer may read the shown image again until the window shows another
//    one (to fit it anew when a trackbar is added below it), so a caller
//    that changes those pixels shows them again;
//  - creating a trackbar under a name the window already has rebinds that
//    trackbar (bound int, maximum, callback; the slider takes the bound int);
//  - a user's move writes the new position into the bound int, then calls the
//    callback with it; callbacks run on the caller's thread inside waitKey;
//  - destroying a window removes its trackbars; a window destroyed from inside
//    one of its own trackbar callbacks is destroyed (and rebuilt by whatever
//    the callback does next) once that callback has returned;
//  - waitKey hands back only keys that produce a character, plus key::enter
//    and key::escape. Closing one of the program's windows with the window
//    manager reads as key::escape, once; the window is hidden from the close
//    on, until the program destroys it or shows an image in it again after
//    that key::escape (the main window, closed during a tool, ends the tool
//    and comes back with the next menu);
//  - what the user does in the program's windows (keys, moves, mouse
//    events, closes) is handed on once, in the order it was done, however
//    long the program was busy meanwhile. Moves of one trackbar made one
//    right after the other while the program was busy replace each other:
//    only the latest position is delivered, so a drag costs one recompute
//    after the one in progress;
//  - keys belong to the program, not to a window: a key typed into a window
//    counts, in its order, even when the program destroys that window
//    before its turn (ESC ESC typed quickly into a tool leaves the tool,
//    then the menu). Moves, mouse events and closes aimed at a window or a
//    trackbar binding that the program destroyed or replaced before their
//    turn are dropped;
//  - runWork runs a computation on a thread of its own while the windows go
//    on (painted, moved, zoomed, answering the window manager) and record
//    what the user does, handing none of it on meanwhile. After about 0.3 s
//    the sight's window shows that work goes on, and how far it is where
//    the work tells; that goes when runWork returns. The result is dropped,
//    the work asked to stop (it may finish on its own, unseen), when no key
//    recorded before an ESC or a close could use it: an ESC comes before any
//    other key, or the next input is a close or a move of one of the sight's
//    trackbars. One computation runs at a time: a dropped one still running
//    is waited for before the next starts (the windows going on meanwhile).
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    virtual void createWindow(const std::string& window) = 0;
    virtual void showImage(const std::string& window, const cv::Mat& image) = 0;
    virtual void showImage(const std::string& window, const cv::Mat& image, const Caption& caption) = 0;
    virtual void destroyWindow(const std::string& window) = 0;
    virtual void createTrackbar(const std::string& trackbar, const std::string& window, int* value, int maximum,
                                TrackbarCallback onChange) = 0;
    virtual void setMouseCallback(const std::string& window, MouseCallback onMouse) = 0;
    virtual int waitKey() = 0;
    virtual WorkEnd runWork(const WorkSight& sight, Work work) = 0;
};

}  // namespace wb
