#include "segmentation/watershed_tool.h"

#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "segmentation/watershed_colouring.h"

namespace wb {

namespace {

const std::string imageWindow = "Image";
const std::string resultWindow = "Watershed";

constexpr const char* banner =
    "\nSegmentacni metoda Watershed\n\nNutne vlozit alespon jednu znacku!\n\nFunkcni klavesy: \n"
    "\tESC   - navrat do hlavniho menu\n\tc     - vycisiti image\n"
    "\tENTER - vypocet watershed (pred spustenim je nutne urcit oblast)\n";
constexpr const char* noMarkerMessage = "\nNeni vlozena zadna znacka\nVlozte alespon jednu znacku!\n";

// The window layer's mouse codes (highgui's).
constexpr int mouseMove = 0;
constexpr int leftButtonDown = 1;
constexpr int leftButtonUp = 4;
constexpr int leftButtonFlag = 1;

// Every visit starts the same colour sequence.
constexpr std::uint64_t colourSeed = 0xFFFFFFFFFFFFFFFFull;

constexpr int strokeThickness = 4;
const cv::Scalar strokeColour(255, 0, 0);  // 255 in the mask, blue on the image

// Some window layers report the Enter key as a line feed.
constexpr int lineFeed = 10;

}  // namespace

ToolOutcome WatershedTool::run(const std::string& workingImagePath) {
    source_ = platform_.files.load(workingImagePath, ColourMode::colour);
    if (source_.empty()) return ToolOutcome::exitProgram(0);
    rng_ = cv::RNG(colourSeed);
    platform_.console.clear();
    platform_.console.print(banner);
    cv::Mat grey;
    cv::cvtColor(source_, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(grey, greyBackdrop_, cv::COLOR_GRAY2BGR);
    setUp();

    WindowSystem& windows = platform_.windows;
    waitForKeys(windows, [this](int key) {
        if (key == 'c') {
            clearMarkers();
        } else if (key == key::enter || key == lineFeed) {
            // Strokes that all lay outside the image are no marker either.
            if (!markerDrawn_ || !segment()) {
                platform_.console.print(noMarkerMessage);
                setUp();
            }
        }
        return true;
    });
    windows.destroyWindow(resultWindow);
    windows.destroyWindow(imageWindow);
    releaseImages();
    return ToolOutcome::backToMenu();
}

void WatershedTool::setUp() {
    source_.copyTo(markedImage_);
    markerMask_ = cv::Mat::zeros(source_.size(), CV_8UC1);
    result_ = cv::Mat::zeros(source_.size(), CV_8UC3);
    markerDrawn_ = false;

    WindowSystem& windows = platform_.windows;
    windows.createWindow(imageWindow);
    windows.showImage(imageWindow, markedImage_);
    windows.createWindow(resultWindow);
    windows.showImage(resultWindow, result_);
    windows.setMouseCallback(imageWindow,
                             [this](int event, int x, int y, int flags) { onWatershedMouse(event, x, y, flags); });
}

void WatershedTool::onWatershedMouse(int event, int x, int y, int flags) {
    if (markedImage_.empty()) return;
    if (event == leftButtonUp || (flags & leftButtonFlag) == 0) {
        previousPoint_.reset();
        return;
    }
    const cv::Point point(x, y);
    if (event == leftButtonDown) {
        previousPoint_ = point;
        drawSegment(point);
    } else if (event == mouseMove) {
        if (!previousPoint_) previousPoint_ = point;
        drawSegment(point);
    }
}

void WatershedTool::drawSegment(cv::Point to) {
    // The line clips what lies outside the image, so a stroke may leave it and come back.
    cv::line(markerMask_, *previousPoint_, to, strokeColour, strokeThickness, cv::LINE_8);
    cv::line(markedImage_, *previousPoint_, to, strokeColour, strokeThickness, cv::LINE_8);
    previousPoint_ = to;
    markerDrawn_ = true;
    platform_.windows.showImage(imageWindow, markedImage_);
}

void WatershedTool::clearMarkers() {
    markerMask_.setTo(0);
    source_.copyTo(markedImage_);
    platform_.windows.showImage(imageWindow, markedImage_);
    markerDrawn_ = false;
}

bool WatershedTool::segment() {
    const int labelCount = labelMarkers(markerMask_, markerLabels_);
    if (labelCount == 0) return false;
    const cv::Mat colourTable = randomColourTable(rng_, labelCount);
    cv::watershed(source_, markerLabels_);
    paintRegions(markerLabels_, colourTable, greyBackdrop_, result_);
    platform_.windows.showImage(resultWindow, result_);
    return true;
}

void WatershedTool::releaseImages() {
    source_.release();
    markedImage_.release();
    greyBackdrop_.release();
    result_.release();
    markerMask_.release();
    markerLabels_.release();
}

}  // namespace wb
