// The real workbench in real windows: the menu, the thresholding tool and the
// window manager's close button.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/support/expect.h"
#include "tests/windows/real_session.h"

namespace wb::test {
namespace {

// Part of the text the tool prints on entry, with its line end; the tests pass it to enterTool as
// the sign that the tool has started.
const std::string banner = "Adaptivni prahovani\n";
// "Blok" is entry 3 of thresholdSliders, counted from 0, and 199 is its highest position there.
// Both numbers must follow that table.
constexpr Slider blok{3, 199};

// 's' in the tool: "acc_temp.jpg" then holds the adaptive result of the
// working image with that block size (and the first visit's other
// settings), through the JPEG coder.
::testing::AssertionResult savesThreshold(RealSession& run, int blockSize) {
    run.pressKey("Prahovani", "s");
    // The message has to arrive before the file is read, or the test could look before the tool
    // has handled the key.
    if (::testing::AssertionResult confirmed = run.waitForOutput("Image ulozen\n"); !confirmed) return confirmed;
    const cv::Mat grey = cv::imread((run.folder() / "fruit.jpg").string(), cv::IMREAD_GRAYSCALE);
    cv::Mat result;
    // These are the starting values of the other four trackbars: maximum 255, plain mean, binary
    // type, offset 0. A test that moves one of them cannot use this helper.
    cv::adaptiveThreshold(grey, result, 255.0, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, blockSize, 0.0);
    std::vector<uchar> encoded;
    // JPEG loses detail, so the expected image takes the same round trip as the saved one before
    // the two are compared.
    cv::imencode(".jpg", result, encoded);
    return sameImage(cv::imread((run.folder() / "acc_temp.jpg").string(), cv::IMREAD_GRAYSCALE),
                     cv::imdecode(encoded, cv::IMREAD_GRAYSCALE));
}

TEST(RealWorkbench, EscapeAtStartEndsWithStatusOneAndNoScratchFile) {
    RealSession run;
    ASSERT_TRUE(run.waitForMenu());
    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
    EXPECT_FALSE(run.exists("acc_temp.jpg"));
}

TEST(RealWorkbench, ThresholdMoveSaveLeaveAndUseTheResult) {
    RealSession run;
    ASSERT_TRUE(run.enterTool("t", banner));
    run.moveWindow("Vysledek prahovani", 900, 0);
    // 21 is odd, so blockSizeRule leaves it alone (21 - 1 + 1 = 21) and the expected image can use
    // the same number.
    ASSERT_EQ(run.moveTrackbar("Prahovani", blok, 21), 21);
    ASSERT_TRUE(savesThreshold(run, 21));

    // The key goes to the result window this time: leaving must work from either window and take
    // both away.
    run.pressKey("Vysledek prahovani", "Escape");
    ASSERT_TRUE(run.waitForMenu());
    EXPECT_TRUE(run.waitForWindowGone("Prahovani"));
    EXPECT_TRUE(run.waitForWindowGone("Vysledek prahovani"));
    run.pressKey("image", "i");
    ASSERT_TRUE(run.waitForOutput("Upraveny image\n"));
    ASSERT_TRUE(run.waitForMenu());
    // The main window now shows the two-level result.
    cv::Mat shown;
    cv::cvtColor(run.screenshot("image")(run.imageArea("image", {800, 600})), shown, cv::COLOR_BGR2GRAY);
    // Counting near-black and near-white pixels leaves room for JPEG ripples at the edges. Of 800
    // x 600 = 480,000 pixels, more than 432,000 must lie near one of the two levels.
    const int levels = cv::countNonZero(shown < 40) + cv::countNonZero(shown > 215);
    EXPECT_GT(levels, 0.9 * static_cast<double>(shown.total()));

    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
    EXPECT_FALSE(run.exists("acc_temp.jpg"));
}

TEST(RealWorkbench, ClosingAToolWindowLeavesTheTool) {
    RealSession run;
    ASSERT_TRUE(run.enterTool("t", banner));
    run.closeWindow("Vysledek prahovani");
    // Only the result window was closed; the other one must go with it.
    EXPECT_TRUE(run.waitForWindowGone("Prahovani"));
    // Back in the menu, which works as before.
    ASSERT_TRUE(run.enterTool("t", banner));
    run.closeWindow("Prahovani");
    ASSERT_TRUE(run.waitForMenu());
    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
}

TEST(RealWorkbench, ClosingTheMainWindowAtTheMenuEndsTheProgramAsEscapeDoes) {
    RealSession run;
    ASSERT_TRUE(run.enterTool("t", banner));
    // Saving first puts a scratch file in the folder, so the last check shows that closing the
    // window removes it as well.
    run.pressKey("Prahovani", "s");
    ASSERT_TRUE(run.waitForOutput("Image ulozen\n"));
    run.pressKey("Prahovani", "Escape");
    ASSERT_TRUE(run.waitForMenu());
    run.closeWindow("image");
    EXPECT_EQ(run.exitStatus(), 1) << run.errors();
    EXPECT_FALSE(run.exists("acc_temp.jpg"));
}

TEST(RealWorkbench, PhotoLargerThanTheScreenKeepsTheTrackbarsOnItAndItsFullResolution) {
    RealSession::Options options;
    // Both sides exceed the 1920 x 1080 screen, so the window cannot show the photo at its own
    // size.
    cv::resize(RealSession::defaultFruit(), options.fruit, {2572, 1740}, 0.0, 0.0, cv::INTER_CUBIC);
    RealSession run(options);
    ASSERT_TRUE(run.enterTool("t", banner));
    const cv::Rect window = run.geometry("Prahovani");
    EXPECT_LE(window.br().y, 1080);
    EXPECT_LE(window.br().x, 1920);
    ASSERT_EQ(run.moveTrackbar("Prahovani", blok, 41), 41);
    // At full resolution, whatever size the window shows.
    ASSERT_TRUE(savesThreshold(run, 41));
    run.pressKey("Prahovani", "Escape");
    ASSERT_TRUE(run.waitForMenu());
    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
}

}  // namespace
}  // namespace wb::test
