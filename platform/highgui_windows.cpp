#include "platform/highgui_windows.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <utility>

#include <xcb/xproto.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QToolBar>
#include <QWidget>
#include <QWindow>
#include <opencv2/highgui.hpp>

#include "platform/highgui_saving.h"
#include "platform/window_placement.h"

namespace wb {

namespace {

// highgui's wait returns early only for a key: a slider click or a close
// waits for the end of the slice, which must be too short to notice. A
// shorter slice costs nothing, as highgui pumps events every millisecond
// whatever the slice.
constexpr int waitSliceMs = 10;

// Room for a trackbar's name and value and a groove with a pixel for every
// step of 0 to 255, and for the status bar's pixel readout.
constexpr int narrowestWindow = 400;

// A window manager that keeps putting a window elsewhere gets its way after
// that many moves asked of it.
constexpr int movesAskedAtMost = 3;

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

// highgui's own widget for the program's window of that name, while it is
// on the screen.
QWidget* nativeWindow(const std::string& window) {
    const QString name = QString::fromStdString(window);
    for (const QWindow* shownWindow : QGuiApplication::topLevelWindows()) {
        if (shownWindow->title() != name || !shownWindow->isVisible()) continue;
        if (QWidget* widget = QWidget::find(shownWindow->winId())) return widget;
    }
    return nullptr;
}

// A window just created has no frame yet: it gets the widest frame the
// window manager gives the program's windows.
QMargins widestFrame() {
    QMargins frame;
    for (const QWindow* shownWindow : QGuiApplication::topLevelWindows()) {
        const QMargins margins = shownWindow->frameMargins();
        frame = QMargins(std::max(frame.left(), margins.left()), std::max(frame.top(), margins.top()),
                         std::max(frame.right(), margins.right()), std::max(frame.bottom(), margins.bottom()));
    }
    return frame;
}

// What the window covers on the screen, frame and all, and the band below
// its image that holds its trackbars and status bar when it has trackbars.
// Its size is the one its layout gives it: what the window system reports
// may still be an older one.
WindowFrame frameOf(const QWidget& native, const QMargins& frame, bool hasTrackbars) {
    const QPoint at = native.pos();
    const QSize inner = native.layout() != nullptr ? native.layout()->totalSizeHint() : native.size();
    int controls = 0;
    if (const auto* view = native.findChild<const QGraphicsView*>(); view != nullptr && hasTrackbars) {
        controls = inner.height() - view->y() - view->sizeHint().height() + frame.bottom();
    }
    return {
        {at.x(), at.y(), inner.width() + frame.left() + frame.right(), inner.height() + frame.top() + frame.bottom()},
        controls};
}

}  // namespace

// Records the key presses that reach the program's windows, for the
// character each one produces, and the window manager's closes, in the
// order they arrive; highgui's native callbacks record the rest. Nothing
// runs from here: the program may be busy, and this is inside highgui's
// event handling.
class HighguiWindows::InputRecorder final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit InputRecorder(HighguiWindows& windows) : windows_(windows) {}

    // The program is about to destroy the window. The X server goes on
    // sending it the keys typed into it until it has handled the
    // destruction, and Qt drops a key for a window it no longer knows: such
    // a key goes to another of the program's windows instead.
    void willDestroy(const std::string& window) {
        for (const QWindow* native : QGuiApplication::topLevelWindows()) {
            if (native->title().toStdString() == window && native->handle() != nullptr) {
                destroyed_.push_back(static_cast<std::uint32_t>(native->winId()));
            }
        }
        // Keys still on their way arrive within a moment; a few windows suffice.
        while (destroyed_.size() > 16) destroyed_.pop_front();
    }

    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const int kind = event->response_type & ~0x80;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        // The keyboard repeats a key held down as a release and a press at
        // the same time, one right after the other. Qt tells such a press by
        // looking for it in its queue as it reads the release, which misses
        // it when the press has not arrived yet (a busy machine); here the
        // stream is seen in order. Only the server's own events count: one
        // that another program sent carries whatever time it was given.
        const bool sent = (event->response_type & 0x80) != 0;
        const bool repeat = !sent && kind == XCB_KEY_PRESS && lastRelease_ && lastRelease_->first == key->detail &&
                            lastRelease_->second == key->time;
        lastRelease_.reset();
        if (!sent && kind == XCB_KEY_RELEASE) lastRelease_.emplace(key->detail, key->time);
        if (repeat) return true;
        if (std::find(destroyed_.begin(), destroyed_.end(), key->event) == destroyed_.end()) return false;
        for (const QWindow* native : QGuiApplication::topLevelWindows()) {
            if (native->handle() != nullptr && windows_.findWindow(native->title().toStdString()) != nullptr) {
                key->event = static_cast<std::uint32_t>(native->winId());
                break;
            }
        }
        return false;
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        // A press or a close reaches the native window first, then its
        // widgets: count it once. Only the program's windows count, not a
        // dialog of highgui's own (its "save the image" one, say). The
        // program's own destroyWindow closes a window too, but not
        // spontaneously. A key held down is one key: every key is a command,
        // and the keyboard's repeats of one (which go on into whichever window
        // has the focus next, once the window that got the press is gone)
        // would run it again, an ESC up to the end of the program.
        const bool keyPress =
            event->type() == QEvent::KeyPress && !static_cast<const QKeyEvent&>(*event).isAutoRepeat();
        const bool closedByUser = event->type() == QEvent::Close && event->spontaneous();
        if ((!keyPress && !closedByUser) || !receiver->isWindowType()) return false;
        const std::string window = static_cast<const QWindow*>(receiver)->title().toStdString();
        if (windows_.findWindow(window) == nullptr) return false;
        if (closedByUser) {
            windows_.recordClose(window);
        } else if (const std::optional<int> key = keyOf(static_cast<const QKeyEvent&>(*event))) {
            windows_.recordKey(*key);
        }
        return false;
    }

private:
    HighguiWindows& windows_;
    std::deque<std::uint32_t> destroyed_;  // X windows of the program's windows destroyed last
    // The server's last key event, when it let a key go: its key code and time.
    std::optional<std::pair<xcb_keycode_t, xcb_timestamp_t>> lastRelease_;
};

// What placing windows needs to know of the screen: its usable area, the
// frame the window manager puts round a window, the main window's name.
struct HighguiWindows::Arrangement {
    cv::Rect screen;
    QMargins frame;
    std::string main;
};

// Arranges the windows again whenever one comes into sight or has moved: a
// window manager puts a new window where it likes when it takes it in, a
// window not yet in sight is left where it stands, and a move tells whether
// a window stands where the layer put it or where the user left it.
class HighguiWindows::Arranger final : public QObject {
public:
    explicit Arranger(HighguiWindows& windows) : windows_(windows) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move && event->spontaneous()) {
            const auto* window = static_cast<const QWindow*>(watched);
            const QPoint at = window->framePosition();
            windows_.noteWindowStands(window->title().toStdString(), {at.x(), at.y()});
        }
        if (event->type() == QEvent::Expose || event->type() == QEvent::Move) windows_.arrangeSoon();
        return false;
    }

private:
    HighguiWindows& windows_;
};

HighguiWindows::HighguiWindows() : arranger_(std::make_unique<Arranger>(*this)) {}

HighguiWindows::~HighguiWindows() { cv::destroyAllWindows(); }

void HighguiWindows::nativeCreate(const std::string& window) {
    cv::namedWindow(window, cv::WINDOW_AUTOSIZE);
    // highgui's toolbar asks for the width of all its buttons, which show
    // their names (about 1500 pixels): without that a window is as narrow as
    // its image, down to the narrowest that keeps its trackbars and status
    // bar of use, and the buttons that do not fit wait behind the toolbar's
    // arrow.
    if (QWidget* native = nativeWindow(window)) {
        if (auto* toolbar = native->findChild<QToolBar*>()) {
            toolbar->setSizePolicy(QSizePolicy::Ignored, toolbar->sizePolicy().verticalPolicy());
            toolbar->setMinimumWidth(narrowestWindow);
        }
        if (QWindow* handle = native->windowHandle()) handle->installEventFilter(arranger_.get());
        replaceHighguiSave(*native, [this, window] { saveShown(window); });
    }
    if (input_) return;
    // The first window has started highgui's Qt application.
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) throw std::runtime_error("the window layer needs OpenCV's highgui built on Qt");
    input_ = std::make_unique<InputRecorder>(*this);
    application->installEventFilter(input_.get());
    application->installNativeEventFilter(input_.get());
}

void HighguiWindows::saveShown(const std::string& window) {
    QWidget* native = nativeWindow(window);
    const auto shown = shown_.find(window);
    if (native != nullptr && shown != shown_.end()) saveThroughDialog(*native, window, shown->second.image);
}

void HighguiWindows::nativeShow(const std::string& window, const cv::Mat& image,
                                const std::optional<Caption>& caption) {
    if (isClosed(window)) return;
    Shown& shown = shown_[window];
    shown.image = image;
    shown.caption = caption;
    present(window, shown);
    // After a tool, on a bare screen nobody else gives the keyboard back.
    if (window == windows().front().name && !keyboardInWindow(std::nullopt)) focusMainWindow();
}

void HighguiWindows::present(const std::string& window, Shown& shown) {
    shown.displayed = fittingSize(window, shown.image.size());
    cv::imshow(window, presenter_.present(shown.image, shown.displayed, shown.caption));
    arrangeSoon();
}

bool HighguiWindows::keyboardInWindow(const std::optional<std::string>& window) const {
    const QWindow* focused = QGuiApplication::focusWindow();
    if (focused == nullptr) return false;
    const std::string name = focused->title().toStdString();
    return window ? name == *window : findWindow(name) != nullptr;
}

void HighguiWindows::focusMainWindow() {
    if (windows().empty()) return;
    // Once it is mapped, when it is not yet: Qt waits for that itself.
    if (QWidget* native = nativeWindow(windows().front().name)) native->activateWindow();
}

cv::Size HighguiWindows::fittingSize(const std::string& window, cv::Size image) const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return image;
    const QMargins frame = widestFrame();
    const WindowRegistry::Window* record = findWindow(window);
    const int trackbars = record == nullptr ? 0 : static_cast<int>(record->trackbars.size());
    const QRect area = screen->availableGeometry();
    const cv::Size screenArea(area.width() - frame.left() - frame.right(),
                              area.height() - frame.top() - frame.bottom());
    return sizeToFit(image, imageRoom(screenArea, trackbars));
}

void HighguiWindows::arrangeSoon() {
    // Qt shows a new trackbar's widgets, and with them the window's new
    // size, only when it next handles events: so is this, after them.
    QMetaObject::invokeMethod(
        arranger_.get(), [this] { arrange(); }, Qt::QueuedConnection);
}

void HighguiWindows::arrange() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || windows().empty()) return;
    // A window manager's frame is known once it has taken a window in: a
    // window fitted to the screen before that is fitted again, frame and all.
    for (auto& [window, shown] : shown_) {
        if (!isClosed(window) && fittingSize(window, shown.image.size()) != shown.displayed) present(window, shown);
    }
    const QRect available = screen->availableGeometry();
    const Arrangement arrangement{cv::Rect(available.x(), available.y(), available.width(), available.height()),
                                  widestFrame(), windows().front().name};
    // The tools' windows in the order they opened, each among those before
    // it, then the main window out of their way.
    for (const Window& window : windows()) {
        if (window.name != arrangement.main) place(arrangement, window);
    }
    place(arrangement, windows().front());
}

// Where the other windows that show something stand; the main window
// counts only where the user left it.
std::vector<WindowFrame> HighguiWindows::framesBesides(const Arrangement& arrangement, const std::string& window,
                                                       bool withMain) const {
    std::vector<WindowFrame> frames;
    for (const Window& other : windows()) {
        if (other.name == window || (other.name == arrangement.main && !withMain)) continue;
        if (const std::optional<WindowFrame> frame = placedFrame(arrangement, other)) frames.push_back(*frame);
    }
    return frames;
}

std::optional<WindowFrame> HighguiWindows::placedFrame(const Arrangement& arrangement, const Window& window) const {
    const QWidget* native = nativeWindow(window.name);
    if (placed_.count(window.name) == 0 || native == nullptr) return std::nullopt;
    return frameOf(*native, arrangement.frame, !window.trackbars.empty());
}

void HighguiWindows::place(const Arrangement& arrangement, const Window& window) {
    QWidget* native = nativeWindow(window.name);
    // A window that shows nothing yet has no size of its own.
    if (native == nullptr || shown_.count(window.name) == 0) return;
    if (const QWindow* handle = native->windowHandle(); handle == nullptr || !handle->isExposed()) return;
    if (QLayout* layout = native->layout()) layout->activate();
    const WindowFrame frame = frameOf(*native, arrangement.frame, !window.trackbars.empty());
    const auto placed = placed_.find(window.name);
    const bool placedBefore = placed != placed_.end();
    const bool isMain = window.name == arrangement.main;
    const bool mainKept = keptPlaces_.count(arrangement.main) != 0;
    cv::Point at;
    if (const auto kept = keptPlaces_.find(window.name); kept != keptPlaces_.end()) {
        at = kept->second;
    } else if (isMain) {
        // Moved again whenever another place hides less of the others.
        at = placeMainWindow(arrangement.screen, frame, framesBesides(arrangement, window.name, false));
    } else if (placedBefore && placed->second.area.size() == frame.area.size()) {
        // Where the layer put it, once the window manager has let it go there.
        at = placed->second.area.tl();
    } else {
        // The main window counts as any other where the user left it; else
        // it only keeps its share in sight where it stands, and then moves out
        // of the tools' way.
        const std::optional<WindowFrame> main = mainKept ? std::nullopt : placedFrame(arrangement, windows().front());
        at = placeToolWindow(arrangement.screen, frame, framesBesides(arrangement, window.name, mainKept), placedBefore,
                             main);
    }
    Placed& record = placed_[window.name];
    if (record.area.tl() != at) record.moves = 0;
    if (frame.area.tl() == at) {
        // Standing there with no move pending: the window system put it there.
        if (!record.moving) record.confirmed = true;
    } else if (record.moves < movesAskedAtMost) {
        cv::moveWindow(window.name, at.x, at.y);
        record.moving = true;
        record.confirmed = false;
        ++record.moves;
    } else {
        at = frame.area.tl();
        record.moving = false;
        record.confirmed = true;
    }
    record.area = cv::Rect(at, frame.area.size());
}

void HighguiWindows::noteWindowStands(const std::string& window, cv::Point at) {
    const auto found = placed_.find(window);
    if (found == placed_.end()) return;
    Placed& placed = found->second;
    // A window manager may shift a window by its frame when it takes it in:
    // only a move beyond that is the user's.
    const QMargins frame = widestFrame();
    if (cv::norm(at - placed.area.tl()) <= frame.left() + frame.top()) {
        placed.moving = false;
        placed.confirmed = true;
    } else if (placed.confirmed) {
        keptPlaces_[window] = at;
        placed.area = cv::Rect(at, placed.area.size());
    }
}

void HighguiWindows::nativeDestroy(const std::string& window) {
    input_->willDestroy(window);
    const bool hadKeyboard = keyboardInWindow(window);
    cv::destroyWindow(window);
    if (hadKeyboard) focusMainWindow();
    for (auto it = links_.begin(); it != links_.end();) {
        it = it->first.first == window ? links_.erase(it) : std::next(it);
    }
    mouseLinks_.erase(window);
    shown_.erase(window);
    placed_.erase(window);
}

void HighguiWindows::nativeAddTrackbar(const std::string& window, const Trackbar& trackbar) {
    // Also while the window is hidden after a close: it may be shown again.
    auto& link = links_[{window, trackbar.name}];
    link = std::make_unique<Link>(Link{this, window, trackbar.name});
    // The callback form: a bound pointer would make highgui warn for every trackbar.
    movingSliderItself_ = true;
    cv::createTrackbar(trackbar.name, window, nullptr, trackbar.maximum, &HighguiWindows::onNativeTrackbar, link.get());
    cv::setTrackbarPos(trackbar.name, window, trackbar.position);
    movingSliderItself_ = false;
    // One row more below the image: a large image may no longer fit.
    if (auto shown = shown_.find(window); !isClosed(window) && shown != shown_.end() &&
                                          fittingSize(window, shown->second.image.size()) != shown->second.displayed) {
        present(window, shown->second);
    }
    arrangeSoon();
}

void HighguiWindows::nativeRebindTrackbar(const std::string& window, const Trackbar& trackbar) {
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
    auto& link = mouseLinks_[window];
    link = std::make_unique<Link>(Link{this, window, {}});
    cv::setMouseCallback(window, &HighguiWindows::onNativeMouse, link.get());
}

// highgui calls these from inside its event handling, also from inside a
// nested wait of its own (creating a window runs one): they only record.
void HighguiWindows::onNativeTrackbar(int position, void* data) {
    const auto* link = static_cast<const Link*>(data);
    if (link->owner->movingSliderItself_) return;
    link->owner->recordTrackbarMove(link->window, link->trackbar, position);
}

void HighguiWindows::onNativeMouse(int event, int x, int y, int flags, void* data) {
    const auto* link = static_cast<const Link*>(data);
    HighguiWindows& self = *link->owner;
    // Converted now: the window may show another image by the event's turn.
    if (const auto shown = self.shown_.find(link->window); shown != self.shown_.end()) {
        x = toFullResolution(x, shown->second.displayed.width, shown->second.image.cols);
        y = toFullResolution(y, shown->second.displayed.height, shown->second.image.rows);
    }
    self.recordMouse(link->window, event, x, y, flags);
}

// In the status bar, where it hides the pixel readout meanwhile and leaves
// the image as it is.
void HighguiWindows::nativeShowProgress(const std::string& window, const std::string& text) {
    cv::displayStatusBar(window, text, 0);
}

void HighguiWindows::nativeEndProgress(const std::string& window) {
    if (findWindow(window) != nullptr) cv::displayStatusBar(window, "", 0);
}

void HighguiWindows::collectArrivals() { QCoreApplication::processEvents(); }

int HighguiWindows::waitKey() {
    for (;;) {
        if (const std::optional<int> key = nextKey()) return *key;
        // Nothing could ever give a key.
        if (!hasOpenWindow()) return key::escape;
        // The code highgui gives is not used: the recorder has the character.
        cv::waitKeyEx(waitSliceMs);
    }
}

}  // namespace wb
