/*
 * Plays scripted visits to the filter tool and compares what its windows show with direct OpenCV
 * calls on the same source. A test first queues keys, slider moves and looks on session.windows;
 * nothing happens until run() plays them in order, and the checks on the collected values mostly
 * follow it. The queued lambdas hold references to the test's locals, so those must live until
 * run() returns. Within a session the filter and the kernel size carry over from one change and
 * one visit to the next, so the expected values depend on the order of the moves.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "tests/support/expect.h"
#include "tests/support/session.h"

namespace wb::test {
namespace {

// Compared byte for byte, once inside the transcript and once as the whole screen, so blank lines
// and tabs count.
const std::string banner =
    "\nJednotlive druhy filru se vybiraji posuvnikem - FILTER.\n"
    "Nastaveni velikosti jadra/poctu iteraci se provadi posuvnikem - Uroven\n\n"
    "Funkcni klavesy: \n\ts   - ulozit upraveny image pro dalsi pouziti\n\tESC - navrat do hlavniho menu\n";

// What the user sees at one moment of a visit.
struct View {
    cv::Mat captioned;  // "Filtr"
    cv::Mat result;     // "Filters Window"
    int level = 0;      // what "Uroven" is bound to: the kernel size after each call
    // Where the slider itself stands. It differs from level once the tool has turned the position
    // into a kernel size: at 10 the level is 9.
    int sliderPosition = 0;
};

// Schedules a look at the tool's windows at this point of the script.
void look(Session& session, View& view) {
    // Runs only when the script gets here, so session and view are held by reference and must
    // outlive run().
    session.windows.then([&session, &view] {
        // Cloned so that later steps of the script cannot change the pixels of this look.
        view.captioned = session.windows.shown("Filtr").clone();
        view.result = session.windows.shown("Filters Window").clone();
        const WindowRegistry::Trackbar* uroven = session.windows.findTrackbar("Filtr", "Uroven");
        // A failed ASSERT leaves just this lambda: the script goes on, and level and
        // sliderPosition keep their 0.
        ASSERT_NE(uroven, nullptr);
        view.level = *uroven->value;
        view.sliderPosition = uroven->position;
    });
}

class FilterTool : public ::testing::Test {
protected:
    void SetUp() override {
        prepare(session);
        // Read back from the file, because JPEG changes the pixels: the expected images must start
        // from what a reader of the file gets, not from sampleImage.
        source = session.readImage("fruit.jpg");
    }
    // Static, so that a test can also set up sessions other than the fixture's own.
    static void prepare(Session& s) { s.writeImage("fruit.jpg", sampleImage(120, 110)); }
    // Hides the free look() inside the fixture's tests, which is why a look at another session is
    // written test::look.
    void look(View& view) { test::look(session, view); }

    // The library calls the filters stand for, with the arguments expected.
    cv::Mat gaussian(int k) const {
        // Sigma 0 is derived from k. The border mode is named because GaussianBlur's default is
        // another one and would give different edge pixels.
        return call([&](cv::Mat& r) { cv::GaussianBlur(source, r, {k, k}, 0, 0, cv::BORDER_REPLICATE); });
    }
    cv::Mat box(int k) const {
        return call([&](cv::Mat& r) { cv::blur(source, r, {k, k}, {-1, -1}, cv::BORDER_REPLICATE); });
    }
    cv::Mat median(int k) const {
        return call([&](cv::Mat& r) { cv::medianBlur(source, r, k); });
    }
    cv::Mat erode(int n) const {
        // An empty element is a 3x3 rectangle, applied n times.
        return call([&](cv::Mat& r) { cv::erode(source, r, cv::Mat(), {-1, -1}, n); });
    }
    cv::Mat dilate(int n) const {
        return call([&](cv::Mat& r) { cv::dilate(source, r, cv::Mat(), {-1, -1}, n); });
    }
    cv::Mat captioned(const std::string& text) const {
        cv::Mat image = source.clone();
        // Has to match the tool's caption in position, font, colour and line type, since the
        // images are compared pixel by pixel.
        cv::putText(image, text, {20, 100}, cv::FONT_HERSHEY_SIMPLEX | cv::FONT_ITALIC, 1.0, {0, 255, 0}, 1,
                    cv::LINE_4);
        return image;
    }

    Session session;
    cv::Mat source;

private:
    // Gives the filter an empty image to allocate, so that each helper above can be a single
    // expression.
    static cv::Mat call(const std::function<void(cv::Mat&)>& filter) {
        cv::Mat result;
        filter(result);
        return result;
    }
};

TEST_F(FilterTool, FirstEntryShowsTheSourceUnfilteredAndSavesItWithoutCaption) {
    std::vector<std::string> windows;
    std::vector<std::string> trackbars;
    std::vector<int> maximums;
    int filterPosition = -1;
    View first;
    session.windows.press('f').then([&] {
        windows = session.windows.openWindows();
        trackbars = session.windows.trackbarNames("Filtr");
        for (const std::string& name : trackbars) {
            maximums.push_back(session.windows.findTrackbar("Filtr", name)->maximum);
        }
        filterPosition = session.windows.findTrackbar("Filtr", "FILTER")->position;
        // The window writes the caption on what it shows, never into the image.
        const Caption* caption = session.windows.caption("Filtr");
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text, "Bez filtru");
        EXPECT_EQ(session.windows.caption("Filters Window"), nullptr);
    });
    look(first);
    // Of these keys only the small s may act: the transcript checked below has a single save
    // message between the banner and the next clearing of the screen.
    session.windows.press("xS1s").then(
        [&] { EXPECT_TRUE(sameImage(session.readImage("acc_temp.jpg"), asSavedJpeg(source))); });
    // The first escape leaves the tool, the second the main menu, which ends the run.
    session.windows.escape().escape();
    EXPECT_EQ(session.run(), 1);

    EXPECT_NE(session.transcript().find(clearMark + banner + "\nImage ulozen\n" + clearMark), std::string::npos);
    EXPECT_EQ(windows, (std::vector<std::string>{"image", "Filtr", "Filters Window"}));
    EXPECT_EQ(trackbars, (std::vector<std::string>{"FILTER", "Uroven"}));
    // In the order of the trackbar names: FILTER runs from 0 to 5, Uroven from 0 to 199.
    EXPECT_EQ(maximums, (std::vector<int>{5, 199}));
    EXPECT_EQ(filterPosition, 0);
    EXPECT_EQ(first.sliderPosition, 3);
    EXPECT_EQ(first.level, 3);
    EXPECT_TRUE(sameImage(first.captioned, captioned("Bez filtru")));
    EXPECT_TRUE(sameImage(first.result, source));
}

TEST_F(FilterTool, UrovenGivesTheKernelSizeOrTheIterationCount) {
    struct Case {
        int filter;
        int uroven;
        cv::Mat expected;
        const char* caption;
        int kernelSize;
    };
    // Filters 1 to 3 use the kernel size made from Uroven, so 6 gives 5 and 199 gives 197. Filters
    // 4 and 5 use Uroven itself as the iteration count, while the kernel size is still worked out
    // beside it: dilating at 7 runs 7 iterations and leaves 5. Erode at 0 iterations gives back
    // the source.
    const Case cases[] = {
        {1, 5, gaussian(3), "Gaussuv filtr", 3},
        {1, 6, gaussian(5), "Gaussuv filtr", 5},
        {2, 10, box(9), "Rozostreni", 9},
        {2, 1, box(3), "Rozostreni", 3},
        {3, 199, median(197), "Median filtr", 197},
        {3, 8, median(7), "Median filtr", 7},
        {4, 0, source, "Erode", 3},
        {4, 2, erode(2), "Erode", 3},
        {5, 7, dilate(7), "Dilate", 5},
        {0, 50, source, "Bez filtru", 49},
    };
    for (const Case& c : cases) {
        // Each row needs a session of its own, as the filter and kernel size left by one row would
        // change the next.
        Session fresh;
        prepare(fresh);
        View view;
        fresh.windows.press('f').move("Filtr", "FILTER", c.filter).move("Filtr", "Uroven", c.uroven);
        test::look(fresh, view);
        fresh.run();
        const std::string where = "FILTER " + std::to_string(c.filter) + ", Uroven " + std::to_string(c.uroven);
        EXPECT_TRUE(sameImage(view.result, c.expected)) << where;
        EXPECT_TRUE(sameImage(view.captioned, captioned(c.caption))) << where;
        EXPECT_EQ(view.level, c.kernelSize) << where;
        EXPECT_EQ(view.sliderPosition, c.uroven) << where;
    }
}

TEST_F(FilterTool, EachChangeOfFilterLowersTheKernelAndHandsTheOldOneToTheIterations) {
    // Morphology shows the iteration counts 10, 9, 7, 5, 3 while the kernel
    // size walks 9, 7, 5, 3, 3.
    View steps[6];
    session.windows.press('f').move("Filtr", "FILTER", 4);
    look(steps[0]);
    const int filters[] = {-1, 4, 5, 4, 5, 4};
    // Step 1 moves Uroven and keeps filter 4; the later steps switch between 4 and 5 and leave
    // Uroven alone.
    for (int i = 1; i < 6; ++i) {
        if (i == 1) {
            session.windows.move("Filtr", "Uroven", 10);
        } else {
            session.windows.move("Filtr", "FILTER", filters[i]);
        }
        look(steps[i]);
    }
    session.windows.escape().escape();
    session.run();

    // Each change of filter takes the current kernel size as its level. Uroven at 10 erodes 10
    // times and leaves 9; the switch to dilate then runs 9 iterations and leaves 7, the next runs
    // 7 and leaves 5, and so on down to 3, where it stays.
    const cv::Mat expected[] = {erode(3), erode(10), dilate(9), erode(7), dilate(5), erode(3)};
    const int kernelSizes[] = {3, 9, 7, 5, 3, 3};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(sameImage(steps[i].result, expected[i])) << "step " << i;
        EXPECT_EQ(steps[i].level, kernelSizes[i]) << "step " << i;
        // The slider stays at 10 while the bound level falls, so the position is no guide to the
        // iterations run.
        EXPECT_EQ(steps[i].sliderPosition, i == 0 ? 3 : 10) << "step " << i;
    }
}

TEST_F(FilterTool, SmoothingKernelsWalkDownWithEachChangeOfFilterOnAnUntouchedSource) {
    View steps[4];
    session.windows.press('f').move("Filtr", "Uroven", 10).move("Filtr", "FILTER", 1);
    look(steps[0]);
    session.windows.move("Filtr", "FILTER", 2);
    look(steps[1]);
    session.windows.move("Filtr", "FILTER", 3);
    look(steps[2]);
    session.windows.move("Filtr", "FILTER", 0);
    look(steps[3]);
    session.windows.escape().escape();
    session.run();

    // Uroven at 10 leaves kernel 9 under filter 0. Each switch then lowers it before filtering: 7
    // for the Gaussian, 5 for the box, 3 for the median. All start from the source, not from the
    // step before.
    EXPECT_TRUE(sameImage(steps[0].result, gaussian(7)));
    EXPECT_TRUE(sameImage(steps[1].result, box(5)));
    EXPECT_TRUE(sameImage(steps[2].result, median(3)));
    EXPECT_TRUE(sameImage(steps[3].result, source));
    const char* captions[] = {"Gaussuv filtr", "Rozostreni", "Median filtr", "Bez filtru"};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(sameImage(steps[i].captioned, captioned(captions[i]))) << captions[i];
}

TEST_F(FilterTool, NextVisitRunsTheLastFilterWithTheKernelTwoSmaller) {
    std::vector<std::string> afterEscape;
    int filterPosition = -1;
    View second;
    session.windows.press('f').move("Filtr", "FILTER", 1).move("Filtr", "Uroven", 10).escape();
    session.windows.then([&] { afterEscape = session.windows.openWindows(); });
    session.windows.press('f').then(
        [&] { filterPosition = session.windows.findTrackbar("Filtr", "FILTER")->position; });
    look(second);
    session.windows.escape().escape();
    EXPECT_EQ(session.run(), 1);

    EXPECT_EQ(afterEscape, std::vector<std::string>{"image"});
    EXPECT_EQ(filterPosition, 1);
    // The first visit ends with kernel 9 and the slider at 10. Entering again lowers 9 to 7,
    // filters with that and sets the slider to 7 as well.
    EXPECT_EQ(second.sliderPosition, 7);
    EXPECT_EQ(second.level, 7);
    EXPECT_TRUE(sameImage(second.result, gaussian(7)));
    EXPECT_TRUE(sameImage(second.captioned, captioned("Gaussuv filtr")));
}

TEST_F(FilterTool, SavedResultBecomesTheWorkingImageWithoutCaption) {
    cv::Mat mainWindow;
    session.windows.press('f').move("Filtr", "FILTER", 2).move("Filtr", "Uroven", 6).press('s').escape().press('i');
    session.windows.then([&] { mainWindow = session.windows.shown("image").clone(); }).escape();
    EXPECT_EQ(session.run(), 1);
    EXPECT_EQ(session.workbench().workingImagePath(), "acc_temp.jpg");
    // Compared without asSavedJpeg, unlike the file in the first test: the main window shows the
    // saved pixels as computed, with no JPEG loss.
    EXPECT_TRUE(sameImage(mainWindow, box(5)));
}

TEST_F(FilterTool, ClosingTheSourceWindowGoesBackToTheMenu) {
    std::vector<std::string> afterClose;
    session.windows.press('f').close("Filtr").then([&] { afterClose = session.windows.openWindows(); }).escape();
    EXPECT_EQ(session.run(), 1);
    // Closing one of the tool's windows takes the other with it, as escape does.
    EXPECT_EQ(afterClose, std::vector<std::string>{"image"});
    EXPECT_TRUE(session.screen().starts_with("\nFunkcni klavesy: \n"));
}

TEST(FilterToolWithoutImage, EndsWithStatusZeroAfterTheBannerAlone) {
    Session session;
    session.windows.press('f');
    EXPECT_EQ(session.run(), 0);
    // Without an image nothing may follow the banner, and the run ends by itself: the script has
    // no escape.
    EXPECT_EQ(session.screen(), banner);
    EXPECT_EQ(session.windows.openWindows(), std::vector<std::string>{"image"});
}

}  // namespace
}  // namespace wb::test
