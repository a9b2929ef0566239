#pragma once

#include <opencv2/core.hpp>

#include "segmentation/pyramid_segmentation.h"
#include "shell/tool.h"

namespace wb {

// Pyramid segmentation of a 512 x 512 working copy of the colour image, with
// two thresholds and the level on live trackbars; the result is shown at the
// source's own size.
class PyramidTool final : public Tool {
public:
    // The trackbar settings: back to their start values at every entry.
    struct Settings {
        int threshold1 = 255;  // "Prah 1": linking, passed on plus one
        int threshold2 = 30;   // "Prah 2": clustering, passed on plus one
        int level = 4;         // "Level": raised to 1 when below it
    };

    explicit PyramidTool(const Platform& platform) : platform_(platform) {}

    ToolOutcome run(const std::string& workingImagePath) override;

    const Settings& settings() const { return settings_; }
    // The level the last segmentation of the run used; 0 before the first.
    int lastPyramidLevel() const { return lastPyramidLevel_; }

private:
    void onPyramidChange();

    Platform platform_;
    Settings settings_;
    int lastPyramidLevel_ = 0;
    // One visit.
    cv::Mat source_;
    cv::Mat input_;      // the source stretched to 512 x 512
    cv::Mat segmented_;  // its segmentation
    cv::Mat result_;     // the segmentation at the source's size
    PyramidSegmenter segmenter_;
};

}  // namespace wb
