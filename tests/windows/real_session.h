#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

// Xlib's Display and Window, without its macros leaking into the tests.
struct _XDisplay;

namespace wb::test {

using namespace std::chrono_literals;
using XWindow = unsigned long;

// A trackbar as a real-window test addresses it: its row below the image
// (0 for the first one created) and its maximum.
struct Slider {
    int row;
    int maximum;
};

// A virtual X screen of its own (Xvfb on a free display number), without a
// window manager: a window opens where the program puts it, else at (0, 0).
class VirtualScreen {
public:
    explicit VirtualScreen(cv::Size size = {1920, 1080});
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    const std::string& display() const { return display_; }  // ":N"
    _XDisplay* connection() const { return connection_; }

    // Openbox on this screen, as a desktop has a window manager: it frames,
    // places and focuses the windows, and a close goes through it. Returns
    // once it manages the screen.
    void startWindowManager();
    bool hasWindowManager() const { return windowManager_ > 0; }

    // Puts the keys of a key's X name ("adiaeresis", "shift+d") that the
    // virtual keyboard lacks on spare keys of it, for the screen's life.
    // xdotool binds such a key itself for one press and unbinds it at once:
    // a program that reads the keyboard's layout only once it handles the
    // press (Qt does) may find it unbound by then and lose the key.
    void putOnKeyboard(const std::string& key);

private:
    pid_t windowManager_ = -1;
    pid_t server_ = -1;
    std::string display_;
    _XDisplay* connection_ = nullptr;
};

// One run of a real program (the workbench unless told otherwise) on its own
// virtual screen, in a fresh temporary folder, driven the way a user drives
// it: keys and clicks into named windows, lines on its standard input.
// Actions throw when their window does not show up in time; waits return an
// AssertionResult that tells what was there instead.
class RealSession {
public:
    struct Options {
        std::filesystem::path program;  // empty: the workbench of this build
        std::vector<std::string> arguments;
        // Written into the folder as fruit.jpg before the start; none when empty.
        cv::Mat fruit = defaultFruit();
        cv::Size screen{1920, 1080};
        // The program runs on the first this many of the cores the test may
        // use (all when 0): a computation then takes as long as on a small
        // laptop, whatever else the machine runs.
        int cores = 0;
        // A window manager on the screen from before the program starts.
        bool windowManager = false;
    };

    RealSession();
    explicit RealSession(Options options);
    ~RealSession();
    RealSession(const RealSession&) = delete;
    RealSession& operator=(const RealSession&) = delete;

    // The workbench's own sample "fruit.jpg" (800 x 600).
    static cv::Mat defaultFruit();

    // The folder the program runs in, and its files.
    const std::filesystem::path& folder() const { return folder_; }
    bool exists(const std::string& name) const { return std::filesystem::exists(folder_ / name); }

    // The visible window of exactly that name (case-sensitive), once it is there.
    XWindow window(const std::string& name, std::chrono::milliseconds timeout = 10s);
    ::testing::AssertionResult waitForWindowGone(const std::string& name, std::chrono::milliseconds timeout = 5s);
    cv::Rect geometry(const std::string& name);
    // What the window covers on the screen: with the window manager's frame
    // round it when there is one.
    cv::Rect frame(const std::string& name);
    // The program places the windows it opens; a move here is a user's drag,
    // and the window opens there again. Looking into a window or clicking
    // into it raises it first.
    void moveWindow(const std::string& name, int x, int y);

    // A key by its X name ("t", "Escape", "shift+d", "KP_Enter"), and then a
    // pause as long as a quick typist's between two keys. With a window
    // manager, plain keys only, as sendKeys takes them.
    void pressKey(const std::string& window, const std::string& key);
    // A key held down that long in the window, which has the focus for it,
    // then let go: the keyboard repeats it meanwhile, as a real one does.
    void holdKey(const std::string& window, const std::string& key, std::chrono::milliseconds duration);
    // Keys typed one after the other, that far apart.
    void pressKeys(const std::string& window, const std::vector<std::string>& keys, std::chrono::milliseconds apart);
    // Gives the window the keyboard's focus, as a click into it does with a
    // window manager: a window's shortcuts (Ctrl+S) act only then.
    void focus(const std::string& window);
    // Keys typed on the keyboard into whatever has its focus (a dialog's
    // field, a menu that popped up), that far apart.
    void typeKeys(const std::vector<std::string>& keys, std::chrono::milliseconds apart = 30ms);
    // Plain keys ("t", "Escape", "Return", "ctrl+s") sent straight to the window, as
    // the X server sends typed keys to the window with the focus, that far
    // apart (none: the whole burst goes to the server in one piece and
    // reaches the window before the program can act on the first). False
    // when the window was gone before a key's press reached it: that key
    // never reached the program.
    bool sendKeys(const std::string& window, const std::vector<std::string>& keys,
                  std::chrono::microseconds apart = {});
    // Moves the slider with a middle click on its groove, which jumps to the
    // value under the pointer. The value the click selects: the one asked
    // for, unless the groove has fewer pixels than the maximum has steps.
    int moveTrackbar(const std::string& window, Slider slider, int value);
    // A click on the trackbar's name and value, left of its groove, which
    // opens highgui's dialog for a value.
    void clickTrackbarName(const std::string& window, Slider slider);
    // A drag with the middle button held: it jumps to `from`, then passes
    // every value up to `to` in even steps over the duration, and lets go.
    void dragTrackbar(const std::string& window, Slider slider, int from, int to, std::chrono::milliseconds duration);
    // Mouse input at points of the image, given in the coordinates of the
    // image at full resolution (imageSize), whatever size it is shown at.
    void click(const std::string& window, cv::Size imageSize, cv::Point at, int button = 1);
    void drag(const std::string& window, cv::Size imageSize, const std::vector<cv::Point>& points);
    // What the window manager's close button does: WM_DELETE_WINDOW, sent
    // by the window manager itself when there is one.
    void closeWindow(const std::string& window);
    // Where the image stands in the window, in window coordinates.
    cv::Rect imageArea(const std::string& window, cv::Size imageSize);

    // The part of the window that is on the screen, raised above the others.
    cv::Mat screenshot(const std::string& window);
    void screenshot(const std::string& window, const std::filesystem::path& file);
    // The whole screen as it is.
    cv::Mat screenshot();
    // That part of the screen as it is at once, without waiting for the
    // program to settle: for timing how soon it paints.
    cv::Mat screenNow(cv::Rect area);
    // The screen's connection, for windows of other programs.
    _XDisplay* connection() const { return screen_.connection(); }

    // A line on the program's standard input; closeInput ends it.
    void type(const std::string& line);
    void closeInput();

    // Waits for the text in standard output, after the text the last
    // successful wait found: successive waits match in order.
    ::testing::AssertionResult waitForOutput(const std::string& text, std::chrono::milliseconds timeout = 10s);
    std::string output() const;
    std::string errors() const;
    // The exit status (128 + the signal's number after a signal), or none
    // while the program still runs after the timeout.
    std::optional<int> exitStatus(std::chrono::milliseconds timeout = 10s);

    // The workbench's own steps. The menu printed in full: it waits for a key.
    ::testing::AssertionResult waitForMenu(std::chrono::milliseconds timeout = 10s);
    // Waits for the menu (printed after the last match), then the tool's key
    // in the main window, and its banner on the console.
    ::testing::AssertionResult enterTool(const std::string& key, const std::string& banner);
    // ESC in the main window (the menu's, once it waits); the exit status.
    std::optional<int> leaveWorkbench();

private:
    struct Groove {
        int y;  // middle row
        int left;
        int right;
    };
    std::vector<Groove> grooves(const cv::Mat& shot) const;
    Groove groove(const std::string& window, Slider slider);
    void xdotool(const std::vector<std::string>& arguments, bool mustSucceed = true) const;
    // xdotool types into the window that has the focus on the virtual
    // keyboard and sends to any other window directly, deciding afresh for
    // the release: when the press takes the focus away (its window closes),
    // the key stays down on that keyboard and repeats into the window that
    // has the focus next. A user's finger lets go; so does this, after keys.
    void letGo(const std::vector<std::string>& keys) const;
    void readOutput(int fd, std::string& into);
    std::string describeWindows() const;

    Options options_;
    std::filesystem::path root_;    // holds the folder and the program's private files
    std::filesystem::path folder_;  // the program's working folder
    VirtualScreen screen_;
    pid_t program_ = -1;
    int input_ = -1;
    std::optional<int> status_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::string output_;
    std::string errors_;
    bool outputEnded_ = false;
    std::size_t matched_ = 0;  // end of the text the last wait found
    std::thread outputReader_;
    std::thread errorReader_;
};

}  // namespace wb::test
