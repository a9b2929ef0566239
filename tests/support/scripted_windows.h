#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/presentation.h"
#include "platform/window_registry.h"

namespace wb::test {

// The window layer of the tests: a script of what the user does, played back
// inside waitKey, and a record of what the user sees. It keeps the real
// layer's semantics (rebinding, writes before callbacks, deferred rebuilds,
// the order in which input is handed on).
class ScriptedWindows final : public WindowRegistry {
public:
    // Without recorded images the layer only keeps its bookkeeping (for
    // benchmarks). Given a screen, it also presents every image as the real
    // windows do there (scaled down to fit, the caption on top), so that
    // benchmarks count what showing costs.
    explicit ScriptedWindows(bool recordImages = true, std::optional<cv::Size> screen = std::nullopt)
        : recordImages_(recordImages), screen_(screen) {}

    // The script: each step is played when the program waits and all that
    // the user did before has been handed on. press("tso") presses t, s, o.
    ScriptedWindows& press(int key);
    ScriptedWindows& press(const std::string& keys);
    ScriptedWindows& escape() { return press(key::escape); }
    ScriptedWindows& move(const std::string& window, const std::string& trackbar, int position);
    ScriptedWindows& mouse(const std::string& window, int event, int x, int y, int flags);
    // A left-button stroke through the points: down, moves, up.
    ScriptedWindows& stroke(const std::string& window, const std::vector<cv::Point>& points);
    ScriptedWindows& close(const std::string& window);
    // Anything else, at this point of the script.
    ScriptedWindows& then(std::function<void()> action);
    // A step decided only when it is played: it may act, and may give a key.
    ScriptedWindows& step(std::function<std::optional<int>()> event);
    // The steps that userActs adds are what the user does while the program
    // is busy: they arrive together, when the layer next collects what
    // arrived (while a computation runs, after it has delivered a move or a
    // mouse event, or when it has nothing left). Each call is one such burst.
    // A computation's result is dropped, or not, by what the burst holds,
    // however quickly the computation ends.
    ScriptedWindows& meanwhile(const std::function<void(ScriptedWindows& user)>& userActs);

    // Plays the script up to the next key. When the script is over, or no
    // window is left that could give a key, the user presses ESC; a program
    // that keeps waiting after many of those is stuck.
    int waitKey() override;
    bool scriptFinished() const { return next_ == script_.size(); }

    // Acting at once, outside the script (benchmarks, random sessions).
    bool userMovesTrackbar(const std::string& window, const std::string& trackbar, int position);
    bool userMouse(const std::string& window, int event, int x, int y, int flags);
    void userStrokes(const std::string& window, const std::vector<cv::Point>& points);
    // A drag, or a stroke, made while the program was busy, and handed on
    // at once as the layer hands on what it has recorded.
    void userDragsWhileBusy(const std::string& window, const std::string& trackbar, const std::vector<int>& positions);
    void userStrokesWhileBusy(const std::string& window, const std::vector<cv::Point>& points);
    // As with the real windows, a closed window is hidden at once; its close
    // reads as ESC, once, when its turn comes, and it stays hidden until the
    // program destroys it or shows an image in it after that ESC. False when
    // the window is not open.
    bool userClosesWindow(const std::string& window);

    // What the user sees.
    bool isOpen(const std::string& window) const { return findWindow(window) != nullptr; }
    // What the window shows, its caption drawn on it as on an image shown
    // 1:1; empty when nothing shown since creation.
    const cv::Mat& shown(const std::string& window) const;
    // The caption given with the image the window shows last; null when none.
    const Caption* caption(const std::string& window) const;
    int timesCreated(const std::string& window) const;
    int timesShown(const std::string& window) const;
    // The progress texts the window has shown, in order, and whether one
    // shows now.
    const std::vector<std::string>& progressShown(const std::string& window) const;
    bool showsProgress(const std::string& window) const { return showingProgress_.count(window) != 0; }
    std::vector<std::string> trackbarNames(const std::string& window) const;
    std::vector<std::string> openWindows() const;

private:
    void nativeCreate(const std::string& window) override;
    void nativeShow(const std::string& window, const cv::Mat& image, const std::optional<Caption>& caption) override;
    void nativeDestroy(const std::string& window) override;
    void nativeAddTrackbar(const std::string&, const Trackbar&) override {}
    void nativeRebindTrackbar(const std::string&, const Trackbar&) override {}
    void nativeSetMouseCallback(const std::string&) override {}
    void nativeShowProgress(const std::string& window, const std::string& text) override;
    void nativeEndProgress(const std::string& window) override { showingProgress_.erase(window); }
    void collectArrivals() override;

    int escapeWhileStuck();
    void playNextStep();
    // The mouse events of a left-button stroke through the points: down, moves, up.
    static void forEachStrokeEvent(const std::vector<cv::Point>& points,
                                   const std::function<void(int event, cv::Point at, int flags)>& onEvent);

    // One step of the script: what the user does, and the key it gives, if any.
    using Event = std::function<std::optional<int>()>;
    struct Step {
        Event event;
        int burst;  // 0 for a step played on its own
    };

    bool recordImages_;
    std::optional<cv::Size> screen_;
    std::vector<Step> script_;
    std::size_t next_ = 0;
    int bursts_ = 0;
    int addingToBurst_ = 0;
    int unansweredEscapes_ = 0;  // ESCs given after the script or with no window to type into
    std::map<std::string, cv::Mat> shown_;
    std::map<std::string, Caption> captions_;
    Presenter presenter_;
    std::map<std::string, int> created_;
    std::map<std::string, int> showings_;
    std::map<std::string, std::vector<std::string>> progress_;
    std::set<std::string> showingProgress_;
};

}  // namespace wb::test
