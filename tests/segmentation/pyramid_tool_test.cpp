/*
 * Runs the pyramid tool through scripted sessions and compares what its windows show with images
 * computed directly by segmentPyramid. Key presses, trackbar moves and then() callbacks are queued
 * on session.windows first; run() plays them, and the callbacks copy windows and trackbar states
 * at their place in the script. The expectations therefore come after run(), and the variables the
 * callbacks fill must live until it returns. Most tests share a fixture that offers the pyramid
 * tool alone, while the last two build their own sessions.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "segmentation/pyramid_segmentation.h"
#include "segmentation/pyramid_tool.h"
#include "tests/support/expect.h"
#include "tests/support/session.h"

namespace wb::test {
namespace {

const std::string banner =
    "\nPyramidova segmentace\n\nFunkcni klavesy: \n\ts   - ulozit upraveny image pro dalsi pouziti\n"
    "\tESC - navrat do hlavniho menu";
const std::string resultWindow = "Pyramidova segmentace";

// What the result window should show: the source stretched to 512 x 512,
// segmented with the thresholds as the routine receives them, and scaled
// back to the source's size.
cv::Mat expectedResult(const cv::Mat& source, int level, double threshold1, double threshold2) {
    cv::Mat input;
    // 512 is 2^9, so levels 1 to 9 all divide the sides, as segmentPyramid demands. At level 9 the
    // top of the pyramid is a single node.
    cv::resize(source, input, cv::Size(512, 512), 0.0, 0.0, cv::INTER_LINEAR);
    const std::optional<PyramidSegmentation> segmentation = segmentPyramid(input, level, threshold1, threshold2);
    cv::Mat result;
    // value() throws if the segmentation was refused, so a test with unusable parameters fails
    // here instead of comparing an empty image.
    cv::resize(segmentation.value().image, result, source.size(), 0.0, 0.0, cv::INTER_LINEAR);
    return result;
}

// The value is what the tool's variable holds and the position is where the slider stands. They
// are kept apart because they can differ, as they do after the level is moved to 0.
struct TrackbarState {
    int value = -1;
    int maximum = -1;
    int position = -1;
};

class PyramidToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        session.writeImage("fruit.jpg", sampleImage(90, 70));
        // Read back because JPEG is lossy: the tool works on the decoded pixels, not on those of
        // sampleImage.
        source = session.readImage("fruit.jpg");
    }

    // The program with the pyramid tool alone on 'p', kept at hand.
    int run() {
        return session.run([this](const Platform& platform) {
            auto pyramid = std::make_unique<PyramidTool>(platform);
            // The pointer is taken before the unique_ptr is moved into the set, which then owns
            // the tool. Tests read it after run() returns, so the set has to live as long as the
            // session. Until run() has called this factory the pointer is null.
            tool = pyramid.get();
            ToolSet tools;
            tools.push_back(std::move(pyramid));
            return tools;
        });
    }
    // Queues a copy of the result window. The copy must be deep, because later steps of the script
    // draw a new result, and the variable behind the reference must outlive run().
    void look(cv::Mat& into) {
        session.windows.then([this, &into] { into = session.windows.shown(resultWindow).clone(); });
    }
    void lookAtTrackbars(std::vector<TrackbarState>& into) {
        session.windows.then([this, &into] {
            into.clear();
            // The order fixes the indices the tests use: 0 and 1 are the thresholds and 2 is the
            // level.
            for (const char* name : {"Prah 1", "Prah 2", "Level"}) {
                const WindowRegistry::Trackbar* trackbar = session.windows.findTrackbar("Image", name);
                // A failed ASSERT leaves only this callback, not the test, so the list stays
                // short. The tests check for three entries before they index it.
                ASSERT_NE(trackbar, nullptr) << name;
                into.push_back({*trackbar->value, trackbar->maximum, trackbar->position});
            }
        });
    }

    Session session;
    cv::Mat source;
    PyramidTool* tool = nullptr;
};

TEST_F(PyramidToolTest, EntryShowsTheSourceAndASegmentationAtOnce) {
    std::vector<std::string> open;
    std::vector<std::string> trackbars;
    std::vector<TrackbarState> states;
    cv::Mat shownSource;
    cv::Mat result;
    std::vector<std::string> afterEscape;
    session.windows.press('p').then([&] {
        open = session.windows.openWindows();
        trackbars = session.windows.trackbarNames("Image");
        shownSource = session.windows.shown("Image").clone();
    });
    lookAtTrackbars(states);
    look(result);
    // The first ESC leaves the tool and the second ends the program, which then returns 1.
    session.windows.escape().then([&] { afterEscape = session.windows.openWindows(); }).escape();
    EXPECT_EQ(run(), 1);
    EXPECT_NE(session.transcript().find(clearMark + banner + clearMark), std::string::npos);
    // "image" and "Image" are two windows whose names differ only in case; the first stays open
    // after the tool is left.
    EXPECT_EQ(open, (std::vector<std::string>{"image", "Image", resultWindow}));
    EXPECT_EQ(trackbars, (std::vector<std::string>{"Prah 1", "Prah 2", "Level"}));
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].value, 255);
    EXPECT_EQ(states[0].maximum, 255);
    EXPECT_EQ(states[1].value, 30);
    EXPECT_EQ(states[1].maximum, 255);
    EXPECT_EQ(states[2].value, 4);
    EXPECT_EQ(states[2].maximum, 10);
    EXPECT_TRUE(sameImage(shownSource, source));
    // The routine receives each threshold slider plus one: 255 gives 256 and 30 gives 31.
    EXPECT_TRUE(sameImage(result, expectedResult(source, 4, 256.0, 31.0)));
    EXPECT_EQ(tool->lastPyramidLevel(), 4);
    EXPECT_EQ(afterEscape, std::vector<std::string>{"image"});
}

TEST_F(PyramidToolTest, EveryTrackbarSegmentsAgainWithThresholdsPlusOne) {
    cv::Mat lowLink;
    cv::Mat bothLowest;
    cv::Mat levelSix;
    // The slider's 0 reaches the routine as 1, so the lowest setting still passes a positive
    // threshold.
    session.windows.press('p').move("Image", "Prah 1", 0);
    look(lowLink);
    session.windows.move("Image", "Prah 2", 0);
    look(bothLowest);
    // After these three moves the sliders stand at 29, 9 and 6, so the last picture must show
    // thresholds 30 and 10 at level 6.
    session.windows.move("Image", "Prah 1", 29).move("Image", "Prah 2", 9).move("Image", "Level", 6);
    look(levelSix);
    run();
    EXPECT_TRUE(sameImage(lowLink, expectedResult(source, 4, 1.0, 31.0)));
    EXPECT_TRUE(sameImage(bothLowest, expectedResult(source, 4, 1.0, 1.0)));
    EXPECT_TRUE(sameImage(levelSix, expectedResult(source, 6, 30.0, 10.0)));
}

TEST_F(PyramidToolTest, LevelZeroSegmentsAtOneAndLevelTenAtNine) {
    cv::Mat levelZero;
    cv::Mat levelTen;
    std::vector<TrackbarState> afterZero;
    std::vector<TrackbarState> afterTen;
    int usedAtZero = 0;
    session.windows.press('p').move("Image", "Level", 0);
    look(levelZero);
    lookAtTrackbars(afterZero);
    // Read inside the script, because the move to 10 that follows changes the level last used.
    session.windows.then([&] { usedAtZero = tool->lastPyramidLevel(); }).move("Image", "Level", 10);
    look(levelTen);
    lookAtTrackbars(afterTen);
    run();
    EXPECT_TRUE(sameImage(levelZero, expectedResult(source, 1, 256.0, 31.0)));
    EXPECT_EQ(usedAtZero, 1);
    ASSERT_EQ(afterZero.size(), 3u);
    EXPECT_EQ(afterZero[2].value, 1) << "raised to 1 and stored back";
    EXPECT_EQ(afterZero[2].position, 0) << "without moving the slider";
    EXPECT_TRUE(sameImage(levelTen, expectedResult(source, 9, 256.0, 31.0)));
    ASSERT_EQ(afterTen.size(), 3u);
    // The upper limit works differently from the lower one: 9 is used for the segmentation, but
    // the variable keeps the slider's 10.
    EXPECT_EQ(afterTen[2].value, 10);
    EXPECT_EQ(tool->lastPyramidLevel(), 9) << "kept after the visit";
}

TEST_F(PyramidToolTest, ReentryResetsTheTrackbarsAndSegmentsWithTheStartValues) {
    std::vector<TrackbarState> again;
    cv::Mat result;
    session.windows.press('p')
        .move("Image", "Prah 1", 12)
        .move("Image", "Prah 2", 200)
        .move("Image", "Level", 8)
        .escape()
        .press('p');
    lookAtTrackbars(again);
    look(result);
    run();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0].value, 255);
    EXPECT_EQ(again[0].position, 255);
    EXPECT_EQ(again[1].value, 30);
    EXPECT_EQ(again[1].position, 30);
    EXPECT_EQ(again[2].value, 4);
    EXPECT_EQ(again[2].position, 4);
    EXPECT_TRUE(sameImage(result, expectedResult(source, 4, 256.0, 31.0)));
}

TEST_F(PyramidToolTest, SaveWritesWhatIsShown) {
    cv::Mat shown;
    cv::Mat saved;
    session.windows.press('p').move("Image", "Level", 6).move("Image", "Prah 2", 3);
    look(shown);
    // Read before the menu's ESC, which deletes the scratch file.
    session.windows.press('s').then([&] { saved = session.readImage("acc_temp.jpg"); });
    run();
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(sameImage(shown, expectedResult(source, 6, 256.0, 4.0)));
    // Saving as JPEG changes pixels, so the file is compared with the shown image after the same
    // kind of encoding.
    EXPECT_TRUE(sameImage(saved, asSavedJpeg(shown)));
    EXPECT_NE(session.transcript().find(banner + "\nImage ulozen\n" + clearMark), std::string::npos);
}

TEST(PyramidToolSizes, TheResultKeepsTheSourceSizeOnEveryVisit) {
    // Smaller than 512 both ways, and wider; visits after a segmentation at
    // the highest level.
    for (const cv::Size size : {cv::Size(90, 70), cv::Size(600, 130), cv::Size(3, 1)}) {
        Session session;
        session.writeImage("fruit.png", sampleImage(size.width, size.height));
        session.windows.press('l');
        session.type("fruit.png");
        std::vector<cv::Mat> results;
        // Each visit ends at level 10, so the second and third would show a different picture if
        // the level were carried over from the visit before.
        for (int visit = 0; visit < 3; ++visit) {
            session.windows.press('p').then([&] { results.push_back(session.windows.shown(resultWindow).clone()); });
            session.windows.move("Image", "Level", 10).escape();
        }
        session.run();
        const cv::Mat image = session.readImage("fruit.png");
        ASSERT_EQ(results.size(), 3u) << size;
        for (const cv::Mat& result : results) {
            EXPECT_TRUE(sameImage(result, expectedResult(image, 4, 256.0, 31.0))) << size;
        }
    }
}

// No image is written first. The tool still prints its banner, but the run ends with 0 and not
// with the 1 that follows ESC, and no window of the tool is opened.
TEST(PyramidToolWithoutImage, EndsWithStatusZeroAfterTheBanner) {
    Session session;
    session.windows.press('p');
    EXPECT_EQ(session.run(), 0);
    EXPECT_EQ(session.screen(), banner);
    EXPECT_EQ(session.windows.openWindows(), std::vector<std::string>{"image"});
}

}  // namespace
}  // namespace wb::test
