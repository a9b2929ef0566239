#include "segmentation/kmeans_tool.h"

#include <memory>

namespace wb {

namespace {

const std::string imageWindow = "Image";
const std::string resultWindow = "K-mean";

constexpr const char* banner =
    "\nK-mean segmentace\n\nFunkcni klavesy: \n\ts   - ulozit upraveny image pro dalsi pouziti\n"
    "\tESC - navrat do hlavniho menu";

}  // namespace

// What the clusterings of a visit share, one after the other, off the
// window thread: the source's colours, counted at the first clustering.
struct KMeansWorkspace {
    cv::Mat source;
    std::optional<ColourKMeans> clustering;
};

// What a clustering hands back.
struct Clustered {
    cv::Mat result;
    cv::RNG rng;  // where the first centres left the generator
};

// From the entry to ESC.
struct KMeansTool::Visit {
    VisitWindows windows;
    cv::Mat source;
    cv::Mat result;  // empty until the first clustering of a visit
    std::shared_ptr<KMeansWorkspace> workspace;
    ResultRecipe recipe;
};

ToolOutcome KMeansTool::run(const std::string& workingImagePath) {
    WindowSystem& windows = platform_.windows;
    ImageOrigin origin;
    cv::Mat source = beginVisit(platform_, banner, workingImagePath, ColourMode::colour, origin);
    if (source.empty()) return ToolOutcome::exitProgram(-1);
    auto workspace = std::make_shared<KMeansWorkspace>(KMeansWorkspace{source, std::nullopt});
    Visit visit{VisitWindows(windows),
                std::move(source),
                {},
                std::move(workspace),
                ResultRecipe(std::move(origin), description().command)};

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
    platform_.console.clear();
    platform_.console.print("\nVypocet segmentace...\n\n");
    // The generator runs on from one clustering to the next, over visits:
    // this clustering's result is the one of its state now. The clustering
    // draws from a copy, which the generator takes over once its result is
    // there: one dropped leaves the generator as it was.
    const cv::RNG generator = cv::theRNG();
    // "K-mean" opens with the first result.
    const std::string& watched = visit.result.empty() ? imageWindow : resultWindow;
    std::optional<Clustered> clustered =
        computeAside(platform_.windows, sightOf(watched, imageWindow, kmeansSliders),
                     [settings = settings_, workspace = visit.workspace, generator](WorkProgress& progress) {
                         // The source does not change during a visit, and neither do its colours.
                         if (!workspace->clustering) workspace->clustering.emplace(workspace->source);
                         Clustered done{{}, generator};
                         cv::Mat labels;
                         done.result = clusterColours(*workspace->clustering, settings, done.rng, labels, &progress);
                         return done;
                     });
    if (!clustered) return;
    ParameterValues values;
    values.set(kmeansSeed, generator.state);
    visit.recipe.computedWith(settings_, kmeansSliders, std::move(values));
    visit.result = std::move(clustered->result);
    cv::theRNG().state = clustered->rng.state;
    platform_.console.clear();
    platform_.console.print(banner);
    platform_.windows.createWindow(resultWindow);
    platform_.windows.showImage(resultWindow, visit.result);
}

}  // namespace wb
