#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace wb {

// A window as placing it sees it: the whole of what it covers on the screen
// (its frame, where it stands now) and the height of the band at its bottom
// that holds its trackbars (with the status bar under them; none without
// trackbars), which matter more than the rest of it.
struct WindowFrame {
    cv::Rect area;
    int controlsHeight = 0;
};

// Where a tool's window goes among the windows that stand on the screen,
// which stay where they are. Where the screen has room, it hides none of them
// and lies beside them, the first free place from the top left; where it has
// not, every one of them and the window itself keeps at least half of its
// area in sight if it can, then as much of their trackbars, then as much of
// them all as the room allows. Before all that, no two windows share one
// frame, and the main window, when it is not among those standing (it moves
// out of the tools' way once they stand), can still keep 15 % of its area in
// sight, where the windows' sizes allow it at all: where it stands or in a
// corner of the screen. A window stays wholly
// on the screen where it fits (what lies under another window can be raised,
// what lies off the screen cannot), else its top left corner does. A window
// placed before stays where it stands unless another place shows more.
cv::Point placeToolWindow(const cv::Rect& screen, const WindowFrame& window, const std::vector<WindowFrame>& standing,
                          bool placedBefore, const std::optional<WindowFrame>& main = std::nullopt);

// Where the main window goes while the tools' windows stand: where it hides
// the least of them by the same measure, keeping 15 % of its own area in
// sight first, on the screen as a tool's window, and where it stands now
// unless another place hides less.
cv::Point placeMainWindow(const cv::Rect& screen, const WindowFrame& main, const std::vector<WindowFrame>& toolWindows);

// How much of area the union of covers hides, in pixels.
long long coveredArea(const cv::Rect& area, const std::vector<cv::Rect>& covers);

}  // namespace wb
