#pragma once

#include <functional>
#include <string>

#include <opencv2/core.hpp>

class QWidget;

namespace wb {

// highgui's own save (its toolbar's button, the same entry in the image's
// context menu, Ctrl+S) writes the view as scaled on the screen, knows four
// extensions only and throws for any other name ("abc") from inside Qt's
// event handling, which ends the program. This puts save in its place, in
// every one of those ways, for highgui's window `window`.
void replaceHighguiSave(QWidget& window, const std::function<void()>& save);

// Asks for a file name in Qt's save dialog and writes the image the window
// shows there, at full resolution, in the format the name's extension picks.
// How it went (saved, or why not) shows in the window's status bar; a name
// that cannot be written writes nothing.
void saveThroughDialog(QWidget& window, const std::string& name, const cv::Mat& image);

}  // namespace wb
