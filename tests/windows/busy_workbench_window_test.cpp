// The real workbench typed at faster than it computes, on a photo large
// enough and on cores few enough that a computation takes a while: every key
// is acted on once, in order, and a drag costs one recompute after the one in
// progress.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/support/expect.h"
#include "tests/support/photo_like.h"
#include "tests/support/session.h"
#include "tests/windows/real_session.h"

namespace wb::test {
namespace {

const std::string kmeansBanner =
    "\nK-mean segmentace\n\nFunkcni klavesy: \n\ts   - ulozit upraveny image pro dalsi pouziti\n"
    "\tESC - navrat do hlavniho menu";
const std::string clustering = "\nVypocet segmentace...\n\n";
constexpr Slider clusteru{0, 32};

// The workbench on a photo-like fruit.jpg of that size, on two cores.
RealSession onPhoto(cv::Size photo, cv::Size screen = {1920, 1080}) {
    RealSession::Options options;
    options.fruit = photoLikeImage(photo);
    options.screen = screen;
    options.cores = 2;
    return RealSession(std::move(options));
}

// The k-means tool's work grows with the distinct colours rather than the
// pixels: uniform noise, nearly a colour per pixel, on one core keeps it
// busy for a while. The noise replaces the working image, which the tool
// reads at its entry, stored losslessly (a JPEG would smooth it) and whole
// at once, whenever the menu reads it.
RealSession onOneCore(cv::Size screen = {1920, 1080}) {
    RealSession::Options options;
    options.screen = screen;
    options.cores = 1;
    return RealSession(std::move(options));
}

void makeFruitNoise(const RealSession& run, cv::Size size) {
    cv::Mat noise(size, CV_8UC3);
    cv::RNG(7).fill(noise, cv::RNG::UNIFORM, 0, 256);
    std::vector<uchar> png;
    cv::imencode(".png", noise, png);
    std::ofstream(run.folder() / "noise.part", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    std::filesystem::rename(run.folder() / "noise.part", run.folder() / "fruit.jpg");
}

// The input below must reach the program while it clusters: it has printed
// the clustering's message, and not yet the banner that follows it.
::testing::AssertionResult stillClustering(const RealSession& run, int clusterings) {
    const std::string output = run.output();
    if (countOf(output, clustering) == clusterings && output.rfind(kmeansBanner) < output.rfind(clustering)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the clustering ended before the input was made; the output:\n" << output;
}

std::size_t distinctColours(const cv::Mat& image) {
    std::vector<std::uint32_t> colours;
    colours.reserve(image.total());
    for (int y = 0; y < image.rows; ++y) {
        const auto* row = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < image.cols; ++x) colours.push_back(row[x][0] | row[x][1] << 8 | row[x][2] << 16);
    }
    std::sort(colours.begin(), colours.end());
    return static_cast<std::size_t>(std::unique(colours.begin(), colours.end()) - colours.begin());
}

TEST(RealBusyWorkbench, TypedWhileTheThresholdToolOpensOtsuThenSaveSavesOtsu) {
    RealSession run = onPhoto({2572, 1740});
    ASSERT_TRUE(run.waitForMenu());
    // From the main window, as quickly as a user types.
    run.pressKeys("image", {"t", "o", "s"}, 100ms);
    ASSERT_TRUE(run.waitForOutput("Adaptivni prahovani\n"));
    ASSERT_TRUE(run.waitForOutput("Otsuovo prahovani\nImage ulozen\n", 20s));
    const cv::Mat grey = cv::imread((run.folder() / "fruit.jpg").string(), cv::IMREAD_GRAYSCALE);
    cv::Mat otsu;
    cv::threshold(grey, otsu, 0.0, 255.0, cv::THRESH_BINARY | cv::THRESH_OTSU);
    EXPECT_TRUE(sameImage(cv::imread((run.folder() / "acc_temp.jpg").string(), cv::IMREAD_GRAYSCALE),
                          asSavedJpeg(otsu, ColourMode::grey)));
    run.pressKey("Prahovani", "Escape");
    ASSERT_TRUE(run.waitForMenu());
    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
}

TEST(RealBusyWorkbench, SaveThenEscapePressedDuringTheFirstClusteringSaveItsResultAndLeave) {
    const cv::Size photo(2572, 1740);
    RealSession run = onOneCore();
    makeFruitNoise(run, photo);
    ASSERT_TRUE(run.enterTool("k", kmeansBanner));
    // This clustering opens "K-mean": highgui creates a window with a short
    // key wait of its own, in which the keys below arrive.
    run.moveTrackbar("Image", clusteru, 32);
    ASSERT_TRUE(run.waitForOutput(clustering));
    run.pressKey("Image", "s");
    run.pressKey("Image", "Escape");
    ASSERT_TRUE(stillClustering(run, 1));
    ASSERT_TRUE(run.waitForOutput(kmeansBanner + "\nImage ulozen\n", 60s));
    ASSERT_TRUE(run.waitForMenu());
    EXPECT_TRUE(run.waitForWindowGone("K-mean"));
    EXPECT_EQ(cv::imread((run.folder() / "acc_temp.jpg").string()).size(), photo);
    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
}

// The drag drops the clustering in progress, and those its moves start while
// it goes on: what is shown and saved is the clustering of its last position.
TEST(RealBusyWorkbench, DragDuringAClusteringDropsItForOneOfItsLastPositionThenTheKeyAfterIt) {
    // K-mean shows the photo at full size, so that its colours can be counted.
    const cv::Size photo(4000, 3000);
    RealSession run = onOneCore({4100, 3200});
    makeFruitNoise(run, photo);
    ASSERT_TRUE(run.enterTool("k", kmeansBanner));
    run.moveTrackbar("Image", clusteru, 32);
    ASSERT_TRUE(run.waitForOutput(clustering));
    run.dragTrackbar("Image", clusteru, 3, 16, 450ms);
    run.pressKey("Image", "s");
    const int started = countOf(run.output(), clustering);
    ASSERT_TRUE(stillClustering(run, started));
    EXPECT_GE(started, 2);

    ASSERT_TRUE(run.waitForOutput(kmeansBanner + "\nImage ulozen\n", 60s));
    // Nothing more is computed, and only the last clustering came to its end.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(countOf(run.output(), clustering), started) << run.output();
    EXPECT_EQ(countOf(run.output(), kmeansBanner), 2) << run.output();
    EXPECT_EQ(distinctColours(run.screenshot("K-mean")(run.imageArea("K-mean", photo))), 16u);
    run.pressKey("K-mean", "Escape");
    ASSERT_TRUE(run.waitForMenu());
    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
}

}  // namespace
}  // namespace wb::test
