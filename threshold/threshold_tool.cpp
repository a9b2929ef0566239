/*
 * Runs one visit to the thresholding tool, from loading the working image in grey until the key
 * loop ends. Slider moves and the 'o' key both lead to computeThreshold, which computes away from
 * the window thread and, on success, swaps the buffers and records the parameters in the recipe.
 * The callers then show the new result. Saving with 's' passes on that result and recipe together,
 * so the two must change in step.
 */
#include "threshold/threshold_tool.h"

namespace wb {

namespace {

const std::string sourceWindow = "Prahovani";
const std::string resultWindow = "Vysledek prahovani";

constexpr const char* banner =
    "\nAdaptivni prahovani\n\nFunkcni klavesy: \n\to   - prahovani podle Otsua\n"
    "\ts   - ulozit upraveny image pro dalsi pouziti\n\tESC - navrat do hlavniho menu\n";

}  // namespace

// From the entry to ESC.
struct ThresholdTool::Visit {
    VisitWindows windows;
    cv::Mat source;
    cv::Mat result;
    cv::Mat spare;  // the result before, for the next computation to write into
    ResultRecipe recipe;
};

ToolOutcome ThresholdTool::run(const std::string& workingImagePath) {
    WindowSystem& windows = platform_.windows;
    ImageOrigin origin;
    cv::Mat source = beginVisit(platform_, banner, workingImagePath, ColourMode::grey, origin);
    if (source.empty()) return ToolOutcome::exitProgram(0);
    Visit visit{VisitWindows(windows), std::move(source), cv::Mat(), cv::Mat(),
                ResultRecipe(std::move(origin), description().command)};

    visit.windows.open(resultWindow);
    // The grey source fills the result window until a first result exists.
    windows.showImage(resultWindow, visit.source);
    visit.windows.open(sourceWindow);
    windows.showImage(sourceWindow, visit.source);
    // The stored block size is already odd: the first result takes it as it is.
    const bool computed = computeThreshold(visit, false);
    // The callback refers to the local visit, so it is valid only while run is active.
    createSliders(windows, sourceWindow, settings_, thresholdSliders,
                  [this, &visit](int) { onThresholdChange(visit); });
    if (computed) windows.showImage(resultWindow, visit.result);

    waitForKeys(windows, [&](int key) {
        if (key == 'o') {
            if (!computeThreshold(visit, true)) return true;
            platform_.console.print("Otsuovo prahovani\n");
            windows.showImage(resultWindow, visit.result);
        } else if (key == 's') {
            saveScratchResult(platform_, visit.result, visit.recipe, "Image ulozen\n");
        }
        return true;
    });
    return ToolOutcome::backToMenu();
}

void ThresholdTool::onThresholdChange(Visit& visit) {
    // The rules come before the computation because a slider can leave an unusable block size:
    // position 4 becomes 5, position 0 becomes 3.
    applyRules(settings_, thresholdSliders);
    if (computeThreshold(visit, false)) platform_.windows.showImage(resultWindow, visit.result);
}

bool ThresholdTool::computeThreshold(Visit& visit, bool otsu) {
    // The job takes its own copy of the settings, so later slider moves cannot alter a computation
    // under way.
    std::optional<cv::Mat> result =
        computeAside(platform_.windows, sightOf(resultWindow, sourceWindow, thresholdSliders),
                     [settings = settings_, source = visit.source, otsu,
                      thresholded = reusableBuffer(visit.spare)](WorkProgress&) mutable {
                         // Allocates only when the buffer's size or type differs from the source.
                         thresholded.create(source.size(), source.type());
                         if (otsu) {
                             thresholdOtsu(source, thresholded);
                         } else {
                             thresholdAdaptive(settings, source, thresholded);
                         }
                         return thresholded;
                     });
    if (!result) return false;
    // The old result must move to spare before the new one replaces it; the next computation can
    // then reuse that memory without writing over the current result.
    visit.spare = std::move(visit.result);
    visit.result = std::move(*result);
    noteThreshold(visit, otsu);
    return true;
}

// Otsu's threshold leaves the trackbars as they are: they are written out
// with it, although they do not count.
void ThresholdTool::noteThreshold(Visit& visit, bool otsu) const {
    ParameterValues values;
    values.set(thresholdOtsuSwitch, otsu);
    visit.recipe.computedWith(settings_, thresholdSliders, std::move(values));
}

}  // namespace wb
