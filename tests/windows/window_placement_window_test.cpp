// The real workbench's windows: on a 1920 x 1080 screen without a window
// manager, with the 800 x 600 sample, where every tool opens its windows and
// where a window the user moved opens again; on a laptop's screen with a
// window manager, with a photo larger than the screen, where they cannot lie
// apart.
#include <functional>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "platform/window_placement.h"
#include "tests/windows/real_session.h"

namespace wb::test {
namespace {

const std::string mainWindow = "image";
const cv::Rect screenArea(0, 0, 1920, 1080);

struct Visit {
    const char* key;
    const char* banner;
    std::vector<std::string> windows;  // the tool's, the one to leave it from first
    // What the user does before every window shows, after the banner.
    std::function<void(RealSession&)> openAll = [](RealSession&) {};
};

// The windows once the program has stopped moving them: themselves, or
// with their frames.
std::vector<cv::Rect> settledFrames(RealSession& run, const std::vector<std::string>& names, bool withFrames = false) {
    std::vector<cv::Rect> last;
    for (const auto end = std::chrono::steady_clock::now() + 5s;;) {
        std::vector<cv::Rect> now;
        for (const std::string& name : names) now.push_back(withFrames ? run.frame(name) : run.geometry(name));
        if (now == last || std::chrono::steady_clock::now() > end) return now;
        last = now;
        std::this_thread::sleep_for(200ms);
    }
}

std::vector<cv::Point> cornersOf(const cv::Rect& r) {
    return {r.tl(), {r.x + r.width - 1, r.y}, {r.x, r.y + r.height - 1}, {r.x + r.width - 1, r.y + r.height - 1}};
}

// No two windows share a corner pixel, and each keeps at least 40 % of its
// area on the screen and under none of the others.
::testing::AssertionResult lieApart(const std::vector<std::string>& names, const std::vector<cv::Rect>& frames) {
    std::ostringstream where;
    for (std::size_t i = 0; i < names.size(); ++i) where << " \"" << names[i] << "\" " << frames[i];
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::vector<cv::Rect> others;
        for (std::size_t j = 0; j < frames.size(); ++j) {
            if (j == i) continue;
            others.push_back(frames[j]);
            for (const cv::Point& corner : cornersOf(frames[i])) {
                const std::vector<cv::Point> theirs = cornersOf(frames[j]);
                if (std::find(theirs.begin(), theirs.end(), corner) != theirs.end()) {
                    return ::testing::AssertionFailure()
                           << "\"" << names[i] << "\" and \"" << names[j] << "\" share a corner:" << where.str();
                }
            }
        }
        const cv::Rect onScreen = frames[i] & screenArea;
        const double area = static_cast<double>(frames[i].area());
        const double inSight =
            static_cast<double>(onScreen.area()) - static_cast<double>(coveredArea(onScreen, others));
        if (inSight < 0.4 * area) {
            return ::testing::AssertionFailure()
                   << "\"" << names[i] << "\" keeps " << inSight / area * 100.0 << " % in sight:" << where.str();
        }
    }
    return ::testing::AssertionSuccess();
}

// Every tool, with the values typed for mean-shift.
std::vector<Visit> everyTool(const std::string& meanShiftValues) {
    const std::string toolWaits = "\tESC - navrat do hlavniho menu";
    return {
        {"t", "Adaptivni prahovani\n", {"Prahovani", "Vysledek prahovani"}},
        {"f", "Jednotlive druhy filru", {"Filtr", "Filters Window"}},
        {"h", "Jednotlive nastaveni se vybira posuvnikem.", {"Detekce Hran", "Filtr"}},
        {"p", "Pyramidova segmentace\n", {"Image", "Pyramidova segmentace"}},
        {"w", "Segmentacni metoda Watershed", {"Image", "Watershed"}},
        {"m",
         "Prosim vlozte radius okna: ",
         {"Image", "Mean-shift"},
         [=](RealSession& run) {
             run.type(meanShiftValues);
             ASSERT_TRUE(run.waitForOutput(toolWaits + "\n", 60s));
         }},
        // "K-mean" opens with the first clustering.
        {"k",
         "K-mean segmentace",
         {"Image", "K-mean"},
         [](RealSession& run) {
             run.moveTrackbar("Image", {0, 32}, 3);
         }},
    };
}

// Visits every tool, and checks how its windows and the main window stand
// once the program has stopped moving them.
void visitEveryTool(RealSession& run, const std::string& meanShiftValues,
                    const std::function<::testing::AssertionResult(const std::vector<std::string>& names,
                                                                   const std::vector<cv::Rect>& frames)>& check,
                    bool withFrames) {
    for (const Visit& visit : everyTool(meanShiftValues)) {
        SCOPED_TRACE(visit.key);
        ASSERT_TRUE(run.enterTool(visit.key, visit.banner));
        visit.openAll(run);
        std::vector<std::string> names = visit.windows;
        names.push_back(mainWindow);
        EXPECT_TRUE(check(names, settledFrames(run, names, withFrames)));
        run.pressKey(visit.windows.front(), "Escape");
        for (const std::string& window : visit.windows) ASSERT_TRUE(run.waitForWindowGone(window));
    }
    ASSERT_TRUE(run.waitForMenu());
    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
}

TEST(RealWindowPlacement, EveryToolsWindowsAndTheMainWindowLieApart) {
    RealSession run;
    visitEveryTool(run, "20 40 2", lieApart, false);
}

// A photo larger than a laptop's screen, with a window manager: the windows
// cannot lie apart. Every frame stays wholly on the screen, no two windows
// share one, and the main window (the last one named) keeps 15 % of its area
// on the screen and under none of the others.
::testing::AssertionResult onTheScreenWithTheMainWindowInSight(const cv::Rect& screen,
                                                               const std::vector<std::string>& names,
                                                               const std::vector<cv::Rect>& frames) {
    std::ostringstream where;
    for (std::size_t i = 0; i < names.size(); ++i) where << " \"" << names[i] << "\" " << frames[i];
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if ((frames[i] & screen) != frames[i]) {
            return ::testing::AssertionFailure() << "\"" << names[i] << "\" runs off the screen:" << where.str();
        }
        for (std::size_t j = i + 1; j < frames.size(); ++j) {
            if (frames[i] == frames[j]) {
                return ::testing::AssertionFailure()
                       << "\"" << names[i] << "\" and \"" << names[j] << "\" share a frame:" << where.str();
            }
        }
    }
    const cv::Rect& main = frames.back();
    const std::vector<cv::Rect> others(frames.begin(), frames.end() - 1);
    const double inSight = static_cast<double>(main.area() - coveredArea(main, others)) / main.area();
    if (inSight < 0.15) {
        return ::testing::AssertionFailure()
               << "\"" << names.back() << "\" keeps " << inSight * 100.0 << " % in sight:" << where.str();
    }
    return ::testing::AssertionSuccess();
}

TEST(RealWindowPlacement, WithAPhotoOnALaptopsScreenEveryFrameIsOnItAndTheMainWindowKeepsAShareInSight) {
    RealSession::Options options;
    options.screen = {1366, 768};
    options.windowManager = true;
    cv::resize(RealSession::defaultFruit(), options.fruit, {4000, 3000}, 0.0, 0.0, cv::INTER_LINEAR);
    RealSession run(options);
    visitEveryTool(
        run, "1 1 0",
        [](const std::vector<std::string>& names, const std::vector<cv::Rect>& frames) {
            return onTheScreenWithTheMainWindowInSight({0, 0, 1366, 768}, names, frames);
        },
        true);
}

TEST(RealWindowPlacement, AWindowTheUserMovedReopensWhereItWasLeft) {
    RealSession run;
    ASSERT_TRUE(run.enterTool("t", "Adaptivni prahovani\n"));
    const std::vector<std::string> tool{"Prahovani", "Vysledek prahovani"};
    const std::vector<cv::Rect> placed = settledFrames(run, tool);
    // Somewhere the layer would not put it: over the other window's middle.
    const cv::Point left(placed[1].x + 150, placed[1].y + 90);
    run.moveWindow("Prahovani", left.x, left.y);
    run.pressKey("Prahovani", "Escape");
    ASSERT_TRUE(run.waitForWindowGone("Prahovani"));

    ASSERT_TRUE(run.enterTool("t", "Adaptivni prahovani\n"));
    const std::vector<cv::Rect> reopened = settledFrames(run, tool);
    EXPECT_EQ(reopened[0].tl(), left);
    // The other window goes where it went before: the moved one came last.
    EXPECT_EQ(reopened[1], placed[1]);
    run.pressKey("Prahovani", "Escape");
    ASSERT_TRUE(run.waitForMenu());
    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
}

TEST(RealWindowPlacement, TheEdgeToolsRebuiltWindowStandsWhereItStoodOrWasLeft) {
    // Sobel adds a trackbar to "Detekce Hran"; Canny after it rebuilds the window.
    const std::string caption = "Detekce Hran";
    constexpr Slider selector{0, 8};
    RealSession run;
    auto rebuild = [&] {
        for (const int position : {6, 8}) {
            ASSERT_EQ(run.moveTrackbar(caption, selector, position), position);
            std::this_thread::sleep_for(400ms);
        }
    };
    ASSERT_TRUE(run.enterTool("h", "Jednotlive nastaveni se vybira posuvnikem."));
    const std::vector<std::string> tool{caption, "Filtr"};
    const std::vector<cv::Rect> placed = settledFrames(run, tool);
    const XWindow first = run.window(caption);
    rebuild();
    ASSERT_NE(run.window(caption), first);
    EXPECT_EQ(settledFrames(run, tool)[0].tl(), placed[0].tl());

    const cv::Point left(placed[1].x - 200, placed[1].y + 150);
    run.moveWindow(caption, left.x, left.y);
    rebuild();
    EXPECT_EQ(settledFrames(run, tool)[0].tl(), left);
    run.pressKey(caption, "Escape");
    ASSERT_TRUE(run.waitForMenu());
    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
}

}  // namespace
}  // namespace wb::test
