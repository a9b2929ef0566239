#include <gtest/gtest.h>

#include "platform/window_placement.h"

namespace wb::test {
namespace {

const cv::Rect fullHd(0, 0, 1920, 1080);

// Highgui's windows without a window manager: a toolbar of 28 and a status
// bar of 20 pixels around the image, 25 more per trackbar.
WindowFrame windowFor(cv::Size image, int trackbars) {
    const int controls = trackbars == 0 ? 0 : 20 + 25 * trackbars;
    return {{0, 0, image.width, image.height + 48 + 25 * trackbars}, controls};
}

long long areaOf(const cv::Rect& rect) { return static_cast<long long>(rect.width) * rect.height; }

// The share of the window that is on the screen and under none of the others.
double shareInSight(const cv::Rect& screen, const std::vector<WindowFrame>& windows, std::size_t which) {
    std::vector<cv::Rect> others;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (i != which) others.push_back(windows[i].area);
    }
    const cv::Rect onScreen = windows[which].area & screen;
    return static_cast<double>(areaOf(onScreen) - coveredArea(onScreen, others)) /
           static_cast<double>(areaOf(windows[which].area));
}

std::vector<cv::Point> cornersOf(const cv::Rect& r) {
    return {r.tl(), {r.x + r.width - 1, r.y}, {r.x, r.y + r.height - 1}, {r.x + r.width - 1, r.y + r.height - 1}};
}

bool shareACorner(const cv::Rect& a, const cv::Rect& b) {
    for (const cv::Point& p : cornersOf(a)) {
        for (const cv::Point& q : cornersOf(b)) {
            if (p == q) return true;
        }
    }
    return false;
}

// What the window layer does as a tool opens its windows one after the
// other: each goes among those already open, and the main window, when there
// is one, then gets out of their way. Index 0 of the result is the main
// window, when there is one.
std::vector<WindowFrame> openTool(const cv::Rect& screen, std::optional<WindowFrame> main,
                                  const std::vector<WindowFrame>& opened) {
    std::vector<WindowFrame> tools;
    for (WindowFrame window : opened) {
        window.area = cv::Rect(placeToolWindow(screen, window, tools, false, main), window.area.size());
        tools.push_back(window);
        if (main) main->area = cv::Rect(placeMainWindow(screen, *main, tools), main->area.size());
    }
    if (main) tools.insert(tools.begin(), *main);
    return tools;
}

TEST(WindowPlacement, EveryToolsWindowsLieSideBySideAndTheMainWindowOutOfTheirWay) {
    const cv::Size image(800, 600);
    struct Case {
        const char* tool;
        int firstTrackbars;
        int secondTrackbars;
    };
    // The trackbars each tool's windows end up with, in the order it opens them.
    const Case cases[] = {
        {"threshold", 0, 5}, {"filter", 2, 0},    {"edges", 0, 1},   {"edges, Canny", 0, 4},
        {"pyramid", 3, 0},   {"watershed", 0, 0}, {"k-means", 1, 0},
    };
    for (const Case& c : cases) {
        const std::vector<WindowFrame> windows = openTool(
            fullHd, windowFor(image, 0), {windowFor(image, c.firstTrackbars), windowFor(image, c.secondTrackbars)});
        const cv::Rect& first = windows[1].area;
        const cv::Rect& second = windows[2].area;
        EXPECT_TRUE((first & second).empty()) << c.tool;
        EXPECT_EQ(first.y, second.y) << c.tool << ": side by side";
        for (std::size_t i = 0; i < windows.size(); ++i) {
            EXPECT_EQ(windows[i].area & fullHd, windows[i].area) << c.tool << ", window " << i << " on the screen";
            for (std::size_t j = i + 1; j < windows.size(); ++j) {
                EXPECT_FALSE(shareACorner(windows[i].area, windows[j].area)) << c.tool << ", " << i << " and " << j;
            }
        }
        for (std::size_t i = 1; i < windows.size(); ++i) {
            EXPECT_GE(shareInSight(fullHd, windows, i), 0.6) << c.tool << ", window " << i;
            // The main window keeps off every trackbar.
            const cv::Rect controls(windows[i].area.x, windows[i].area.br().y - windows[i].controlsHeight,
                                    windows[i].area.width, windows[i].controlsHeight);
            EXPECT_TRUE((controls & windows[0].area).empty()) << c.tool << ", window " << i;
        }
    }
}

// Two windows without a main window, as openTool places them.
std::vector<WindowFrame> openTwo(const cv::Rect& screen, const WindowFrame& first, const WindowFrame& second) {
    return openTool(screen, std::nullopt, {first, second});
}

void expectWithinBounds(const cv::Rect& screen, const cv::Rect& area) {
    EXPECT_EQ(area & screen, area) << area << " on " << screen;
}

TEST(WindowPlacement, WindowsTooLargeToLieSideBySideEachKeepHalfInSightWhereTheRoomAllows) {
    struct Case {
        cv::Rect screen;
        cv::Size first;
        cv::Size second;
    };
    const Case cases[] = {
        // Photos fitted to the screen: no room beside each other, nor below.
        {fullHd, {1276, 1080}, {1276, 1080}},
        {{0, 0, 1366, 768}, {900, 700}, {900, 700}},
        // A screen's usable area need not start at 0; no room beside, but some below.
        {{100, 50, 1280, 1024}, {1280, 600}, {1000, 700}},
    };
    for (const Case& c : cases) {
        const std::vector<WindowFrame> windows = openTwo(c.screen, {{0, 0, c.first.width, c.first.height}, 95},
                                                         {{0, 0, c.second.width, c.second.height}, 0});
        for (std::size_t i = 0; i < windows.size(); ++i) {
            EXPECT_GE(shareInSight(c.screen, windows, i), 0.5) << c.screen << ", window " << i;
            expectWithinBounds(c.screen, windows[i].area);
        }
    }
    // Where half cannot be kept, they overlap no more than the room forces:
    // at the screen's two sides.
    const std::vector<WindowFrame> photos = openTwo(fullHd, {{0, 0, 1276, 1080}, 95}, {{0, 0, 1376, 1080}, 0});
    EXPECT_DOUBLE_EQ(shareInSight(fullHd, photos, 0), (1920.0 - 1376.0) / 1276.0);
    EXPECT_DOUBLE_EQ(shareInSight(fullHd, photos, 1), (1920.0 - 1276.0) / 1376.0);
    for (const WindowFrame& window : photos) expectWithinBounds(fullHd, window.area);
}

TEST(WindowPlacement, WithAPhotoOnASmallScreenNoTwoWindowsShareAFrameAndTheMainWindowKeepsAShareInSight) {
    const cv::Rect laptop(0, 0, 1366, 768);
    // A 4000 x 3000 photo fitted to the screen, in a window manager's frame
    // (a title bar of 21 pixels, borders of 1): a window with more trackbars
    // shows a smaller image.
    auto photoWindow = [](int trackbars) {
        const int image = 768 - 22 - 48 - 25 * trackbars;
        const int controls = trackbars == 0 ? 0 : 21 + 25 * trackbars;
        return WindowFrame{{0, 0, image * 4 / 3 + 2, 768}, controls};
    };
    const std::pair<int, int> tools[] = {{0, 5}, {2, 0}, {0, 1}, {0, 4}, {3, 0}, {0, 0}, {1, 0}};
    for (const auto& [first, second] : tools) {
        SCOPED_TRACE(::testing::Message() << "trackbars " << first << " and " << second);
        const std::vector<WindowFrame> windows =
            openTool(laptop, photoWindow(0), {photoWindow(first), photoWindow(second)});
        EXPECT_GE(shareInSight(laptop, windows, 0), 0.15);
        for (std::size_t i = 0; i < windows.size(); ++i) {
            expectWithinBounds(laptop, windows[i].area);
            for (std::size_t j = i + 1; j < windows.size(); ++j) EXPECT_NE(windows[i].area, windows[j].area);
        }
    }
}

TEST(WindowPlacement, ATrackbarWindowsControlsStayInSightBeforeItsImage) {
    // No room beside it: the second window covers the first's image, not its trackbars.
    const cv::Rect screen(0, 0, 1000, 800);
    const WindowFrame source{{0, 0, 600, 700}, 145};
    const WindowFrame result{{0, 0, 600, 500}, 20};
    const cv::Rect placed(placeToolWindow(screen, result, {source}, false), result.area.size());
    const cv::Rect controls(0, 700 - 145, 600, 145);
    EXPECT_TRUE((placed & controls).empty()) << placed;
    EXPECT_GE(shareInSight(screen, {source, {placed, 20}}, 0), 0.5);
}

TEST(WindowPlacement, AWindowStaysWhereItStandsUnlessAnotherPlaceShowsMore) {
    const WindowFrame open{{0, 0, 800, 648}, 20};
    // Placed before, where it hides nothing: it stays; the first time it goes to the first free place.
    const WindowFrame standing{{1000, 100, 800, 773}, 145};
    EXPECT_EQ(placeToolWindow(fullHd, standing, {open}, true), cv::Point(1000, 100));
    EXPECT_EQ(placeToolWindow(fullHd, standing, {open}, false), cv::Point(800, 0));
    // Grown over the other window, it moves beside it.
    const WindowFrame grown{{500, 0, 800, 773}, 145};
    EXPECT_EQ(placeToolWindow(fullHd, grown, {open}, true), cv::Point(800, 0));

    // The main window stays where it hides none of the tools' windows, and moves off them.
    const WindowFrame main{{1120, 432, 800, 648}, 20};
    EXPECT_EQ(placeMainWindow(fullHd, main, {open}), cv::Point(1120, 432));
    const WindowFrame mainOnTop{{0, 0, 800, 648}, 20};
    const cv::Rect moved(placeMainWindow(fullHd, mainOnTop, {open}), mainOnTop.area.size());
    EXPECT_TRUE((moved & open.area).empty()) << moved;
    EXPECT_EQ(moved & fullHd, moved);
}

TEST(WindowPlacement, CoveredAreaCountsWhatSeveralCoversHideOnce) {
    const cv::Rect area(10, 10, 100, 50);
    EXPECT_EQ(coveredArea(area, {}), 0);
    EXPECT_EQ(coveredArea(area, {{200, 10, 50, 50}}), 0);
    EXPECT_EQ(coveredArea(area, {{0, 0, 30, 30}}), 20 * 20);
    EXPECT_EQ(coveredArea(area, {{0, 0, 30, 30}, {20, 20, 20, 20}, {0, 0, 30, 30}}), 20 * 20 + 20 * 20 - 10 * 10);
    EXPECT_EQ(coveredArea(area, {{0, 0, 500, 500}, {50, 20, 5, 5}}), 100 * 50);
}

}  // namespace
}  // namespace wb::test
