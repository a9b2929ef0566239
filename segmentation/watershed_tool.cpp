#include "segmentation/watershed_tool.h"

#include <opencv2/imgproc.hpp>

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

constexpr int strokeThickness = 4;
const cv::Scalar strokeColour(255, 0, 0);  // 255 in the mask, blue on the image

// Some window layers report the Enter key as a line feed.
constexpr int lineFeed = 10;

}  // namespace

// From the entry to ESC.
struct WatershedTool::Visit {
    VisitWindows windows;
    cv::RNG rng;
    cv::Mat source;       // as loaded: what is flooded, and what 'c' restores
    cv::Mat markedImage;  // the source with the strokes in blue
    cv::Mat markerMask;   // the strokes alone
    cv::Mat result;
};

// What a flood hands back; found is false when the strokes hold no marker.
struct WatershedTool::Flood {
    bool found;
    cv::Mat result;
    cv::RNG rng;  // where the region colours left the generator
};

ToolOutcome WatershedTool::run(const std::string& workingImagePath) {
    cv::Mat source = platform_.files.load(workingImagePath, ColourMode::colour);
    if (source.empty()) return ToolOutcome::exitProgram(0);
    WindowSystem& windows = platform_.windows;
    Visit visit{VisitWindows(windows), cv::RNG(watershedColourSeed.initial), std::move(source), {}, {}, {}};
    platform_.console.clear();
    platform_.console.print(banner);
    visit.windows.open(imageWindow);
    visit.windows.open(resultWindow);
    setUp(visit);

    waitForKeys(windows, [&](int key) {
        if (key == 'c') {
            clearMarkers(visit);
        } else if (key == key::enter || key == lineFeed) {
            std::optional<Flood> flood;
            if (markerDrawn_) {
                flood = floodFromStrokes(visit);
                if (!flood) return true;
            }
            // Strokes that all lay outside the image are no marker either.
            if (!flood || !flood->found) {
                platform_.console.print(noMarkerMessage);
                setUp(visit);
            } else {
                visit.result = std::move(flood->result);
                visit.rng = flood->rng;
                windows.showImage(resultWindow, visit.result);
            }
        }
        return true;
    });
    return ToolOutcome::backToMenu();
}

// Off the window thread, on a copy of the strokes: the mouse may paint on
// before a dropped flood has ended. Its progress shows where the strokes
// were painted and ENTER pressed.
std::optional<WatershedTool::Flood> WatershedTool::floodFromStrokes(const Visit& visit) {
    return computeAside(platform_.windows, WorkSight{imageWindow},
                        [source = visit.source, markers = maskWithMargin(visit.markerMask),
                         rng = visit.rng](WorkProgress& progress) mutable {
                            Flood flood{false, {}, rng};
                            flood.found = floodFromMarkers(source, markerOutlinesWithin(markers), flood.rng,
                                                           flood.result, &progress);
                            return flood;
                        });
}

void WatershedTool::setUp(Visit& visit) {
    visit.source.copyTo(visit.markedImage);
    visit.markerMask = cv::Mat::zeros(visit.source.size(), CV_8UC1);
    visit.result = cv::Mat::zeros(visit.source.size(), CV_8UC3);
    markerDrawn_ = false;

    WindowSystem& windows = platform_.windows;
    windows.showImage(imageWindow, visit.markedImage);
    windows.showImage(resultWindow, visit.result);
    windows.setMouseCallback(imageWindow, [this, &visit](int event, int x, int y, int flags) {
        onWatershedMouse(visit, event, x, y, flags);
    });
}

void WatershedTool::onWatershedMouse(Visit& visit, int event, int x, int y, int flags) {
    if (event == leftButtonUp || (flags & leftButtonFlag) == 0) {
        previousPoint_.reset();
        return;
    }
    const cv::Point point(x, y);
    if (event == leftButtonDown) {
        previousPoint_ = point;
        drawSegment(visit, point);
    } else if (event == mouseMove) {
        if (!previousPoint_) previousPoint_ = point;
        drawSegment(visit, point);
    }
}

void WatershedTool::drawSegment(Visit& visit, cv::Point to) {
    // The line clips what lies outside the image, so a stroke may leave it and come back.
    cv::line(visit.markerMask, *previousPoint_, to, strokeColour, strokeThickness, cv::LINE_8);
    cv::line(visit.markedImage, *previousPoint_, to, strokeColour, strokeThickness, cv::LINE_8);
    previousPoint_ = to;
    markerDrawn_ = true;
    platform_.windows.showImage(imageWindow, visit.markedImage);
}

void WatershedTool::clearMarkers(Visit& visit) {
    visit.markerMask.setTo(0);
    visit.source.copyTo(visit.markedImage);
    platform_.windows.showImage(imageWindow, visit.markedImage);
    markerDrawn_ = false;
}

}  // namespace wb
