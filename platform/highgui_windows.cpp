#include "platform/highgui_windows.h"

#include <algorithm>
#include <stdexcept>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include <opencv2/highgui.hpp>

namespace wb {

namespace {

// Short enough that a window closed by the window manager is noticed at once,
// long enough to cost nothing.
constexpr int waitSliceMs = 50;

// The key a tool sees for a press: the character it produces, Enter or ESC;
// none for keys that produce no character (arrows, F-keys, Shift alone...).
// highgui's own codes cannot serve: Shift+d and d both give 'd', and keys
// without a character give X keysyms, whose low bits look like letters.
std::optional<int> keyOf(const QKeyEvent& press) {
    const QString text = press.text();
    if (text.size() != 1) return std::nullopt;
    const QChar character = text.front();
    if (character == QChar('\r')) return key::enter;
    if (character.unicode() == key::escape) return key::escape;
    if (!character.isPrint()) return std::nullopt;
    return character.unicode();
}

}  // namespace

// Watches the key presses that reach the program's windows, for the
// character each one produces.
class HighguiWindows::KeyRecorder final : public QObject {
public:
    explicit KeyRecorder(const WindowRegistry& windows) : windows_(windows) {}

    // The last key with an action since the previous call, if any. Like
    // highgui, only the last of the keys pressed during one slice counts.
    std::optional<int> take() { return std::exchange(last_, std::nullopt); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        // A press reaches the native window first, then its widgets: count it
        // once. Only the program's windows count, not a dialog of highgui's
        // own (its "save the image" one, say).
        if (event->type() == QEvent::KeyPress && receiver->isWindowType() &&
            windows_.findWindow(static_cast<const QWindow*>(receiver)->title().toStdString()) != nullptr) {
            if (const std::optional<int> key = keyOf(static_cast<const QKeyEvent&>(*event))) last_ = key;
        }
        return false;
    }

private:
    const WindowRegistry& windows_;
    std::optional<int> last_;
};

HighguiWindows::HighguiWindows() = default;

HighguiWindows::~HighguiWindows() { cv::destroyAllWindows(); }

void HighguiWindows::nativeCreate(const std::string& window) {
    cv::namedWindow(window, cv::WINDOW_AUTOSIZE);
    if (keys_) return;
    // The first window has started highgui's Qt application.
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) throw std::runtime_error("the window layer needs OpenCV's highgui built on Qt");
    keys_ = std::make_unique<KeyRecorder>(*this);
    application->installEventFilter(keys_.get());
}

void HighguiWindows::nativeShow(const std::string& window, const cv::Mat& image,
                                const std::optional<Caption>& caption) {
    if (isClosed(window)) return;
    Shown& shown = shown_[window];
    shown.image = image;
    shown.caption = caption;
    present(window, shown);
}

void HighguiWindows::present(const std::string& window, Shown& shown) {
    shown.displayed = fittingSize(window, shown.image.size());
    cv::imshow(window, presenter_.present(shown.image, shown.displayed, shown.caption));
}

cv::Size HighguiWindows::fittingSize(const std::string& window, cv::Size image) const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return image;
    // A window just created has no frame yet: take the widest frame the
    // window manager gives the program's windows.
    QMargins frame;
    for (const QWindow* shownWindow : QGuiApplication::topLevelWindows()) {
        const QMargins margins = shownWindow->frameMargins();
        frame = QMargins(std::max(frame.left(), margins.left()), std::max(frame.top(), margins.top()),
                         std::max(frame.right(), margins.right()), std::max(frame.bottom(), margins.bottom()));
    }
    const WindowRegistry::Window* record = findWindow(window);
    const int trackbars = record == nullptr ? 0 : static_cast<int>(record->trackbars.size());
    const QRect area = screen->availableGeometry();
    const cv::Size screenArea(area.width() - frame.left() - frame.right(),
                              area.height() - frame.top() - frame.bottom());
    return sizeToFit(image, imageRoom(screenArea, trackbars));
}

void HighguiWindows::nativeDestroy(const std::string& window) {
    cv::destroyWindow(window);
    for (auto it = links_.begin(); it != links_.end();) {
        it = it->first.first == window ? links_.erase(it) : std::next(it);
    }
    mouseLinks_.erase(window);
    shown_.erase(window);
    closed_.erase(window);
}

void HighguiWindows::nativeAddTrackbar(const std::string& window, const Trackbar& trackbar) {
    if (isClosed(window)) return;
    auto& link = links_[{window, trackbar.name}];
    link = std::make_unique<Link>(Link{this, window, trackbar.name});
    // The callback form: a bound pointer would make highgui warn for every trackbar.
    movingSliderItself_ = true;
    cv::createTrackbar(trackbar.name, window, nullptr, trackbar.maximum, &HighguiWindows::onNativeTrackbar, link.get());
    cv::setTrackbarPos(trackbar.name, window, trackbar.position);
    movingSliderItself_ = false;
    // One row more below the image: a large image may no longer fit.
    if (auto shown = shown_.find(window);
        shown != shown_.end() && fittingSize(window, shown->second.image.size()) != shown->second.displayed) {
        present(window, shown->second);
    }
}

void HighguiWindows::nativeRebindTrackbar(const std::string& window, const Trackbar& trackbar) {
    if (isClosed(window)) return;
    // highgui keeps the first binding of a name; the registry holds the new
    // one, so only the slider's range and position change here. Both calls
    // run the slider's callback at once when they move it: it must not reach
    // the tool.
    movingSliderItself_ = true;
    cv::setTrackbarMax(trackbar.name, window, trackbar.maximum);
    cv::setTrackbarPos(trackbar.name, window, trackbar.position);
    movingSliderItself_ = false;
}

void HighguiWindows::nativeSetMouseCallback(const std::string& window) {
    if (isClosed(window)) return;
    auto& link = mouseLinks_[window];
    link = std::make_unique<Link>(Link{this, window, {}});
    cv::setMouseCallback(window, &HighguiWindows::onNativeMouse, link.get());
}

void HighguiWindows::onNativeTrackbar(int position, void* data) {
    auto* link = static_cast<Link*>(data);
    if (link->owner->movingSliderItself_) return;
    // Copies: the callback may destroy the window and with it this link.
    const std::string window = link->window;
    const std::string trackbar = link->trackbar;
    link->owner->deliverTrackbarMove(window, trackbar, position);
}

void HighguiWindows::onNativeMouse(int event, int x, int y, int flags, void* data) {
    auto* link = static_cast<Link*>(data);
    HighguiWindows& self = *link->owner;
    const std::string window = link->window;
    if (const auto shown = self.shown_.find(window); shown != self.shown_.end()) {
        x = toFullResolution(x, shown->second.displayed.width, shown->second.image.cols);
        y = toFullResolution(y, shown->second.displayed.height, shown->second.image.rows);
    }
    self.deliverMouse(window, event, x, y, flags);
}

void HighguiWindows::noteClosedWindows() {
    // Closing only hides a highgui window; it stays hidden until destroyed.
    for (const Window& window : windows()) {
        if (!isClosed(window.name) && cv::getWindowProperty(window.name, cv::WND_PROP_VISIBLE) < 1.0) {
            closed_.insert(window.name);
        }
    }
}

int HighguiWindows::waitKey() {
    for (;;) {
        // Nothing could ever give a key.
        if (windows().empty()) return key::escape;
        // The code highgui gives is not used: the recorder has the character.
        cv::waitKeyEx(waitSliceMs);
        runDeferred();
        noteClosedWindows();
        if (!closed_.empty()) return key::escape;
        if (const std::optional<int> key = keys_->take()) return *key;
    }
}

}  // namespace wb
