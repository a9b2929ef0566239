#include "filter/filter_tool.h"

#include "filter/filter_operations.h"
#include "filter/kernel_size_rule.h"

namespace wb {

namespace {

const std::string sourceWindow = "Filtr";
const std::string resultWindow = "Filters Window";

constexpr const char* banner =
    "\nJednotlive druhy filru se vybiraji posuvnikem - FILTER.\n"
    "Nastaveni velikosti jadra/poctu iteraci se provadi posuvnikem - Uroven\n\n"
    "Funkcni klavesy: \n\ts   - ulozit upraveny image pro dalsi pouziti\n\tESC - navrat do hlavniho menu\n";

using Settings = FilterTool::Settings;

constexpr Slider<Settings> sliders[] = {
    {"FILTER", &Settings::type, filterCount - 1},
    {"Uroven", &Settings::level, 199},
};

}  // namespace

ToolOutcome FilterTool::run(const std::string& workingImagePath) {
    WindowSystem& windows = platform_.windows;
    source_ = beginVisit(platform_, banner, workingImagePath, ColourMode::colour);
    if (source_.empty()) return ToolOutcome::exitProgram(0);

    windows.createWindow(sourceWindow);
    windows.showImage(sourceWindow, source_);
    result_.create(source_.size(), source_.type());
    windows.createWindow(resultWindow);
    // Before the sliders exist, so that "Uroven" starts at the kernel size
    // this first call derives.
    onFilterChange();
    createSliders(windows, sourceWindow, settings_, sliders, [this](int) { onFilterChange(); });

    saveUntilEscape(platform_, result_, "\nImage ulozen\n");
    windows.destroyWindow(sourceWindow);
    windows.destroyWindow(resultWindow);
    source_.release();
    result_.release();
    return ToolOutcome::backToMenu();
}

void FilterTool::onFilterChange() {
    // On a change of filter, level still holds the last kernel size: the
    // iteration count takes it, and the rule lowers it once more.
    settings_.iterations = settings_.level;
    settings_.level = kernelSizeRule(settings_.level);
    applyFilter(settings_.type, source_, result_, settings_.level, settings_.iterations);
    showFilterCaption();
    platform_.windows.showImage(resultWindow, result_);
}

// The window writes the caption over the source as it shows it: the source
// itself is never copied for it.
void FilterTool::showFilterCaption() {
    platform_.windows.showImage(sourceWindow, source_, filterCaption(settings_.type));
}

}  // namespace wb
