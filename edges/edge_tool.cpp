#include "edges/edge_tool.h"

#include "edges/difference_operators.h"
#include "edges/kernel_operators.h"
#include "edges/library_operators.h"

namespace wb {

namespace {

const std::string captionWindow = "Detekce Hran";
const std::string resultWindow = "Filtr";

constexpr const char* banner =
    "\nJednotlive nastaveni se vybira posuvnikem.\n\nFunkcni klavesy: \n\ts   - ulozeni upraveneho image\n"
    "\tESC - navrat do hlavniho menu\n";
// What stays on the console after the Prewitt operator has run; it is worded
// a little differently from the banner on entry.
constexpr const char* bannerAfterPrewitt =
    "\nJednotlive nastaveni se vybira posuvnikem.\n\nFunkcni klavesy: \n\ts   - ulozeni upravene image\n"
    "\tESC - navrat do hlavniho menu \n";

using Settings = EdgeTool::Settings;

constexpr Slider<Settings> selectorSlider[] = {{"Filtr", &Settings::operatorPosition, 8}};
constexpr Slider<Settings> edgeWindowSlider[] = {{"Okno", &Settings::edgeWindow, 21}};
// Canny's "Okno" shares its name with the one above: whichever is created
// later takes the slider over.
constexpr Slider<Settings> cannySliders[] = {
    {"Prah 1", &Settings::cannyThreshold1, 2500},
    {"Prah 2", &Settings::cannyThreshold2, 9999},
    {"Okno", &Settings::cannyWindow, 2},
};

namespace position {
constexpr int prewitt = 5;
constexpr int sobel = 6;
constexpr int laplacianAbs = 7;
constexpr int canny = 8;
}  // namespace position

// Positions 0 to 5 compute as soon as they are selected; the caption is drawn
// on the source after the operator, so position 4 shows it stretched.
struct ImmediateOperator {
    const char* caption;
    cv::Mat (*apply)(cv::Mat& source);
};
constexpr ImmediateOperator immediateOperators[] = {
    {"Bez filtru", [](cv::Mat& source) { return source.clone(); }},
    {"1. derivace", [](cv::Mat& source) { return applyFirstDerivative(source); }},
    {"2. derivace", [](cv::Mat& source) { return applySecondDerivative(source); }},
    {"LoG filtr", [](cv::Mat& source) { return applyLoG(source); }},
    {"Laplacian ABS 1 hrana", [](cv::Mat& source) { return applyLaplacianOneEdge(source); }},
    {"Prewitove filtr", [](cv::Mat& source) { return applyPrewitt(source); }},
};

}  // namespace

ToolOutcome EdgeTool::run(const std::string& workingImagePath) {
    WindowSystem& windows = platform_.windows;
    source_ = beginVisit(platform_, banner, workingImagePath, ColourMode::grey);
    if (source_.empty()) return ToolOutcome::exitProgram(0);

    windows.createWindow(resultWindow);
    windows.showImage(captionWindow, source_);
    onEdgeOperatorChange(settings_.operatorPosition);
    // After the first selection: the trackbars that one adds stand before the
    // selector, unless it rebuilt the window (which puts the selector first).
    createSelector();

    saveUntilEscape(platform_, result_, "\nImage ulozen\n");
    windows.destroyWindow(resultWindow);
    windows.destroyWindow(captionWindow);
    source_.release();
    captionSource_.release();
    result_.release();
    return ToolOutcome::backToMenu();
}

void EdgeTool::createSelector() {
    createSliders(platform_.windows, captionWindow, settings_, selectorSlider,
                  [this](int selected) { onEdgeOperatorChange(selected); });
}

void EdgeTool::onEdgeOperatorChange(int selected) {
    edgeOperator_ = selected;
    const bool dropsTrackbars =
        selected == position::prewitt || selected == position::laplacianAbs || selected == position::canny;
    if (dropsTrackbars && trackbarsAdded_) resetCaptionWindow();

    if (selected >= 0 && selected <= position::prewitt) {
        const ImmediateOperator& chosen = immediateOperators[selected];
        // Prewitt rewrites the console: a note while it runs, then the banner
        // in its own wording, which stays.
        if (selected == position::prewitt) {
            platform_.console.clear();
            platform_.console.print("\nVypocet...\n\n");
        }
        showResult(chosen.apply(source_));
        showEdgeCaption(chosen.caption);
        if (selected == position::prewitt) {
            platform_.console.clear();
            platform_.console.print(bannerAfterPrewitt);
        }
        return;
    }
    WindowSystem& windows = platform_.windows;
    if (selected == position::sobel || selected == position::laplacianAbs) {
        createSliders(windows, captionWindow, settings_, edgeWindowSlider, [this](int) { onEdgeWindowChange(); });
        showEdgeCaption(selected == position::sobel ? "Sobeluv filtr" : "Laplacian ABS");
        trackbarsAdded_ = true;
    } else if (selected == position::canny) {
        createSliders(windows, captionWindow, settings_, cannySliders, [this](int) { onCannyChange(); });
        trackbarsAdded_ = true;
        showEdgeCaption("Canny filtr");
    }
}

// The trackbars of Sobel, Laplacian ABS and Canny go only with the window;
// the layer rebuilds it after the selector's callback when that is where the
// selector was moved.
void EdgeTool::resetCaptionWindow() {
    platform_.windows.destroyWindow(captionWindow);
    platform_.windows.createWindow(captionWindow);
    trackbarsAdded_ = false;
    createSelector();
}

// "Okno" may outlive Sobel and Laplacian ABS: then it only rewrites the aperture.
void EdgeTool::onEdgeWindowChange() {
    settings_.edgeWindow = edgeApertureRule(settings_.edgeWindow);
    if (edgeOperator_ == position::laplacianAbs) showResult(applyLaplacianAbs(source_, settings_.edgeWindow));
    if (edgeOperator_ == position::sobel) showResult(applySobel(source_, settings_.edgeWindow));
}

// The Canny trackbars may outlive position 8 and keep running Canny whatever
// the selector shows.
void EdgeTool::onCannyChange() {
    showResult(applyCanny(
        source_, cannyParameters(settings_.cannyThreshold1, settings_.cannyThreshold2, settings_.cannyWindow)));
}

// The window writes the red caption over the grey source, in colour. It
// shows a copy: "Okno" under Laplacian ABS stretches the source later
// without a new caption, and the window may read what it shows again.
void EdgeTool::showEdgeCaption(const char* caption) {
    source_.copyTo(captionSource_);
    platform_.windows.showImage(captionWindow, captionSource_, Caption{caption, {20, 150}, {0, 0, 255}});
}

void EdgeTool::showResult(cv::Mat output) {
    result_ = std::move(output);
    platform_.windows.showImage(resultWindow, result_);
}

}  // namespace wb
