// The filter tool in real windows: both trackbars, 's', ESC, and the saved
// result, without its caption, as the next working image; and its caption
// on a photo too large for the screen.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "filter/filter_description.h"
#include "platform/presentation.h"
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

// Where the caption's green stands out of a grey picture.
cv::Rect greenBox(const cv::Mat& shown) {
    cv::Mat channels[3];
    cv::split(shown, channels);
    cv::Mat green = channels[1] - cv::max(channels[0], channels[2]);
    return cv::boundingRect(green > 100);
}

TEST(RealFilterTool, CaptionIsAsLargeOnAPhotoShownAtAQuarterAsAt1To1) {
    // "Filtr" has room for 1920 x 982 below its toolbar and above its two
    // trackbars: this photo is shown at exactly a quarter, 800 x 982.
    const cv::Size photo(3200, 3928);
    cv::Mat grey(photo, CV_8UC3);
    for (int y = 0; y < photo.height; ++y) {
        auto* row = grey.ptr<cv::Vec3b>(y);
        for (int x = 0; x < photo.width; ++x) {
            const auto level = static_cast<uchar>(60 + (x / 8 + y / 8) % 2 * 40 + y * 100 / photo.height);
            row[x] = cv::Vec3b(level, level, level);
        }
    }
    RealSession::Options options;
    options.fruit = grey;
    RealSession run(options);
    ASSERT_TRUE(run.waitForOutput(menuShown));
    const cv::Mat source = cv::imread((run.folder() / "fruit.jpg").string(), cv::IMREAD_COLOR);
    run.pressKey("image", "f");
    ASSERT_TRUE(run.waitForOutput(bannerShown));
    run.moveWindow("Filters Window", 1000, 0);
    ASSERT_EQ(run.moveTrackbar("Filtr", filterSlider, 1), 1);

    const cv::Rect area = run.imageArea("Filtr", photo);
    ASSERT_EQ(area.size(), cv::Size(800, 982));
    const cv::Mat shown = run.screenshot("Filtr")(area).clone();
    // The picture is the photo averaged down, the caption as it is at 1:1.
    cv::Mat reduced;
    reduceForDisplay(source, area.size(), reduced);
    cv::Mat expected = reduced.clone();
    drawCaption(expected, Caption{"Gaussuv filtr", {20, 100}, {0, 255, 0}});
    EXPECT_LT(meanDifference(shown, expected), 0.5);
    const cv::Rect atFullSize = greenBox(expected);
    EXPECT_GE(atFullSize.height, 20);
    EXPECT_EQ(greenBox(shown), atFullSize);

    run.pressKey("Filtr", "Escape");
    ASSERT_TRUE(run.waitForOutput(menuShown));
    run.pressKey("image", "Escape");
    EXPECT_EQ(run.exitStatus(), 1) << run.errors();
}

}  // namespace
}  // namespace wb::test
