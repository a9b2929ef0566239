#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "segmentation/watershed_description.h"
#include "shell/tool.h"

namespace wb {

// Marker-based watershed: the user paints marker strokes with the left mouse
// button, ENTER floods the image from them and shows the regions in random
// colours over the grey image, 'c' wipes the strokes.
class WatershedTool final : public Tool {
public:
    explicit WatershedTool(const Platform& platform) : platform_(platform) {}

    const ToolDescription& description() const override { return watershedDescription(); }
    ToolOutcome run(const std::string& workingImagePath) override;

private:
    struct Visit;
    struct Flood;

    void setUp(Visit& visit);
    // The flood from the markers painted; none when what the user did
    // meanwhile drops it.
    std::optional<Flood> floodFromStrokes(const Visit& visit);
    void onWatershedMouse(Visit& visit, int event, int x, int y, int flags);
    void drawSegment(Visit& visit, cv::Point to);
    void clearMarkers(Visit& visit);

    Platform platform_;

    // Kept for the whole run. The stroke in progress joins each mouse move to
    // the point before; none while the left button is up.
    std::optional<cv::Point> previousPoint_;
    bool markerDrawn_ = false;
};

}  // namespace wb
