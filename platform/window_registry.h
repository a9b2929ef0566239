#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/window_system.h"

namespace wb {

// The bookkeeping both window layers share: which windows exist, their
// trackbars in creation order with their bindings, the mouse callbacks, the
// deferral of what a trackbar callback does to its own window, and the queue
// of what the user did, handed to the program in order. A subclass supplies
// the native operations and the key wait; it records user input as it
// arrives and takes it back through nextKey. It also runs the tools' long
// computations off the window thread, one at a time, and keeps the windows
// going while it waits for them.
class WindowRegistry : public WindowSystem {
public:
    WindowRegistry();
    // A dropped computation still running is asked to stop and waited for a
    // moment; one that cannot stop is left to finish unseen, on what it owns.
    ~WindowRegistry() override;
    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;

    struct Trackbar {
        std::string name;
        int* value;
        int maximum;
        int position;  // where the slider stands; the bound int may differ
        TrackbarCallback onChange;
        std::uint64_t binding;  // new at every creation and rebinding
    };
    // A window the user closed stays hidden until the program destroys it
    // or, once the close has been read, shows an image in it again.
    enum class Closed {
        no,
        recorded,  // its close waits in the queue behind earlier input
        handedOn,  // read as key::escape, once
    };
    struct Window {
        std::string name;
        std::vector<Trackbar> trackbars;
        MouseCallback onMouse;
        std::uint64_t instance;  // new at every creation: a rebuilt window is another one
        Closed closed = Closed::no;
    };

    void createWindow(const std::string& window) final;
    void showImage(const std::string& window, const cv::Mat& image) final;
    void showImage(const std::string& window, const cv::Mat& image, const Caption& caption) final;
    void destroyWindow(const std::string& window) final;
    void createTrackbar(const std::string& trackbar, const std::string& window, int* value, int maximum,
                        TrackbarCallback onChange) final;
    void setMouseCallback(const std::string& window, MouseCallback onMouse) final;
    WorkEnd runWork(const WorkSight& sight, Work work) final;

    // What a window shows while a computation goes on: how far it is when
    // it tells (done of total units), and how long it has run.
    static std::string progressText(long done, long total, std::chrono::steady_clock::duration elapsed);

    const Window* findWindow(const std::string& window) const;
    const Trackbar* findTrackbar(const std::string& window, const std::string& trackbar) const;
    const std::vector<Window>& windows() const { return windows_; }

    // What a window shows for an image: 8-bit as it is, other depths
    // converted with saturation (as the JPEG writer converts them, so that a
    // saved result looks like the window); empty for an empty image.
    static cv::Mat displayable(const cv::Mat& image);

    bool isClosedByUser(const std::string& window) const;
    // Some window could still give a key: one the user has not closed, or
    // one whose close waits to be read.
    bool hasOpenWindow() const;

protected:
    // What the user does, recorded in the order it happens and handed to the
    // program by nextKey. A key belongs to the program, not to the window it
    // was typed into: it counts even when that window is gone by its turn.
    // Moves, mouse events and closes aimed at a window or a trackbar binding
    // that is gone by then are dropped. The record calls are false when there
    // is no such window or trackbar.
    void recordKey(int key);
    // A move replaces the move of the same trackbar recorded right before
    // it: while the program is busy, a drag costs one recompute.
    bool recordTrackbarMove(const std::string& window, const std::string& trackbar, int position);
    bool recordMouse(const std::string& window, int event, int x, int y, int flags);
    // The window is hidden at once; its close reads as key::escape when its
    // turn comes.
    bool recordClose(const std::string& window);

    // Hands recorded input on in order up to the next key: delivers moves
    // and mouse events, collecting after each what arrived while it ran.
    // key::escape for a close, once. None once nothing recorded is left.
    std::optional<int> nextKey();
    // Records what the user did while the program was busy; the layer calls
    // it after every delivery, from outside every callback, and before it
    // destroys a window (from inside a callback too, when one destroys it),
    // while that window still counts as the program's: the keys it has
    // received are the program's to read.
    virtual void collectArrivals() = 0;

    // Input acted on at once, past the queue. A user moved a slider: the
    // layer writes the position into the bound int, then calls the callback.
    // False when no such trackbar exists.
    bool deliverTrackbarMove(const std::string& window, const std::string& trackbar, int position);
    // False when the window has no mouse callback.
    bool deliverMouse(const std::string& window, int event, int x, int y, int flags);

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
    // The sign of life while a computation runs, and its end.
    virtual void nativeShowProgress(const std::string& window, const std::string& text) = 0;
    virtual void nativeEndProgress(const std::string& window) = 0;

private:
    class Job;
    class Worker;
    struct KeyPress {
        int key;
    };
    struct TrackbarMove {
        std::string window;
        std::string trackbar;
        std::uint64_t binding;
        int position;
    };
    struct MouseEvent {
        std::string window;
        std::uint64_t instance;
        int event;
        int x;
        int y;
        int flags;
    };
    struct WindowClose {
        std::string window;
        std::uint64_t instance;
    };
    using UserInput = std::variant<KeyPress, TrackbarMove, MouseEvent, WindowClose>;

    Window* find(const std::string& window);
    Trackbar* findBar(const std::string& window, const std::string& trackbar);
    // A move or a mouse event; false when what it was aimed at is gone.
    bool deliver(const UserInput& input);
    Window& ensureWindow(const std::string& window);
    // Runs op now, or after the current callbacks when the window is being rebuilt.
    void onWindow(const std::string& window, std::function<void()> op);
    void show(const std::string& window, const cv::Mat& image, std::optional<Caption> caption);
    // No key recorded before an ESC or a close could use the running
    // computation's result, or a move recorded next computes it afresh.
    bool resultUnwanted(const WorkSight& sight) const;
    // Waits for the job, the windows going on, until it ends (true) or its
    // result is unwanted (false); shows the progress from a while after start.
    bool awaitJob(Job& job, const WorkSight& sight, std::chrono::steady_clock::time_point start);

    std::vector<Window> windows_;
    std::vector<std::string> callbackWindows_;  // windows whose trackbar callbacks are running
    std::vector<std::string> deferredWindows_;
    std::vector<std::function<void()>> deferred_;
    std::deque<UserInput> input_;
    std::uint64_t serial_ = 0;
    std::shared_ptr<Job> job_;        // the computation started last
    std::unique_ptr<Worker> worker_;  // runs the computations, from the first on
    std::optional<std::string> progressShown_;
};

}  // namespace wb
