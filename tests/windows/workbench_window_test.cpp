// The real workbench in real windows: the menu, the thresholding tool and the
// window manager's close button.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/windows/real_session.h"

namespace wb::test {
namespace {

const std::string banner = "Adaptivni prahovani\n";
constexpr Slider blok{3, 199};

// What "acc_temp.jpg" holds after 's' in the thresholding tool with these
// settings on this source: the adaptive result through the JPEG coder.
cv::Mat savedThreshold(const cv::Mat& grey, int blockSize) {
    cv::Mat result;
    cv::adaptiveThreshold(grey, result, 255.0, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, blockSize, 0.0);
    std::vector<uchar> encoded;
    cv::imencode(".jpg", result, encoded);
    return cv::imdecode(encoded, cv::IMREAD_GRAYSCALE);
}

::testing::AssertionResult sameImage(const cv::Mat& actual, const cv::Mat& expected) {
    if (actual.size() != expected.size() || actual.type() != expected.type()) {
        return ::testing::AssertionFailure() << "size " << actual.size() << " instead of " << expected.size();
    }
    const int differing = cv::countNonZero(actual != expected);
    if (differing != 0) return ::testing::AssertionFailure() << differing << " pixels differ";
    return ::testing::AssertionSuccess();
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
    ASSERT_EQ(run.moveTrackbar("Prahovani", blok, 21), 21);
    run.pressKey("Prahovani", "s");
    ASSERT_TRUE(run.waitForOutput("Image ulozen\n"));
    const cv::Mat grey = cv::imread((run.folder() / "fruit.jpg").string(), cv::IMREAD_GRAYSCALE);
    const cv::Mat saved = cv::imread((run.folder() / "acc_temp.jpg").string(), cv::IMREAD_GRAYSCALE);
    EXPECT_TRUE(sameImage(saved, savedThreshold(grey, 21)));

    run.pressKey("Vysledek prahovani", "Escape");
    ASSERT_TRUE(run.waitForMenu());
    EXPECT_TRUE(run.waitForWindowGone("Prahovani"));
    EXPECT_TRUE(run.waitForWindowGone("Vysledek prahovani"));
    run.pressKey("image", "i");
    ASSERT_TRUE(run.waitForOutput("Upraveny image\n"));
    ASSERT_TRUE(run.waitForMenu());
    // The main window now shows the two-level result.
    cv::Mat shown;
    cv::cvtColor(run.screenshot("image")(run.imageArea("image", grey.size())), shown, cv::COLOR_BGR2GRAY);
    const int levels = cv::countNonZero(shown < 40) + cv::countNonZero(shown > 215);
    EXPECT_GT(levels, 0.9 * static_cast<double>(shown.total()));

    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
    EXPECT_FALSE(run.exists("acc_temp.jpg"));
}

TEST(RealWorkbench, ClosingAToolWindowLeavesTheTool) {
    RealSession run;
    ASSERT_TRUE(run.enterTool("t", banner));
    run.closeWindow("Vysledek prahovani");
    EXPECT_TRUE(run.waitForWindowGone("Prahovani"));
    // Back in the menu, which works as before.
    ASSERT_TRUE(run.enterTool("t", banner));
    run.closeWindow("Prahovani");
    ASSERT_TRUE(run.waitForMenu());
    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
}

TEST(RealWorkbench, ClosingTheMainWindowEndsTheProgramAsEscapeDoes) {
    {
        RealSession run;
        ASSERT_TRUE(run.enterTool("t", banner));
        run.pressKey("Prahovani", "s");
        ASSERT_TRUE(run.waitForOutput("Image ulozen\n"));
        run.pressKey("Prahovani", "Escape");
        ASSERT_TRUE(run.waitForMenu());
        run.closeWindow("image");
        EXPECT_EQ(run.exitStatus(), 1) << run.errors();
        EXPECT_FALSE(run.exists("acc_temp.jpg"));
    }
    {
        // While a tool runs: the tool ends, then the program.
        RealSession run;
        ASSERT_TRUE(run.enterTool("t", banner));
        run.closeWindow("image");
        EXPECT_EQ(run.exitStatus(), 1) << run.errors();
    }
}

TEST(RealWorkbench, PhotoLargerThanTheScreenKeepsTheTrackbarsOnItAndItsFullResolution) {
    RealSession::Options options;
    cv::resize(RealSession::defaultFruit(), options.fruit, {2572, 1740}, 0.0, 0.0, cv::INTER_CUBIC);
    RealSession run(options);
    ASSERT_TRUE(run.enterTool("t", banner));
    const cv::Rect window = run.geometry("Prahovani");
    EXPECT_LE(window.br().y, 1080);
    EXPECT_LE(window.br().x, 1920);
    ASSERT_EQ(run.moveTrackbar("Prahovani", blok, 41), 41);
    run.pressKey("Prahovani", "s");
    ASSERT_TRUE(run.waitForOutput("Image ulozen\n"));
    const cv::Mat grey = cv::imread((run.folder() / "fruit.jpg").string(), cv::IMREAD_GRAYSCALE);
    const cv::Mat saved = cv::imread((run.folder() / "acc_temp.jpg").string(), cv::IMREAD_GRAYSCALE);
    EXPECT_TRUE(sameImage(saved, savedThreshold(grey, 41)));
    run.pressKey("Prahovani", "Escape");
    ASSERT_TRUE(run.waitForMenu());
    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
}

}  // namespace
}  // namespace wb::test
