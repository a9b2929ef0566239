#include "threshold/threshold_tool.h"

#include <opencv2/imgproc.hpp>

#include "threshold/block_size_rule.h"

namespace wb {

namespace {

const std::string sourceWindow = "Prahovani";
const std::string resultWindow = "Vysledek prahovani";

constexpr const char* banner =
    "\nAdaptivni prahovani\n\nFunkcni klavesy: \n\to   - prahovani podle Otsua\n"
    "\ts   - ulozit upraveny image pro dalsi pouziti\n\tESC - navrat do hlavniho menu\n";

using Settings = ThresholdTool::Settings;

// The names and the arguments go crosswise on purpose: "Konstanta" is the
// value given to passing pixels, "Prah" the constant taken off the mean.
constexpr Slider<Settings> sliders[] = {
    {"Prah", &Settings::offset, 255},    {"Metoda", &Settings::method, 1},        {"Typ", &Settings::type, 1},
    {"Blok", &Settings::blockSize, 199}, {"Konstanta", &Settings::maxValue, 255},
};

}  // namespace

ToolOutcome ThresholdTool::run(const std::string& workingImagePath) {
    WindowSystem& windows = platform_.windows;
    source_ = beginVisit(platform_, banner, workingImagePath, ColourMode::grey);
    if (source_.empty()) return ToolOutcome::exitProgram(0);
    result_.create(source_.size(), source_.type());

    windows.createWindow(resultWindow);
    windows.showImage(resultWindow, source_);
    windows.createWindow(sourceWindow);
    windows.showImage(sourceWindow, source_);
    // The stored block size is already odd: the first result takes it as it is.
    computeAdaptive();
    createSliders(windows, sourceWindow, settings_, sliders, [this](int) { onThresholdChange(); });
    windows.showImage(resultWindow, result_);

    waitForKeys(windows, [&](int key) {
        if (key == 'o') {
            cv::threshold(source_, result_, 0.0, 255.0, cv::THRESH_BINARY | cv::THRESH_OTSU);
            platform_.console.print("Otsuovo prahovani\n");
            windows.showImage(resultWindow, result_);
        } else if (key == 's') {
            saveScratchResult(platform_, result_, "Image ulozen\n");
        }
        return true;
    });
    source_.release();
    result_.release();
    windows.destroyWindow(resultWindow);
    windows.destroyWindow(sourceWindow);
    return ToolOutcome::backToMenu();
}

void ThresholdTool::onThresholdChange() {
    settings_.blockSize = blockSizeRule(settings_.blockSize);
    computeAdaptive();
    platform_.windows.showImage(resultWindow, result_);
}

void ThresholdTool::computeAdaptive() {
    cv::adaptiveThreshold(source_, result_, static_cast<double>(settings_.maxValue), settings_.method, settings_.type,
                          settings_.blockSize, static_cast<double>(settings_.offset));
}

}  // namespace wb
