// The real workbench's mean-shift tool: its values typed on standard input
// while the main window is open, its two windows, 's', 'z' and end of input.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "segmentation/meanshift_filtering.h"
#include "tests/windows/real_session.h"

namespace wb::test {
namespace {

const std::string menuShown = "\tESC - ukonceni\n\n";
const std::string askWindow = "Prosim vlozte radius okna: ";
const std::string done = "\tESC - navrat do hlavniho menu\n";

double meanDifference(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return 255.0;
    return cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total() * a.channels());
}

TEST(RealMeanShift, TypedValuesThenSaveThenNewValuesThenEndOfInput) {
    RealSession run;
    ASSERT_TRUE(run.waitForOutput(menuShown));
    run.pressKey("image", "m");
    ASSERT_TRUE(run.waitForOutput(askWindow));
    run.type("20 40 2");
    ASSERT_TRUE(run.waitForOutput(done, 30s));
    run.window("Mean-shift");
    run.window("Image");
    run.pressKey("Image", "s");
    ASSERT_TRUE(run.waitForOutput("Image ulozen\n"));

    const cv::Mat source = cv::imread((run.folder() / "fruit.jpg").string(), cv::IMREAD_COLOR);
    // The filtering itself is checked against the library in the scenario tests.
    const cv::Mat expected = meanShiftFilter(source, {20.0, 40.0, 2});
    const cv::Mat saved = cv::imread((run.folder() / "acc_temp.jpg").string(), cv::IMREAD_COLOR);
    ASSERT_EQ(saved.size(), source.size());
    std::vector<uchar> encoded;
    cv::imencode(".jpg", expected, encoded);
    EXPECT_EQ(meanDifference(saved, cv::imdecode(encoded, cv::IMREAD_COLOR)), 0.0);
    // The window shows the result itself, not the source.
    run.moveWindow("Image", 900, 0);
    const cv::Mat shown = run.screenshot("Mean-shift")(run.imageArea("Mean-shift", source.size()));
    EXPECT_LT(meanDifference(shown, expected), 2.0);
    EXPECT_GT(meanDifference(shown, source), meanDifference(shown, expected));

    // 'z': both windows go, the prompts come back; a refused value is asked
    // again, and end of input there leads back to the menu.
    run.pressKey("Mean-shift", "z");
    ASSERT_TRUE(run.waitForOutput(askWindow));
    EXPECT_TRUE(run.waitForWindowGone("Mean-shift"));
    EXPECT_TRUE(run.waitForWindowGone("Image"));
    run.type("1e9");
    ASSERT_TRUE(run.waitForOutput("Neplatna hodnota! (vetsi nez 0, nejvyse 100)\n" + askWindow));
    run.closeInput();
    ASSERT_TRUE(run.waitForOutput(menuShown));
    run.pressKey("image", "Escape");
    EXPECT_EQ(run.exitStatus(), 1) << run.errors();
}

}  // namespace
}  // namespace wb::test
