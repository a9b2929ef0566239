#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "platform/window_system.h"

namespace wb {

// The room for the image in a highgui window (Qt's default style) on that
// much of the screen: less the window's toolbar and status bar, and a row
// per trackbar.
cv::Size imageRoom(cv::Size screenArea, int trackbars);

// The size an image is shown at in room for it: its own when it fits,
// else scaled down, the same factor both ways, to fit.
cv::Size sizeToFit(cv::Size image, cv::Size room);

// Area averaging, as OpenCV's INTER_AREA does it: every pixel of the result
// is the mean of the pixels of image it covers, each weighted by how much of
// it it covers, so that patterns finer than a shown pixel come out as their
// mean instead of as moire. A flat area stays exactly flat. image is 8-bit;
// displayed is nowhere larger than it. reduced keeps its buffer when it
// already has the size and type.
void reduceForDisplay(const cv::Mat& image, cv::Size displayed, cv::Mat& reduced);

// Writes the caption onto shown at the caption's own size and place, in
// pixels of shown.
void drawCaption(cv::Mat& shown, const Caption& caption);

// A position on an image shown at the displayed size, in the coordinates of
// the image at full resolution: the pixel at the centre of what the shown
// pixel averages.
int toFullResolution(int position, int displayed, int full);

// What a window shows for an image at the size it is shown at: the image
// reduced to that size when it is smaller, and the caption, if any, written
// on top at the size it has at 1:1 whatever the reduction. A grey image
// with a caption is shown in colour. Keeps its buffers from one image to the
// next.
class Presenter {
public:
    // Valid until the next call: the image itself when there is nothing to
    // do, else one of the presenter's buffers.
    const cv::Mat& present(const cv::Mat& image, cv::Size displayed, const std::optional<Caption>& caption);

private:
    cv::Mat reduced_;
    cv::Mat captioned_;
};

}  // namespace wb
