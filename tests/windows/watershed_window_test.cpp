// The watershed tool in real windows: markers painted with the mouse, ENTER.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/windows/real_session.h"

namespace wb::test {
namespace {

const std::string menuShown = "\tESC - ukonceni\n\n";
const std::string bannerShown = "(pred spustenim je nutne urcit oblast)\n";

// Pixels of the window's image that are (nearly) black.
int blackPixels(RealSession& run, const std::string& window, cv::Size imageSize) {
    cv::Mat grey;
    cv::cvtColor(run.screenshot(window)(run.imageArea(window, imageSize)), grey, cv::COLOR_BGR2GRAY);
    return cv::countNonZero(grey < 8);
}

TEST(RealWatershed, PaintedStrokesAndEnterColourTheRegions) {
    // Wide enough for the two windows side by side.
    RealSession::Options options;
    options.screen = {3100, 1100};
    RealSession run(options);
    ASSERT_TRUE(run.waitForOutput(menuShown));
    const cv::Size size = cv::imread((run.folder() / "fruit.jpg").string()).size();
    run.pressKey("image", "w");
    ASSERT_TRUE(run.waitForOutput(bannerShown));
    run.moveWindow("Watershed", 1550, 0);
    EXPECT_EQ(blackPixels(run, "Watershed", size), size.area());

    run.drag("Image", size, {{100, 100}, {200, 120}, {300, 100}});
    run.drag("Image", size, {{400, 450}, {600, 500}});
    run.click("Image", size, {700, 80});
    // The strokes are on the image in blue.
    const cv::Mat marked = run.screenshot("Image")(run.imageArea("Image", size));
    EXPECT_EQ(marked.at<cv::Vec3b>(120, 200), cv::Vec3b(255, 0, 0));

    run.pressKey("Image", "Return");
    run.pressKey("Image", "KP_Enter");
    run.pressKey("Image", "c");
    EXPECT_EQ(blackPixels(run, "Watershed", size), 0);

    // Without markers ENTER says so and starts afresh.
    run.pressKey("Image", "Return");
    ASSERT_TRUE(run.waitForOutput("\nNeni vlozena zadna znacka\nVlozte alespon jednu znacku!\n"));
    EXPECT_EQ(blackPixels(run, "Watershed", size), size.area());

    run.pressKey("Image", "Escape");
    ASSERT_TRUE(run.waitForOutput(menuShown));
    EXPECT_TRUE(run.waitForWindowGone("Watershed"));
    EXPECT_TRUE(run.waitForWindowGone("Image"));
    run.pressKey("image", "Escape");
    EXPECT_EQ(run.exitStatus(), 1) << run.errors();
}

}  // namespace
}  // namespace wb::test
