// The k-means tool in real windows: a trackbar move clusters, 's' saves.
#include <set>
#include <tuple>

#include <opencv2/imgcodecs.hpp>

#include "tests/windows/real_session.h"

namespace wb::test {
namespace {

const std::string menuShown = "\tESC - ukonceni\n\n";
const std::string bannerShown = "\tESC - navrat do hlavniho menu";
constexpr Slider clusteru{0, 32};

TEST(RealKMeans, TrackbarMoveClustersAndSaveWritesTheResult) {
    // Wide enough for the two windows side by side.
    RealSession::Options options;
    options.screen = {3100, 1100};
    RealSession run(options);
    ASSERT_TRUE(run.waitForOutput(menuShown));
    // Taken from the file the program works on; it later locates the picture in the window and
    // checks the saved result.
    const cv::Size size = cv::imread((run.folder() / "fruit.jpg").string()).size();
    run.pressKey("image", "k");
    ASSERT_TRUE(run.waitForOutput(bannerShown));
    // No trackbar has moved yet, so there is no result and 's' has to say so.
    run.pressKey("Image", "s");
    ASSERT_TRUE(run.waitForOutput("\nNeni co ulozit!\n"));

    ASSERT_EQ(run.moveTrackbar("Image", clusteru, 4), 4);
    ASSERT_TRUE(run.waitForOutput("\nVypocet segmentace...\n\n"));
    // The banner comes again after the clustering, so waiting for it keeps the screenshot from
    // being taken too early.
    ASSERT_TRUE(run.waitForOutput(bannerShown, std::chrono::seconds(30)));
    run.moveWindow("K-mean", 1550, 0);
    const cv::Mat shown = run.screenshot("K-mean")(run.imageArea("K-mean", size));
    // Tuples have the ordering that std::set needs.
    std::set<std::tuple<uchar, uchar, uchar>> colours;
    for (int y = 0; y < shown.rows; ++y) {
        for (int x = 0; x < shown.cols; ++x) {
            const cv::Vec3b p = shown.at<cv::Vec3b>(y, x);
            colours.insert({p[0], p[1], p[2]});
        }
    }
    // One colour for each of the 4 clusters set above; scaling that blended neighbouring pixels
    // would add more.
    EXPECT_EQ(colours.size(), 4u);

    run.pressKey("Image", "s");
    ASSERT_TRUE(run.waitForOutput("\nImage ulozen\n"));
    const cv::Mat saved = cv::imread((run.folder() / "acc_temp.jpg").string());
    // Only the size is compared: JPEG coding alters pixels, so the saved file need not hold
    // exactly four colours.
    EXPECT_EQ(saved.size(), size);

    run.pressKey("Image", "Escape");
    ASSERT_TRUE(run.waitForOutput(menuShown));
    EXPECT_TRUE(run.waitForWindowGone("K-mean"));
    run.pressKey("image", "Escape");
    EXPECT_EQ(run.exitStatus(), 1) << run.errors();
}

}  // namespace
}  // namespace wb::test
