// The filter tool in real windows: both trackbars, 's', ESC, and the saved
// result, without its caption, as the next working image.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "filter/kernel_size_rule.h"
#include "tests/support/expect.h"
#include "tests/windows/real_session.h"

namespace wb::test {
namespace {

const std::string menuShown = "\tESC - ukonceni\n\n";
const std::string bannerShown = "\tESC - navrat do hlavniho menu\n";
constexpr Slider filterSlider{0, 5};
constexpr Slider urovenSlider{1, 199};

cv::Mat asSaved(const cv::Mat& image) {
    std::vector<uchar> encoded;
    cv::imencode(".jpg", image, encoded);
    return cv::imdecode(encoded, cv::IMREAD_COLOR);
}

double meanDifference(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return 255.0;
    return cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total() * a.channels());
}

TEST(RealFilterTool, BothTrackbarsThenSaveThenTheResultBecomesTheWorkingImage) {
    // Wide enough for the two windows side by side.
    RealSession::Options options;
    options.screen = {3100, 1100};
    RealSession run(options);
    ASSERT_TRUE(run.waitForOutput(menuShown));
    const cv::Mat source = cv::imread((run.folder() / "fruit.jpg").string(), cv::IMREAD_COLOR);
    run.pressKey("image", "f");
    ASSERT_TRUE(run.waitForOutput("posuvnikem - FILTER.\n"));
    ASSERT_TRUE(run.waitForOutput(bannerShown));
    run.moveWindow("Filters Window", 1550, 0);

    ASSERT_EQ(run.moveTrackbar("Filtr", filterSlider, 1), 1);
    const int uroven = run.moveTrackbar("Filtr", urovenSlider, 12);
    ASSERT_GE(uroven, 6);
    cv::Mat expected;
    const int k = kernelSizeRule(uroven);
    cv::GaussianBlur(source, expected, {k, k}, 0.0, 0.0, cv::BORDER_REPLICATE);
    cv::Mat captioned = source.clone();
    cv::putText(captioned, "Gaussuv filtr", {20, 100}, cv::FONT_HERSHEY_SIMPLEX | cv::FONT_ITALIC, 1.0, {0, 255, 0}, 1,
                cv::LINE_4);
    // The windows show the captioned source and the result, each at full size.
    const cv::Mat shownSource = run.screenshot("Filtr")(run.imageArea("Filtr", source.size()));
    const cv::Mat shownResult = run.screenshot("Filters Window")(run.imageArea("Filters Window", source.size()));
    EXPECT_LT(meanDifference(shownSource, captioned), 0.5);
    EXPECT_LT(meanDifference(shownResult, expected), 0.5);

    run.pressKey("Filtr", "s");
    ASSERT_TRUE(run.waitForOutput("\nImage ulozen\n"));
    EXPECT_TRUE(sameImage(cv::imread((run.folder() / "acc_temp.jpg").string(), cv::IMREAD_COLOR), asSaved(expected)));

    run.pressKey("Filtr", "Escape");
    ASSERT_TRUE(run.waitForOutput(menuShown));
    EXPECT_TRUE(run.waitForWindowGone("Filtr"));
    EXPECT_TRUE(run.waitForWindowGone("Filters Window"));
    run.pressKey("image", "i");
    ASSERT_TRUE(run.waitForOutput("Upraveny image\n"));
    ASSERT_TRUE(run.waitForOutput(menuShown));
    // The main window shows the smoothed image, and where the caption stood
    // on the source, the smoothed image too.
    const cv::Mat working = run.screenshot("image")(run.imageArea("image", source.size()));
    EXPECT_LT(meanDifference(working, expected), 0.5);
    const cv::Rect captionArea(20, 75, 200, 30);
    EXPECT_LT(meanDifference(working(captionArea), expected(captionArea)), 1.0);
    EXPECT_GT(meanDifference(working(captionArea), captioned(captionArea)), 10.0);

    run.pressKey("image", "Escape");
    EXPECT_EQ(run.exitStatus(), 1) << run.errors();
}

}  // namespace
}  // namespace wb::test
