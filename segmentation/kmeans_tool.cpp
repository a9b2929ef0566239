#include "segmentation/kmeans_tool.h"

namespace wb {

namespace {

const std::string imageWindow = "Image";
const std::string resultWindow = "K-mean";

constexpr const char* banner =
    "\nK-mean segmentace\n\nFunkcni klavesy: \n\ts   - ulozit upraveny image pro dalsi pouziti\n"
    "\tESC - navrat do hlavniho menu";

}  // namespace

// From the entry to ESC.
struct KMeansTool::Visit {
    VisitWindows windows;
    cv::Mat source;
    cv::Mat result;                          // empty until the first clustering of a visit
    std::optional<ColourKMeans> clustering;  // the source's colours, counted at the first clustering
    cv::Mat labels;
    ResultRecipe recipe;
};

ToolOutcome KMeansTool::run(const std::string& workingImagePath) {
    WindowSystem& windows = platform_.windows;
    ImageOrigin origin;
    cv::Mat source = beginVisit(platform_, banner, workingImagePath, ColourMode::colour, origin);
    if (source.empty()) return ToolOutcome::exitProgram(-1);
    Visit visit{
        VisitWindows(windows), std::move(source), {}, {}, {}, ResultRecipe(std::move(origin), description().command)};

    visit.windows.open(imageWindow);
    windows.showImage(imageWindow, visit.source);
    // "K-mean" opens with the first clustering, and closes with the visit.
    visit.windows.adopt(resultWindow);
    // Nothing is clustered before the user first moves the trackbar.
    createSliders(windows, imageWindow, settings_, kmeansSliders, [this, &visit](int) { onClusterCountChange(visit); });

    saveUntilEscape(platform_, visit.result, visit.recipe, "\nImage ulozen\n");
    return ToolOutcome::backToMenu();
}

void KMeansTool::onClusterCountChange(Visit& visit) {
    applyRules(settings_, kmeansSliders);
    // The source does not change during a visit, and neither do its colours.
    if (!visit.clustering) visit.clustering.emplace(visit.source);
    platform_.console.clear();
    platform_.console.print("\nVypocet segmentace...\n\n");
    // The generator runs on from one clustering to the next, over visits:
    // this clustering's result is the one of its state now.
    ParameterValues values;
    values.set(kmeansSeed, cv::theRNG().state);
    visit.recipe.computedWith(settings_, kmeansSliders, std::move(values));
    visit.result = clusterColours(*visit.clustering, settings_, cv::theRNG(), visit.labels);
    platform_.console.clear();
    platform_.console.print(banner);
    platform_.windows.createWindow(resultWindow);
    platform_.windows.showImage(resultWindow, visit.result);
}

}  // namespace wb
