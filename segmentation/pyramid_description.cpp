/*
 * Segments a square copy of the image and stretches the segments back to the image's size. A
 * caller makes the copy once with pyramidWorkingCopy, then calls segmentWorkingCopy for each
 * change of settings, with a result already allocated at the size wanted. The command does both in
 * one run, with a segmenter of its own.
 */
#include "segmentation/pyramid_description.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "shell/tool.h"

namespace wb {

namespace {

// 512 = 2^9 allows level 9 at the most, while "Level" reaches 10.
constexpr int workingSide = 512;
constexpr int highestLevel = 9;

}  // namespace

int segmentedLevel(const PyramidSettings& settings) { return std::min(settings.level, highestLevel); }

cv::Mat pyramidWorkingCopy(const cv::Mat& source) {
    cv::Mat workingCopy;
    cv::resize(source, workingCopy, cv::Size(workingSide, workingSide), 0.0, 0.0, cv::INTER_LINEAR);
    return workingCopy;
}

void segmentWorkingCopy(PyramidSegmenter& segmenter, const cv::Mat& workingCopy, const PyramidSettings& settings,
                        cv::Mat& segmented, cv::Mat& result) {
    // Slider values 0 to 255 reach the segmenter as 1 to 256: the initial 255 and 30 become 256
    // and 31.
    const std::optional<int> components = segmenter.segment(
        workingCopy, segmentedLevel(settings), settings.threshold1 + 1.0, settings.threshold2 + 1.0, segmented);
    // 512 x 512 at levels 1 to 9 is never refused.
    CV_Assert(components.has_value());
    // The target size is result's own, so an empty result would fail here; where the type matches
    // too, its buffer is reused.
    cv::resize(segmented, result, result.size(), 0.0, 0.0, cv::INTER_LINEAR);
}

const ToolDescription& pyramidDescription() {
    static const ToolDescription description{
        'p',
        "spusteni pyramidove segmentace",
        CommandDescription{"pyramid", "pyramid segmentation of a 512 x 512 copy, shown at the image's size",
                           ColourMode::colour, sliderParameters(pyramidSliders), "",
                           [](const ParameterValues& values) -> Computation {
                               PyramidSettings settings = settingsFrom(values, pyramidSliders);
                               // Level 0 becomes 1 here, while 10 passes the rule and is cut to 9
                               // only by segmentedLevel.
                               applyRules(settings, pyramidSliders);
                               return [settings](cv::Mat source) {
                                   // Must come before the move below, since the stretch back
                                   // writes over the source's pixels.
                                   const cv::Mat workingCopy = pyramidWorkingCopy(source);
                                   // The source is read no more: the result takes its buffer.
                                   Computed computed{std::move(source), {}};
                                   PyramidSegmenter segmenter;
                                   cv::Mat segmented;
                                   segmentWorkingCopy(segmenter, workingCopy, settings, segmented, computed.image);
                                   return computed;
                               };
                           }},
        {saveKey}};
    return description;
}

}  // namespace wb
