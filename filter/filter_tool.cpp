#include "filter/filter_tool.h"

namespace wb {

namespace {

const std::string sourceWindow = "Filtr";
const std::string resultWindow = "Filters Window";

constexpr const char* banner =
    "\nJednotlive druhy filru se vybiraji posuvnikem - FILTER.\n"
    "Nastaveni velikosti jadra/poctu iteraci se provadi posuvnikem - Uroven\n\n"
    "Funkcni klavesy: \n\ts   - ulozit upraveny image pro dalsi pouziti\n\tESC - navrat do hlavniho menu\n";

}  // namespace

// From the entry to ESC.
struct FilterTool::Visit {
    VisitWindows windows;
    cv::Mat source;
    cv::Mat result;
    cv::Mat spare;  // the result before, for the next computation to write into
    ResultRecipe recipe;
};

ToolOutcome FilterTool::run(const std::string& workingImagePath) {
    WindowSystem& windows = platform_.windows;
    ImageOrigin origin;
    cv::Mat source = beginVisit(platform_, banner, workingImagePath, ColourMode::colour, origin);
    if (source.empty()) return ToolOutcome::exitProgram(0);
    Visit visit{
        VisitWindows(windows), std::move(source), {}, {}, ResultRecipe(std::move(origin), description().command)};

    visit.windows.open(sourceWindow);
    windows.showImage(sourceWindow, visit.source);
    visit.windows.open(resultWindow);
    // Before the sliders exist, so that "Uroven" starts at the kernel size
    // this first call derives.
    onFilterChange(visit);
    createSliders(windows, sourceWindow, settings_, filterSliders, [this, &visit](int) { onFilterChange(visit); });

    saveUntilEscape(platform_, visit.result, visit.recipe, "\nImage ulozen\n");
    return ToolOutcome::backToMenu();
}

void FilterTool::onFilterChange(Visit& visit) {
    // On a change of filter, level still holds the last kernel size: the
    // iteration count takes it, and the rule lowers it once more.
    settleFilterSettings(settings_);
    std::optional<cv::Mat> result = computeAside(
        platform_.windows, sightOf(resultWindow, sourceWindow, filterSliders),
        [settings = settings_, source = visit.source, filtered = reusableBuffer(visit.spare)](WorkProgress&) mutable {
            applyFilter(settings.type, source, filtered, settings.level, settings.iterations);
            return filtered;
        });
    if (!result) return;
    visit.spare = std::move(visit.result);
    visit.result = std::move(*result);
    // However the moves went, the kernel size is what the rule makes of the
    // iteration count: "Uroven" at that count gives both.
    visit.recipe.computedWith(FilterSettings{settings_.type, settings_.iterations, settings_.iterations}, filterSliders,
                              {}, SliderValues::positions);
    showFilterCaption(visit);
    platform_.windows.showImage(resultWindow, visit.result);
}

// The window writes the caption over the source as it shows it: the source
// itself is never copied for it.
void FilterTool::showFilterCaption(const Visit& visit) {
    platform_.windows.showImage(sourceWindow, visit.source, filterCaption(settings_.type));
}

}  // namespace wb
