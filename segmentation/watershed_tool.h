#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "shell/tool.h"

namespace wb {

// Marker-based watershed: the user paints marker strokes with the left mouse
// button, ENTER floods the image from them and shows the regions in random
// colours over the grey image, 'c' wipes the strokes.
class WatershedTool final : public Tool {
public:
    explicit WatershedTool(const Platform& platform) : platform_(platform) {}

    ToolOutcome run(const std::string& workingImagePath) override;

private:
    void setUp();
    void onWatershedMouse(int event, int x, int y, int flags);
    void drawSegment(cv::Point to);
    void clearMarkers();
    // False when the strokes give no marker region at all.
    bool segment();
    void releaseImages();

    Platform platform_;

    // Kept for the whole run. The stroke in progress joins each mouse move to
    // the point before; none while the left button is up.
    std::optional<cv::Point> previousPoint_;
    bool markerDrawn_ = false;

    // One visit.
    cv::RNG rng_;
    cv::Mat source_;        // as loaded: what is flooded, and what 'c' restores
    cv::Mat markedImage_;   // the source with the strokes in blue
    cv::Mat greyBackdrop_;  // the grey image in three channels, under the regions
    cv::Mat result_;
    cv::Mat markerMask_;  // the strokes alone
    cv::Mat markerLabels_;
};

}  // namespace wb
