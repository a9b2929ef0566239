#pragma once

#include <opencv2/core.hpp>

#include "segmentation/pyramid_segmentation.h"
#include "shell/tool_description.h"

namespace wb {

// Pyramid segmentation of a 512 x 512 working copy of the colour image,
// shown at the image's own size.
struct PyramidSettings {
    int threshold1;  // "Prah 1": linking, passed on plus one
    int threshold2;  // "Prah 2": clustering, passed on plus one
    int level;       // "Level"
};

constexpr int pyramidLevelRule(int level) { return level < 1 ? 1 : level; }

// Back to their initial values at every entry of the tool.
inline constexpr Slider<PyramidSettings> pyramidSliders[] = {
    {"Prah 1", "prah-1", &PyramidSettings::threshold1, 255, 255, nullptr,
     "the linking threshold, passed to the segmentation plus one"},
    {"Prah 2", "prah-2", &PyramidSettings::threshold2, 255, 30, nullptr,
     "the clustering threshold, passed to the segmentation plus one"},
    {"Level", "level", &PyramidSettings::level, 10, 4, pyramidLevelRule,
     "the highest pyramid level; below 1 counts as 1, and 10 segments as 9 (the most the 512 x 512 copy has)"},
};

// The level a segmentation with these settings runs at.
int segmentedLevel(const PyramidSettings& settings);

// The image stretched to the square the segmentation works on, whatever its
// aspect ratio: once a visit.
cv::Mat pyramidWorkingCopy(const cv::Mat& source);

// Segments the working copy into segmented and stretches that back into
// result, which keeps its size (the source's).
void segmentWorkingCopy(PyramidSegmenter& segmenter, const cv::Mat& workingCopy, const PyramidSettings& settings,
                        cv::Mat& segmented, cv::Mat& result);

const ToolDescription& pyramidDescription();

}  // namespace wb
