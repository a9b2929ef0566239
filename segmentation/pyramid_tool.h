#pragma once

#include "segmentation/pyramid_description.h"
#include "shell/tool.h"

namespace wb {

// Pyramid segmentation of a 512 x 512 working copy of the colour image, with
// two thresholds and the level on live trackbars; the result is shown at the
// source's own size.
class PyramidTool final : public Tool {
public:
    explicit PyramidTool(const Platform& platform) : platform_(platform) {}

    const ToolDescription& description() const override { return pyramidDescription(); }
    ToolOutcome run(const std::string& workingImagePath) override;

    const PyramidSettings& settings() const { return settings_; }
    // The level the last segmentation of the run used; 0 before the first.
    int lastPyramidLevel() const { return lastPyramidLevel_; }

private:
    struct Visit;

    void onPyramidChange(Visit& visit);

    Platform platform_;
    PyramidSettings settings_ = initialSettings(pyramidSliders);
    int lastPyramidLevel_ = 0;
};

}  // namespace wb
