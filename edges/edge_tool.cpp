#include "edges/edge_tool.h"

#include <opencv2/imgproc.hpp>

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
constexpr int none = 0;
constexpr int firstDerivative = 1;
constexpr int secondDerivative = 2;
constexpr int laplacianKernel = 3;
constexpr int laplacianOneEdge = 4;
constexpr int prewitt = 5;
constexpr int sobel = 6;
constexpr int laplacianAbs = 7;
constexpr int canny = 8;
}  // namespace position

}  // namespace

ToolOutcome EdgeTool::run(const std::string& workingImagePath) {
    WindowSystem& windows = platform_.windows;
    platform_.console.clear();
    platform_.console.print(banner);
    source_ = platform_.files.load(workingImagePath, ColourMode::grey);
    if (source_.empty()) return ToolOutcome::exitProgram(0);

    windows.createWindow(resultWindow);
    windows.showImage(captionWindow, source_);
    onEdgeOperatorChange(settings_.operatorPosition);
    // After the first selection: the trackbars that one adds stand before the
    // selector, unless it rebuilt the window (which puts the selector first).
    createSelector();

    for (;;) {
        switch (windows.waitKey()) {
        case 's':
            saveScratchResult(platform_, result_, "\nImage ulozen\n");
            break;
        case key::escape:
            windows.destroyWindow(resultWindow);
            windows.destroyWindow(captionWindow);
            source_.release();
            result_.release();
            return ToolOutcome::backToMenu();
        default:
            break;
        }
    }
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

    WindowSystem& windows = platform_.windows;
    switch (selected) {
    case position::none:
        showResult(source_.clone());
        showEdgeCaption("Bez filtru");
        break;
    case position::firstDerivative:
        showResult(applyFirstDerivative(source_));
        showEdgeCaption("1. derivace");
        break;
    case position::secondDerivative:
        showResult(applySecondDerivative(source_));
        showEdgeCaption("2. derivace");
        break;
    case position::laplacianKernel:
        showResult(applyLoG(source_));
        showEdgeCaption("LoG filtr");
        break;
    case position::laplacianOneEdge:
        // The caption shows the source as the operator has stretched it.
        showResult(applyLaplacianOneEdge(source_));
        showEdgeCaption("Laplacian ABS 1 hrana");
        break;
    case position::prewitt:
        platform_.console.clear();
        platform_.console.print("\nVypocet...\n\n");
        showResult(applyPrewitt(source_));
        showEdgeCaption("Prewitove filtr");
        platform_.console.clear();
        platform_.console.print(bannerAfterPrewitt);
        break;
    case position::sobel:
    case position::laplacianAbs:
        createSliders(windows, captionWindow, settings_, edgeWindowSlider, [this](int) { onEdgeWindowChange(); });
        showEdgeCaption(selected == position::sobel ? "Sobeluv filtr" : "Laplacian ABS");
        trackbarsAdded_ = true;
        break;
    case position::canny:
        createSliders(windows, captionWindow, settings_, cannySliders, [this](int) { onCannyChange(); });
        trackbarsAdded_ = true;
        showEdgeCaption("Canny filtr");
        break;
    default:
        break;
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
    showResult(applyCanny(source_, cannyParameters(settings_.cannyThreshold1, settings_.cannyThreshold2,
                                                   settings_.cannyWindow)));
}

void EdgeTool::showEdgeCaption(const char* caption) {
    cv::Mat captioned;
    cv::cvtColor(source_, captioned, cv::COLOR_GRAY2BGR);
    // Fixed place and size, whatever the size of the image.
    cv::putText(captioned, caption, cv::Point(20, 150), cv::FONT_HERSHEY_SIMPLEX | cv::FONT_ITALIC, 1.0,
                cv::Scalar(0, 0, 255), 1, cv::LINE_4);
    platform_.windows.showImage(captionWindow, captioned);
}

void EdgeTool::showResult(cv::Mat output) {
    result_ = std::move(output);
    platform_.windows.showImage(resultWindow, result_);
}

}  // namespace wb
