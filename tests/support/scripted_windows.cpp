/*
 * Plays a user from a script and records what the program shows. The chained methods only append
 * steps to script_; waitKey() plays them from next_ on until a key is there to return, and answers
 * ESC once the script or the open windows run out. The methods whose names begin with "user" act
 * at once instead, from inside a step or a test. The native calls at the end fill the records that
 * shown(), caption() and the counters read.
 */
#include "tests/support/scripted_windows.h"

#include <stdexcept>

namespace wb::test {

namespace {

// The numbers OpenCV's mouse callbacks use for these events and for the flag of a held left
// button.
constexpr int mouseMove = 0;
constexpr int leftButtonDown = 1;
constexpr int leftButtonUp = 4;
constexpr int leftButtonFlag = 1;

}  // namespace

ScriptedWindows& ScriptedWindows::press(int key) {
    // A step that returns a value is a key press; the other kinds return nothing, and waitKey()
    // goes on past them.
    return step([key]() -> std::optional<int> { return key; });
}

ScriptedWindows& ScriptedWindows::press(const std::string& keys) {
    // Through unsigned char, so that a byte above 127 does not become a negative key. Each
    // character is a step of its own.
    for (char c : keys) press(static_cast<unsigned char>(c));
    return *this;
}

ScriptedWindows& ScriptedWindows::move(const std::string& window, const std::string& trackbar, int position) {
    // Names are captured by value because the step runs long after this call. The trackbar is
    // looked up only then, so the script may name one that the program has yet to create.
    return step([this, window, trackbar, position]() -> std::optional<int> {
        if (!recordTrackbarMove(window, trackbar, position)) {
            throw std::logic_error("script moves a trackbar that does not exist: " + window + " / " + trackbar);
        }
        return std::nullopt;
    });
}

ScriptedWindows& ScriptedWindows::mouse(const std::string& window, int event, int x, int y, int flags) {
    return step([this, window, event, x, y, flags]() -> std::optional<int> {
        recordMouse(window, event, x, y, flags);
        return std::nullopt;
    });
}

// Three points give four events: button down at the first, moves to the second and third, button
// up at the third. A single point gives down and up at the same place, an empty list nothing.
void ScriptedWindows::forEachStrokeEvent(const std::vector<cv::Point>& points,
                                         const std::function<void(int event, cv::Point at, int flags)>& onEvent) {
    if (points.empty()) return;
    onEvent(leftButtonDown, points.front(), leftButtonFlag);
    for (std::size_t i = 1; i < points.size(); ++i) onEvent(mouseMove, points[i], leftButtonFlag);
    onEvent(leftButtonUp, points.back(), 0);
}

ScriptedWindows& ScriptedWindows::stroke(const std::string& window, const std::vector<cv::Point>& points) {
    forEachStrokeEvent(points, [&](int event, cv::Point at, int flags) { mouse(window, event, at.x, at.y, flags); });
    return *this;
}

ScriptedWindows& ScriptedWindows::close(const std::string& window) {
    return step([this, window]() -> std::optional<int> {
        if (!userClosesWindow(window)) throw std::logic_error("script closes a window that is not open: " + window);
        return std::nullopt;
    });
}

// The action runs when the script reaches it. Steps it adds go to the end of the script, behind
// those already queued.
ScriptedWindows& ScriptedWindows::then(std::function<void()> action) {
    return step([action = std::move(action)]() -> std::optional<int> {
        action();
        return std::nullopt;
    });
}

ScriptedWindows& ScriptedWindows::step(std::function<std::optional<int>()> event) {
    // The tag is 0 outside meanwhile(), otherwise the number of the burst being written.
    script_.push_back(Step{std::move(event), addingToBurst_});
    return *this;
}

ScriptedWindows& ScriptedWindows::meanwhile(const std::function<void(ScriptedWindows& user)>& userActs) {
    // A burst inside a burst is part of it.
    const int outer = addingToBurst_;
    // Each outermost call takes a new number, so two calls in a row stay two bursts. A nested call
    // keeps the outer number, and restoring it afterwards leaves the rest of the outer burst with
    // the same tag.
    if (outer == 0) addingToBurst_ = ++bursts_;
    userActs(*this);
    addingToBurst_ = outer;
    return *this;
}

int ScriptedWindows::waitKey() {
    for (;;) {
        // Input already recorded is dealt with before another step is played.
        if (const std::optional<int> key = nextKey()) return *key;
        // With no window open the remaining steps are left unplayed.
        if (scriptFinished() || !hasOpenWindow()) return escapeWhileStuck();
        // An ordinary step is played alone, so the program can react before the next one; a burst
        // is played whole before nextKey() is asked again.
        if (script_[next_].burst != 0) {
            collectArrivals();
        } else {
            playNextStep();
        }
    }
}

void ScriptedWindows::playNextStep() {
    // A copy: the step may add to the script.
    const Event event = script_[next_++].event;
    if (const std::optional<int> key = event()) recordKey(*key);
}

void ScriptedWindows::collectArrivals() {
    if (scriptFinished()) return;
    // Only neighbouring steps with the same number are played: of the tags 1, 1, 2 the first two.
    // When the next step is not part of a burst, nothing is.
    const int burst = script_[next_].burst;
    while (burst != 0 && !scriptFinished() && script_[next_].burst == burst) playNextStep();
}

int ScriptedWindows::escapeWhileStuck() {
    // Gives out ESC up to a count of 64 and throws at 65, so a program that ignores it fails the
    // test instead of hanging it.
    if (++unansweredEscapes_ > 64) throw std::runtime_error("the program does not end: ESC after ESC is ignored");
    return key::escape;
}

// Delivers the move now, without a step. Deferred work runs before the return, but the result
// tells only of the delivery.
bool ScriptedWindows::userMovesTrackbar(const std::string& window, const std::string& trackbar, int position) {
    const bool delivered = deliverTrackbarMove(window, trackbar, position);
    runDeferred();
    return delivered;
}

bool ScriptedWindows::userMouse(const std::string& window, int event, int x, int y, int flags) {
    return deliverMouse(window, event, x, y, flags);
}

void ScriptedWindows::userStrokes(const std::string& window, const std::vector<cv::Point>& points) {
    forEachStrokeEvent(points,
                       [&](int event, cv::Point at, int flags) { userMouse(window, event, at.x, at.y, flags); });
}

void ScriptedWindows::userDragsWhileBusy(const std::string& window, const std::string& trackbar,
                                         const std::vector<int>& positions) {
    // The positions are only recorded here, so all of them are waiting when nextKey() runs. A key
    // it returns is dropped.
    for (int position : positions) recordTrackbarMove(window, trackbar, position);
    nextKey();
}

void ScriptedWindows::userStrokesWhileBusy(const std::string& window, const std::vector<cv::Point>& points) {
    forEachStrokeEvent(points,
                       [&](int event, cv::Point at, int flags) { recordMouse(window, event, at.x, at.y, flags); });
    // As with the drags, the whole stroke is recorded first and then handled in one go.
    nextKey();
}

bool ScriptedWindows::userClosesWindow(const std::string& window) { return recordClose(window); }

const cv::Mat& ScriptedWindows::shown(const std::string& window) const {
    // Lets a reference be returned for a window without a recorded image: the caller sees an empty
    // one.
    static const cv::Mat nothing;
    const auto it = shown_.find(window);
    return it == shown_.end() ? nothing : it->second;
}

const Caption* ScriptedWindows::caption(const std::string& window) const {
    const auto it = captions_.find(window);
    // Null both for a window not shown yet and for one whose latest image came without a caption.
    return it == captions_.end() ? nullptr : &it->second;
}

// The count outlives the window, so 2 means it was created again.
int ScriptedWindows::timesCreated(const std::string& window) const {
    const auto it = created_.find(window);
    return it == created_.end() ? 0 : it->second;
}

const std::vector<std::string>& ScriptedWindows::progressShown(const std::string& window) const {
    static const std::vector<std::string> none;
    const auto it = progress_.find(window);
    return it == progress_.end() ? none : it->second;
}

void ScriptedWindows::nativeShowProgress(const std::string& window, const std::string& text) {
    progress_[window].push_back(text);
    showingProgress_.insert(window);
}

int ScriptedWindows::timesShown(const std::string& window) const {
    const auto it = showings_.find(window);
    return it == showings_.end() ? 0 : it->second;
}

std::vector<std::string> ScriptedWindows::trackbarNames(const std::string& window) const {
    std::vector<std::string> names;
    if (const Window* w = findWindow(window)) {
        for (const Trackbar& trackbar : w->trackbars) names.push_back(trackbar.name);
    }
    return names;
}

std::vector<std::string> ScriptedWindows::openWindows() const {
    std::vector<std::string> names;
    for (const Window& window : windows()) names.push_back(window.name);
    return names;
}

void ScriptedWindows::nativeCreate(const std::string& window) { ++created_[window]; }

void ScriptedWindows::nativeShow(const std::string& window, const cv::Mat& image,
                                 const std::optional<Caption>& caption) {
    // An image for a window the user has closed leaves no trace, not even in the count.
    if (isClosedByUser(window)) return;
    ++showings_[window];
    if (caption) {
        captions_[window] = *caption;
    } else {
        // An image without a caption takes away the one shown before.
        captions_.erase(window);
    }
    if (screen_) {
        // The room left for the image depends on how many trackbars the window has at this moment.
        const cv::Size room = imageRoom(*screen_, static_cast<int>(findWindow(window)->trackbars.size()));
        presenter_.present(image, sizeToFit(image.size(), room), caption);
    }
    // Recorded at the image's own size, whatever the screen. copyTo reuses a buffer of the same
    // size and type, so a cv::Mat taken from shown() can change with the next image; clone it to
    // compare the two.
    if (recordImages_) presenter_.present(image, image.size(), caption).copyTo(shown_[window]);
}

// Only the picture and the caption go; the counts and progress texts stay for the test to read.
void ScriptedWindows::nativeDestroy(const std::string& window) {
    shown_.erase(window);
    captions_.erase(window);
}

}  // namespace wb::test
