/*
 * Tests the threshold tool through whole program runs with scripted windows, and its block size
 * rule directly. A test queues key presses, slider moves and looks at the windows; nothing happens
 * until run() plays them, so the locals that the queued steps fill must outlive that call.
 * Expected pictures come from calling OpenCV on the same grey image that the program loads.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "tests/support/expect.h"
#include "tests/support/session.h"
#include "threshold/threshold_description.h"

namespace wb::test {
namespace {

// One test compares this with the whole screen, so every blank, tab and line end counts.
const std::string banner =
    "\nAdaptivni prahovani\n\nFunkcni klavesy: \n\to   - prahovani podle Otsua\n"
    "\ts   - ulozit upraveny image pro dalsi pouziti\n\tESC - navrat do hlavniho menu\n";

TEST(BlockSizeRule, MakesEveryPositionAnOddBlockOfAtLeastThree) {
    // cv::adaptiveThreshold accepts only odd block sizes above 1. Positions below 3 give 3, an odd
    // one stays, and an even one goes up by one: 4 gives 5, 198 gives 199.
    const std::pair<int, int> table[] = {{0, 3}, {1, 3},   {2, 3},   {3, 3},     {4, 5},
                                         {5, 5}, {10, 11}, {11, 11}, {198, 199}, {199, 199}};
    for (const auto& [position, blockSize] : table) EXPECT_EQ(blockSizeRule(position), blockSize) << position;
}

// GoogleTest builds a new fixture for each test, so settings and files do not pass from one test
// to the next.
class ThresholdTool : public ::testing::Test {
protected:
    void SetUp() override {
        session.writeImage("fruit.jpg", sampleImage());
        // Read back from the file because the JPEG has already changed the pixels of
        // sampleImage(); the program sees these.
        grey = session.readImage("fruit.jpg", ColourMode::grey);
    }
    cv::Mat adaptive(double maxValue, int method, int type, int blockSize, double offset) const {
        cv::Mat expected;
        cv::adaptiveThreshold(grey, expected, maxValue, method, type, blockSize, offset);
        return expected;
    }
    // Runs the program: 't', the steps, a look at the result window, ESC, ESC.
    cv::Mat resultAfter(const std::function<void(ScriptedWindows&)>& steps) {
        cv::Mat result;
        session.windows.press('t');
        steps(session.windows);
        // The clone keeps the pixels of this moment, since copies of a cv::Mat share their data.
        // The first escape leaves the tool and the second leaves the menu, which ends the run with
        // status 1.
        session.windows.then([&] { result = session.windows.shown("Vysledek prahovani").clone(); }).escape().escape();
        EXPECT_EQ(session.run(), 1);
        return result;
    }
    Session session;
    cv::Mat grey;
};

TEST_F(ThresholdTool, FirstEntryShowsTheMeanThresholdOfThreeByThree) {
    std::vector<std::string> windows;
    std::vector<std::string> trackbars;
    cv::Mat source;
    session.windows.press('t').then([&] {
        windows = session.windows.openWindows();
        trackbars = session.windows.trackbarNames("Prahovani");
        source = session.windows.shown("Prahovani").clone();
    });
    // The tool is already open from the press above, so the 't' that resultAfter adds arrives
    // inside it, and the result is still expected to be that of the first entry.
    const cv::Mat result = resultAfter([](ScriptedWindows&) {});
    EXPECT_TRUE(session.transcript().find(clearMark + banner) != std::string::npos);
    EXPECT_EQ(windows, (std::vector<std::string>{"image", "Vysledek prahovani", "Prahovani"}));
    EXPECT_EQ(trackbars, (std::vector<std::string>{"Prah", "Metoda", "Typ", "Blok", "Konstanta"}));
    EXPECT_TRUE(sameImage(source, grey));
    EXPECT_TRUE(sameImage(result, adaptive(255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 3, 0)));
}

TEST_F(ThresholdTool, EachTrackbarFeedsItsArgument) {
    struct Case {
        const char* trackbar;
        int position;
        cv::Mat expected;
    };
    // The trackbar names do not match the arguments one might expect: "Konstanta" is the value
    // written for pixels that pass, so 0 blackens everything, while "Prah" is the offset taken
    // from the local mean. A 0 for method or type means mean and plain binary.
    const Case cases[] = {
        {"Blok", 0, adaptive(255, 0, 0, 3, 0)},
        {"Blok", 4, adaptive(255, 0, 0, 5, 0)},
        {"Blok", 199, adaptive(255, 0, 0, 199, 0)},
        {"Konstanta", 0, cv::Mat::zeros(grey.size(), CV_8UC1)},
        {"Konstanta", 100, adaptive(100, 0, 0, 3, 0)},
        {"Typ", 1, adaptive(255, 0, cv::THRESH_BINARY_INV, 3, 0)},
        {"Metoda", 1, adaptive(255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, 0, 3, 0)},
        {"Prah", 7, adaptive(255, 0, 0, 3, 7)},
    };
    for (const Case& c : cases) {
        // A new session for each case starts from the default settings; in a shared one an earlier
        // slider move would still be in force. The fixture's own session only supplies the grey
        // image here.
        Session fresh;
        fresh.writeImage("fruit.jpg", sampleImage());
        cv::Mat result;
        fresh.windows.press('t').move("Prahovani", c.trackbar, c.position).then([&] {
            result = fresh.windows.shown("Vysledek prahovani").clone();
        });
        fresh.run();
        EXPECT_TRUE(sameImage(result, c.expected)) << c.trackbar << " at " << c.position;
    }
}

TEST_F(ThresholdTool, EvenBlockIsWrittenBackWhileTheSliderStays) {
    const WindowRegistry::Trackbar* blok = nullptr;
    int value = 0;
    int position = 0;
    session.windows.press('t').move("Prahovani", "Blok", 10).then([&] {
        blok = session.windows.findTrackbar("Prahovani", "Blok");
        // Both numbers are copied inside the step, while the tool's window is still open.
        value = *blok->value;
        position = blok->position;
    });
    session.run();
    EXPECT_EQ(value, 11);
    EXPECT_EQ(position, 10);
}

TEST_F(ThresholdTool, OtsuUntilTheNextMoveAndSavedAsShown) {
    cv::Mat otsu;
    // With THRESH_OTSU the given threshold of 0 is ignored and OpenCV picks one from the
    // histogram.
    cv::threshold(grey, otsu, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::Mat shownAfterOtsu;
    const cv::Mat afterMove = resultAfter([&](ScriptedWindows& w) {
        w.press("oo").then([&] { shownAfterOtsu = w.shown("Vysledek prahovani").clone(); });
        w.press('s').then([&] {
            // Checked during the run, before the slider move below replaces the shown result.
            EXPECT_TRUE(
                sameImage(session.readImage("acc_temp.jpg", ColourMode::grey), asSavedJpeg(otsu, ColourMode::grey)));
        });
        // The move brings back the adaptive threshold, now inverted, so Otsu does not outlast it.
        w.move("Prahovani", "Typ", 1);
    });
    EXPECT_TRUE(sameImage(shownAfterOtsu, otsu));
    EXPECT_TRUE(sameImage(afterMove, adaptive(255, 0, 1, 3, 0)));
    // Two presses of 'o' print two messages, and the save follows them directly.
    EXPECT_TRUE(session.transcript().find(banner + "Otsuovo prahovani\nOtsuovo prahovani\nImage ulozen\n") !=
                std::string::npos);
}

TEST_F(ThresholdTool, SettingsSurviveTheVisitAndTheFirstResultRepeatsTheLast) {
    cv::Mat lastOfFirstVisit;
    int blokPosition = 0;
    session.windows.press('t').move("Prahovani", "Blok", 8).move("Prahovani", "Prah", 3).then([&] {
        lastOfFirstVisit = session.windows.shown("Vysledek prahovani").clone();
    });
    // Ends the first visit, so that the 't' in resultAfter opens the second.
    session.windows.escape();
    const cv::Mat firstOfSecondVisit = resultAfter(
        [&](ScriptedWindows& w) { w.then([&] { blokPosition = w.findTrackbar("Prahovani", "Blok")->position; }); });
    EXPECT_TRUE(sameImage(firstOfSecondVisit, lastOfFirstVisit));
    EXPECT_TRUE(sameImage(firstOfSecondVisit, adaptive(255, 0, 0, 9, 3)));
    // The slider was moved to 8, but the block was written back as 9, and the second visit opens
    // its slider from that stored value.
    EXPECT_EQ(blokPosition, 9);
}

TEST_F(ThresholdTool, EscapeClosesItsWindows) {
    std::vector<std::string> afterEscape;
    session.windows.press('t').escape().then([&] { afterEscape = session.windows.openWindows(); });
    session.run();
    EXPECT_EQ(afterEscape, std::vector<std::string>{"image"});
}

// Not a fixture test, because SetUp would write fruit.jpg and this run needs the folder without
// it.
TEST(ThresholdToolWithoutImage, EndsWithStatusZeroAfterTheBannerAlone) {
    Session session;
    session.windows.press('t');
    EXPECT_EQ(session.run(), 0);
    EXPECT_EQ(session.screen(), banner);
    EXPECT_EQ(session.windows.openWindows(), std::vector<std::string>{"image"});
}

}  // namespace
}  // namespace wb::test
