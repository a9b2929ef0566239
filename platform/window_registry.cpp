#include "platform/window_registry.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace wb {

namespace {

using namespace std::chrono_literals;

// Most computations end within this: they are waited for as they always
// were, the windows not pumped meanwhile.
constexpr auto quickWork = 20ms;
// How often a longer wait lets the windows handle their events and looks at
// what the user did: often enough for an ESC to end the work at once.
constexpr auto workSlice = 10ms;
// A computation that has run this long shows that it goes on.
constexpr auto progressAfter = 300ms;
// The project's own loops stop between bands of rows within this once they
// are cancelled.
constexpr auto stopsWhenCancelled = 200ms;

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// One computation: its progress, shared with the worker, and its end.
class WindowRegistry::Job {
public:
    WorkProgress progress;

    void end(std::exception_ptr failure) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
            failure_ = std::move(failure);
        }
        endedSignal_.notify_all();
    }
    // True once it has ended.
    bool waitFor(std::chrono::steady_clock::duration duration) {
        std::unique_lock<std::mutex> lock(mutex_);
        return endedSignal_.wait_for(lock, duration, [this] { return ended_; });
    }
    bool ended() { return waitFor(std::chrono::steady_clock::duration::zero()); }
    // What the work threw, for the one who waited for its result.
    void rethrowFailure() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    std::mutex mutex_;
    std::condition_variable endedSignal_;
    bool ended_ = false;
    std::exception_ptr failure_;
};

// The thread the computations run on, one after the other, for the
// registry's life: a thread of its own for each would cost more than most
// computations (the thread pool OpenCV's loops share out their bands with
// takes in every new thread).
class WindowRegistry::Worker {
public:
    Worker() : state_(std::make_shared<State>()), thread_([state = state_] { serve(*state); }) {}
    // A computation still running when the program ends, a library routine
    // that cannot be stopped, is left to finish unseen: it owns what it
    // touches, and so does the thread.
    ~Worker() {
        {
            const std::lock_guard<std::mutex> lock(state_->mutex);
            state_->stopping = true;
        }
        state_->wake.notify_all();
        if (leftRunning_) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Only once the job before has ended.
    void start(std::shared_ptr<Job> job, Work work) {
        {
            const std::lock_guard<std::mutex> lock(state_->mutex);
            state_->job = std::move(job);
            state_->work = std::move(work);
        }
        state_->wake.notify_all();
    }
    void leaveRunning() { leftRunning_ = true; }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::shared_ptr<Job> job;
        Work work;
        bool stopping = false;
    };

    static void serve(State& state) {
        for (;;) {
            std::shared_ptr<Job> job;
            Work work;
            {
                std::unique_lock<std::mutex> lock(state.mutex);
                state.wake.wait(lock, [&state] { return state.stopping || state.job != nullptr; });
                if (state.stopping) return;
                job = std::move(state.job);
                work = std::move(state.work);
                state.job.reset();
                state.work = nullptr;
            }
            std::exception_ptr failure;
            try {
                work(job->progress);
            } catch (...) {
                failure = std::current_exception();
            }
            // What the work owned goes with it, before anyone learns that it has ended.
            work = nullptr;
            job->end(failure);
        }
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
    bool leftRunning_ = false;
};

WindowRegistry::WindowRegistry() = default;

WindowRegistry::~WindowRegistry() {
    if (job_) {
        job_->progress.cancel();
        if (!job_->waitFor(stopsWhenCancelled)) worker_->leaveRunning();
    }
    worker_.reset();
}

std::string WindowRegistry::progressText(long done, long total, std::chrono::steady_clock::duration elapsed) {
    // In tenths, so that a routine that tells nothing changes the text too.
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
    const std::string seconds = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
    if (total <= 0) return "Vypocet probiha: " + seconds;
    const long percent = std::clamp(done, 0L, total) * 100 / total;
    return "Vypocet probiha: " + std::to_string(percent) + " % (" + seconds + ")";
}

cv::Mat WindowRegistry::displayable(const cv::Mat& image) {
    // An 8-bit image comes back sharing its pixels with the caller's; other depths are converted
    // unscaled and saturated, so a 16-bit 300 becomes 255.
    if (image.empty() || image.depth() == CV_8U) return image;
    cv::Mat converted;
    image.convertTo(converted, CV_8U);
    return converted;
}

WindowRegistry::Window* WindowRegistry::find(const std::string& window) {
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const Window& w) { return w.name == window; });
    return it == windows_.end() ? nullptr : &*it;
}

const WindowRegistry::Window* WindowRegistry::findWindow(const std::string& window) const {
    return const_cast<WindowRegistry*>(this)->find(window);
}

WindowRegistry::Trackbar* WindowRegistry::findBar(const std::string& window, const std::string& trackbar) {
    Window* w = find(window);
    if (w == nullptr) return nullptr;
    auto it =
        std::find_if(w->trackbars.begin(), w->trackbars.end(), [&](const Trackbar& t) { return t.name == trackbar; });
    return it == w->trackbars.end() ? nullptr : &*it;
}

const WindowRegistry::Trackbar* WindowRegistry::findTrackbar(const std::string& window,
                                                             const std::string& trackbar) const {
    return const_cast<WindowRegistry*>(this)->findBar(window, trackbar);
}

bool WindowRegistry::isClosedByUser(const std::string& window) const {
    const Window* w = findWindow(window);
    // True as soon as the close is recorded, before nextKey has reported it.
    return w != nullptr && w->closed != Closed::no;
}

bool WindowRegistry::hasOpenWindow() const {
    // A window whose close is still queued counts as open, so a loop that runs while this holds
    // still gets to read that close.
    return std::any_of(windows_.begin(), windows_.end(), [](const Window& w) { return w.closed != Closed::handedOn; });
}

WindowRegistry::Window& WindowRegistry::ensureWindow(const std::string& window) {
    if (Window* existing = find(window)) return *existing;
    windows_.push_back(Window{window, {}, {}, ++serial_});
    nativeCreate(window);
    return windows_.back();
}

// Once a window has a postponed destroy, its later operations queue behind it and keep their
// order; operations on other windows run at once. They may run after the caller has returned, so
// each op holds copies of its arguments.
void WindowRegistry::onWindow(const std::string& window, std::function<void()> op) {
    if (contains(deferredWindows_, window)) {
        deferred_.push_back(std::move(op));
    } else {
        op();
    }
}

void WindowRegistry::createWindow(const std::string& window) {
    onWindow(window, [this, window] { ensureWindow(window); });
}

void WindowRegistry::showImage(const std::string& window, const cv::Mat& image) { show(window, image, std::nullopt); }

void WindowRegistry::showImage(const std::string& window, const cv::Mat& image, const Caption& caption) {
    show(window, image, caption);
}

void WindowRegistry::show(const std::string& window, const cv::Mat& image, std::optional<Caption> caption) {
    cv::Mat shown = displayable(image);
    // A postponed show must show the pixels of now, not of whenever it runs.
    if (contains(deferredWindows_, window) && shown.data == image.data) shown = image.clone();
    onWindow(window, [this, window, shown, caption = std::move(caption)] {
        Window& w = ensureWindow(window);
        if (shown.empty()) return;
        // Its close has been read (the main window's ends a tool): the
        // program wants it back.
        if (w.closed == Closed::handedOn) w.closed = Closed::no;
        nativeShow(window, shown, caption);
    });
}

void WindowRegistry::destroyWindow(const std::string& window) {
    // The name is listed before onWindow looks, so this destroy is itself the first operation
    // postponed.
    if (contains(callbackWindows_, window) && !contains(deferredWindows_, window)) {
        deferredWindows_.push_back(window);
    }
    onWindow(window, [this, window] {
        if (find(window) == nullptr) return;
        // The keys typed into it are the program's: they are recorded
        // while it still counts as one of its windows.
        collectArrivals();
        auto it = std::find_if(windows_.begin(), windows_.end(), [&](const Window& w) { return w.name == window; });
        // Erased before the native window goes, so input reported for it during nativeDestroy
        // finds no window and is refused.
        windows_.erase(it);
        nativeDestroy(window);
    });
}

void WindowRegistry::createTrackbar(const std::string& trackbar, const std::string& window, int* value, int maximum,
                                    TrackbarCallback onChange) {
    onWindow(window, [this, trackbar, window, value, maximum, onChange = std::move(onChange)] {
        Window& w = ensureWindow(window);
        // Needs maximum to be at least 0. With *value 12 and maximum 10 the bar starts at 10, and
        // *value is not corrected here. The pointer is kept for later moves, so the int must
        // outlive the trackbar.
        const int position = std::clamp(*value, 0, maximum);
        auto it =
            std::find_if(w.trackbars.begin(), w.trackbars.end(), [&](const Trackbar& t) { return t.name == trackbar; });
        if (it == w.trackbars.end()) {
            w.trackbars.push_back(Trackbar{trackbar, value, maximum, position, onChange, ++serial_});
            nativeAddTrackbar(window, w.trackbars.back());
        } else {
            *it = Trackbar{trackbar, value, maximum, position, onChange, ++serial_};
            nativeRebindTrackbar(window, *it);
        }
    });
}

void WindowRegistry::setMouseCallback(const std::string& window, MouseCallback onMouse) {
    onWindow(window, [this, window, onMouse = std::move(onMouse)] {
        ensureWindow(window).onMouse = onMouse;
        nativeSetMouseCallback(window);
    });
}

WorkEnd WindowRegistry::runWork(const WorkSight& sight, Work work) {
    const auto start = std::chrono::steady_clock::now();
    // The computation dropped last may still run a library routine that
    // cannot be stopped, on state the next one shares.
    if (job_ && !awaitJob(*job_, sight, start)) return WorkEnd::dropped;
    job_.reset();
    if (resultUnwanted(sight)) return WorkEnd::dropped;

    if (!worker_) worker_ = std::make_unique<Worker>();
    const auto job = std::make_shared<Job>();
    job_ = job;
    worker_->start(job, std::move(work));
    job->waitFor(quickWork);
    if (!awaitJob(*job, sight, start)) {
        job->progress.cancel();
        return WorkEnd::dropped;
    }
    job_.reset();
    job->rethrowFailure();
    return WorkEnd::done;
}

bool WindowRegistry::awaitJob(Job& job, const WorkSight& sight, std::chrono::steady_clock::time_point start) {
    struct EndProgress {
        WindowRegistry& windows;
        const std::string& window;
        ~EndProgress() {
            if (windows.progressShown_) windows.nativeEndProgress(window);
            windows.progressShown_.reset();
        }
    } endProgress{*this, sight.window};
    for (;;) {
        // Whether the result is still wanted does not depend on whether the
        // work has just ended: the same input drops it either way.
        collectArrivals();
        if (resultUnwanted(sight)) return false;
        if (job.ended()) return true;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed >= progressAfter && findWindow(sight.window) != nullptr) {
            std::string text = progressText(job.progress.done(), job.progress.total(), elapsed);
            if (text != progressShown_) {
                nativeShowProgress(sight.window, text);
                progressShown_ = std::move(text);
            }
        }
        job.waitFor(workSlice);
    }
}

bool WindowRegistry::resultUnwanted(const WorkSight& sight) const {
    bool first = true;
    for (const UserInput& input : input_) {
        if (const auto* press = std::get_if<KeyPress>(&input)) return press->key == key::escape;
        if (first) {
            if (const auto* close = std::get_if<WindowClose>(&input)) {
                const Window* w = findWindow(close->window);
                if (w != nullptr && w->instance == close->instance) return true;
            } else if (const auto* move = std::get_if<TrackbarMove>(&input);
                       move != nullptr && move->window == sight.trackbarWindow &&
                       contains(sight.trackbars, move->trackbar)) {
                const Trackbar* bar = findTrackbar(move->window, move->trackbar);
                if (bar != nullptr && bar->binding == move->binding) return true;
            }
        }
        first = false;
    }
    return false;
}

void WindowRegistry::recordKey(int key) { input_.push_back(KeyPress{key}); }

bool WindowRegistry::recordTrackbarMove(const std::string& window, const std::string& trackbar, int position) {
    const Trackbar* bar = findBar(window, trackbar);
    if (bar == nullptr) return false;
    // Only a move directly behind another of the same binding is merged: 3, 7, 9 in a row leave
    // one entry at 9, while a key pressed between 3 and 9 keeps both moves, so the order against
    // keys holds.
    if (!input_.empty()) {
        auto* last = std::get_if<TrackbarMove>(&input_.back());
        if (last != nullptr && last->binding == bar->binding) {
            last->position = position;
            return true;
        }
    }
    input_.push_back(TrackbarMove{window, trackbar, bar->binding, position});
    return true;
}

bool WindowRegistry::recordMouse(const std::string& window, int event, int x, int y, int flags) {
    const Window* w = find(window);
    if (w == nullptr) return false;
    input_.push_back(MouseEvent{window, w->instance, event, x, y, flags});
    return true;
}

bool WindowRegistry::recordClose(const std::string& window) {
    Window* w = find(window);
    if (w == nullptr) return false;
    // One close is queued however often the user asks; showing an image after it was handed on
    // allows another.
    if (w->closed == Closed::no) {
        w->closed = Closed::recorded;
        input_.push_back(WindowClose{window, w->instance});
    }
    return true;
}

std::optional<int> WindowRegistry::nextKey() {
    for (;;) {
        if (input_.empty()) return std::nullopt;
        // Taken off the queue before it is handled, so a callback that calls nextKey itself goes
        // on with the entry after this one.
        const UserInput next = std::move(input_.front());
        input_.pop_front();
        if (const auto* press = std::get_if<KeyPress>(&next)) return press->key;
        if (const auto* close = std::get_if<WindowClose>(&next)) {
            // A close of a window since destroyed, or recreated under the same name, is skipped.
            if (Window* w = find(close->window); w != nullptr && w->instance == close->instance) {
                w->closed = Closed::handedOn;
                return key::escape;
            }
        } else if (deliver(next)) {
            runDeferred();
            collectArrivals();
        }
    }
}

bool WindowRegistry::deliver(const UserInput& input) {
    if (const auto* move = std::get_if<TrackbarMove>(&input)) {
        const Trackbar* bar = findBar(move->window, move->trackbar);
        return bar != nullptr && bar->binding == move->binding &&
               deliverTrackbarMove(move->window, move->trackbar, move->position);
    }
    // nextKey has already dealt with keys and closes, so only a mouse event can be left; std::get
    // would throw on another kind.
    const auto& mouse = std::get<MouseEvent>(input);
    const Window* w = find(mouse.window);
    return w != nullptr && w->instance == mouse.instance &&
           deliverMouse(mouse.window, mouse.event, mouse.x, mouse.y, mouse.flags);
}

bool WindowRegistry::deliverTrackbarMove(const std::string& window, const std::string& trackbar, int position) {
    Trackbar* bar = findBar(window, trackbar);
    if (bar == nullptr) return false;
    // Moves are recorded unchecked: 15 on a bar with maximum 10 arrives as 10, in the variable as
    // well as in the callback.
    position = std::clamp(position, 0, bar->maximum);
    bar->position = position;
    *bar->value = position;
    // The callback may rebind or destroy this very trackbar: call a copy.
    const TrackbarCallback onChange = bar->onChange;
    callbackWindows_.push_back(window);
    struct Leave {
        std::vector<std::string>& windows;
        // Pops even when the callback throws; a stack, because callbacks can nest through nextKey.
        ~Leave() { windows.pop_back(); }
    } leave{callbackWindows_};
    if (onChange) onChange(position);
    return true;
}

bool WindowRegistry::deliverMouse(const std::string& window, int event, int x, int y, int flags) {
    Window* w = find(window);
    if (w == nullptr || !w->onMouse) return false;
    // The callback set at delivery is the one called, even for events queued before it was set;
    // the copy survives its own replacement.
    const MouseCallback onMouse = w->onMouse;
    onMouse(event, x, y, flags);
    return true;
}

void WindowRegistry::runDeferred() {
    while (!deferred_.empty()) {
        // Moved out first, so operations postponed while these run go to a fresh list, which the
        // next round takes.
        std::vector<std::function<void()>> ops = std::move(deferred_);
        deferred_.clear();
        deferredWindows_.clear();
        for (auto& op : ops) op();
    }
    deferredWindows_.clear();
}

}  // namespace wb
