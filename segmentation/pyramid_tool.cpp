#include "segmentation/pyramid_tool.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace wb {

namespace {

const std::string sourceWindow = "Image";
const std::string resultWindow = "Pyramidova segmentace";

constexpr const char* banner =
    "\nPyramidova segmentace\n\nFunkcni klavesy: \n\ts   - ulozit upraveny image pro dalsi pouziti\n"
    "\tESC - navrat do hlavniho menu";

// The segmentation always works on this square; 512 = 2^9 allows level 9 at
// the most, while "Level" reaches 10.
constexpr int workingSide = 512;
constexpr int highestLevel = 9;

using Settings = PyramidTool::Settings;

constexpr Slider<Settings> sliders[] = {
    {"Prah 1", &Settings::threshold1, 255},
    {"Prah 2", &Settings::threshold2, 255},
    {"Level", &Settings::level, 10},
};

}  // namespace

ToolOutcome PyramidTool::run(const std::string& workingImagePath) {
    WindowSystem& windows = platform_.windows;
    source_ = beginVisit(platform_, banner, workingImagePath, ColourMode::colour);
    if (source_.empty()) return ToolOutcome::exitProgram(0);

    windows.createWindow(sourceWindow);
    windows.showImage(sourceWindow, source_);
    windows.createWindow(resultWindow);
    // Stretched whatever the aspect ratio; the result comes back at the
    // source's size on every visit.
    cv::resize(source_, input_, cv::Size(workingSide, workingSide), 0.0, 0.0, cv::INTER_LINEAR);
    result_.create(source_.size(), source_.type());

    settings_ = Settings();
    onPyramidChange();
    createSliders(windows, sourceWindow, settings_, sliders, [this](int) { onPyramidChange(); });

    saveUntilEscape(platform_, result_, "\nImage ulozen\n");
    windows.destroyWindow(resultWindow);
    windows.destroyWindow(sourceWindow);
    source_.release();
    input_.release();
    segmented_.release();
    result_.release();
    segmenter_ = PyramidSegmenter();
    return ToolOutcome::backToMenu();
}

void PyramidTool::onPyramidChange() {
    settings_.level = std::max(settings_.level, 1);
    lastPyramidLevel_ = std::min(settings_.level, highestLevel);
    const double threshold1 = settings_.threshold1 + 1.0;
    const double threshold2 = settings_.threshold2 + 1.0;
    const std::optional<int> components =
        segmenter_.segment(input_, lastPyramidLevel_, threshold1, threshold2, segmented_);
    // 512 x 512 at levels 1 to 9 is never refused.
    CV_Assert(components.has_value());
    cv::resize(segmented_, result_, result_.size(), 0.0, 0.0, cv::INTER_LINEAR);
    platform_.windows.showImage(resultWindow, result_);
}

}  // namespace wb
