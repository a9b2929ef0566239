// The pyramid tool in real windows: a segmentation at once, "Level" moved,
// 's' saves what is shown and 'i' makes it the working image.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "segmentation/pyramid_segmentation.h"
#include "tests/support/expect.h"
#include "tests/support/session.h"
#include "tests/windows/real_session.h"

namespace wb::test {
namespace {

const std::string menuShown = "\tESC - ukonceni\n\n";
const std::string bannerShown = "\tESC - navrat do hlavniho menu";
const std::string resultWindow = "Pyramidova segmentace";
constexpr Slider level{2, 10};

// The source stretched to 512 x 512, segmented, and scaled back.
cv::Mat segmented(const cv::Mat& source, int pyramidLevel) {
    cv::Mat input;
    cv::resize(source, input, cv::Size(512, 512), 0.0, 0.0, cv::INTER_LINEAR);
    cv::Mat result;
    cv::resize(segmentPyramid(input, pyramidLevel, 256.0, 31.0).value().image, result, source.size(), 0.0, 0.0,
               cv::INTER_LINEAR);
    return result;
}

TEST(RealPyramid, LevelMoveSegmentsAgainAndTheSavedResultBecomesTheWorkingImage) {
    RealSession::Options options;
    options.screen = {1920, 1400};
    RealSession run(options);
    ASSERT_TRUE(run.waitForOutput(menuShown));
    const cv::Mat source = cv::imread((run.folder() / "fruit.jpg").string(), cv::IMREAD_COLOR);
    run.pressKey("image", "p");
    ASSERT_TRUE(run.waitForOutput(bannerShown));
    run.window(resultWindow);
    run.moveWindow(resultWindow, 900, 0);

    // At once, before any trackbar moves.
    run.pressKey("Image", "s");
    ASSERT_TRUE(run.waitForOutput("\nImage ulozen\n"));
    EXPECT_TRUE(sameImage(cv::imread((run.folder() / "acc_temp.jpg").string()), asSavedJpeg(segmented(source, 4))));

    // 10 is more than 512 x 512 allows: level 9.
    ASSERT_EQ(run.moveTrackbar("Image", level, 10), 10);
    run.pressKey("Image", "s");
    ASSERT_TRUE(run.waitForOutput("\nImage ulozen\n"));
    const cv::Mat saved = cv::imread((run.folder() / "acc_temp.jpg").string());
    EXPECT_TRUE(sameImage(saved, asSavedJpeg(segmented(source, 9))));

    run.pressKey("Image", "Escape");
    ASSERT_TRUE(run.waitForOutput(menuShown));
    EXPECT_TRUE(run.waitForWindowGone(resultWindow));
    EXPECT_TRUE(run.waitForWindowGone("Image"));
    run.pressKey("image", "i");
    ASSERT_TRUE(run.waitForOutput("Upraveny image\n"));
    ASSERT_TRUE(run.waitForOutput(menuShown));
    // The main window shows the saved result now, as it was computed.
    const cv::Mat computed = segmented(source, 9);
    const cv::Mat shown = run.screenshot("image")(run.imageArea("image", computed.size()));
    ASSERT_EQ(shown.size(), computed.size());
    cv::Mat difference;
    cv::absdiff(shown, computed, difference);
    double largest = 0.0;
    cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
    EXPECT_LE(largest, 2.0);

    run.pressKey("image", "Escape");
    EXPECT_EQ(run.exitStatus(), 1) << run.errors();
}

}  // namespace
}  // namespace wb::test
