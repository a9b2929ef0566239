#include "segmentation/kmeans_tool.h"

#include <algorithm>

#include "segmentation/kmeans_colouring.h"

namespace wb {

namespace {

const std::string imageWindow = "Image";
const std::string resultWindow = "K-mean";

constexpr const char* banner =
    "\nK-mean segmentace\n\nFunkcni klavesy: \n\ts   - ulozit upraveny image pro dalsi pouziti\n"
    "\tESC - navrat do hlavniho menu";

using Settings = KMeansTool::Settings;

constexpr Slider<Settings> sliders[] = {
    {"Clusteru", &Settings::clusterCount, 32},
};

const cv::TermCriteria stopAfter(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10, 1.0);

}  // namespace

ToolOutcome KMeansTool::run(const std::string& workingImagePath) {
    WindowSystem& windows = platform_.windows;
    source_ = beginVisit(platform_, banner, workingImagePath, ColourMode::colour);
    if (source_.empty()) return ToolOutcome::exitProgram(-1);

    windows.createWindow(imageWindow);
    windows.showImage(imageWindow, source_);
    // Nothing is clustered before the user first moves the trackbar.
    createSliders(windows, imageWindow, settings_, sliders, [this](int) { onClusterCountChange(); });

    saveUntilEscape(platform_, result_, "\nImage ulozen\n");
    windows.destroyWindow(resultWindow);
    windows.destroyWindow(imageWindow);
    source_.release();
    result_.release();
    clustering_.reset();
    labels_.release();
    return ToolOutcome::backToMenu();
}

void KMeansTool::onClusterCountChange() {
    settings_.clusterCount = std::max(settings_.clusterCount, 1);
    // The clustering needs at least as many pixels as clusters; the setting
    // itself stays as chosen for the next image.
    const int clusters = std::min(settings_.clusterCount, static_cast<int>(source_.total()));

    // The source does not change during a visit, and neither do its colours.
    if (!clustering_) clustering_.emplace(source_);
    platform_.console.clear();
    platform_.console.print("\nVypocet segmentace...\n\n");
    clustering_->cluster(clusters, stopAfter, labels_);
    platform_.console.clear();
    platform_.console.print(banner);

    result_.create(source_.size(), source_.type());
    paintClusters(labels_, runningMeanCentres(source_, labels_, clusters), result_);
    platform_.windows.createWindow(resultWindow);
    platform_.windows.showImage(resultWindow, result_);
}

}  // namespace wb
