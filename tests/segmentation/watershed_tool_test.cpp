/*
 * Plays scripted mouse strokes and keys to the watershed tool and checks its two windows, "Image"
 * with the painted strokes and "Watershed" with the coloured result. The expected pictures are
 * rebuilt in the fixture: marked() paints the strokes on the source, and segmentation() floods the
 * source from the same strokes and colours it with a generator seeded alike. As the script runs
 * only in session.run(), windows are copied by queued callbacks and compared afterwards. Colours
 * are drawn in sequence, so the order of the segmentation() calls must match the order of the
 * ENTER presses they stand for.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "segmentation/watershed_colouring.h"
#include "tests/support/expect.h"
#include "tests/support/session.h"

namespace wb::test {
namespace {

const std::string banner =
    "\nSegmentacni metoda Watershed\n\nNutne vlozit alespon jednu znacku!\n\nFunkcni klavesy: \n"
    "\tESC   - navrat do hlavniho menu\n\tc     - vycisiti image\n"
    "\tENTER - vypocet watershed (pred spustenim je nutne urcit oblast)\n";
const std::string noMarker = "\nNeni vlozena zadna znacka\nVlozte alespon jednu znacku!\n";

using Stroke = std::vector<cv::Point>;

// These three have the values of OpenCV's own mouse event and flag constants.
constexpr int mouseMove = 0;
constexpr int rightButtonDown = 2;
constexpr int leftButtonFlag = 1;

// The stroke must have at least one point. The line from the first point to itself makes the dot
// that a single click leaves. It serves both the colour image and the integer label image.
void drawStroke(cv::Mat& image, const Stroke& stroke, const cv::Scalar& colour) {
    cv::line(image, stroke.front(), stroke.front(), colour, 4, cv::LINE_8);
    for (std::size_t i = 1; i < stroke.size(); ++i) cv::line(image, stroke[i - 1], stroke[i], colour, 4, cv::LINE_8);
}

class WatershedTool : public ::testing::Test {
protected:
    void SetUp() override {
        session.writeImage("fruit.jpg", sampleImage(100, 80));
        source = session.readImage("fruit.jpg");
        cv::Mat grey;
        cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY);
        // Grey in three channels, the form paintRegions blends the colours over.
        cv::cvtColor(grey, backdrop, cv::COLOR_GRAY2BGR);
    }

    // The source with the strokes in blue, as "Image" should show it.
    cv::Mat marked(const std::vector<Stroke>& strokes) const {
        cv::Mat image = source.clone();
        for (const Stroke& stroke : strokes) drawStroke(image, stroke, cv::Scalar(255, 0, 0));
        return image;
    }

    // Markers drawn straight into the labels, label by label; the flood of the
    // unpainted source from them, coloured with the next colours of rng.
    cv::Mat segmentation(const std::vector<std::vector<Stroke>>& groups, cv::RNG& colours,
                         cv::Mat* flooded = nullptr) const {
        cv::Mat labels = cv::Mat::zeros(source.size(), CV_32SC1);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            // Group 0 gets label 1, group 1 label 2, and 0 stays for pixels that the flood has to
            // decide. Callers must list the groups in the order the contour finder gives them, or
            // the colours are swapped.
            for (const Stroke& stroke : groups[g]) drawStroke(labels, stroke, cv::Scalar::all(double(g + 1)));
        }
        // Takes three bytes for each group from the caller's generator and so moves it on for the
        // next call.
        const cv::Mat table = randomColourTable(colours, static_cast<int>(groups.size()));
        // Works in place: the markers grow into whole regions and the boundaries become -1.
        cv::watershed(source, labels);
        cv::Mat result;
        paintRegions(labels, table, backdrop, result);
        if (flooded != nullptr) *flooded = labels;
        return result;
    }

    // Schedules a copy of what a window shows at this point of the script.
    void look(const std::string& window, cv::Mat& into) {
        // The name is captured by value because the caller's temporary string is gone when the
        // script runs. The image is captured by reference and must outlive session.run().
        session.windows.then([this, window, &into] { into = session.windows.shown(window).clone(); });
    }

    Session session;
    cv::Mat source;
    cv::Mat backdrop;
    // GoogleTest builds a new fixture for each test, so every test starts from the same first
    // colour.
    cv::RNG rng{0xFFFFFFFFFFFFFFFFull};
};

TEST_F(WatershedTool, EntryShowsTheSourceAndABlackResultAndEscapeClosesBoth) {
    cv::Mat image;
    cv::Mat result;
    std::vector<std::string> open;
    std::vector<std::string> afterEscape;
    session.windows.press('w').then([&] { open = session.windows.openWindows(); });
    look("Image", image);
    look("Watershed", result);
    session.windows.escape().then([&] { afterEscape = session.windows.openWindows(); }).escape();
    EXPECT_EQ(session.run(), 1);
    EXPECT_NE(session.transcript().find(clearMark + banner), std::string::npos);
    EXPECT_EQ(open, (std::vector<std::string>{"image", "Image", "Watershed"}));
    EXPECT_TRUE(sameImage(image, source));
    EXPECT_TRUE(sameImage(result, cv::Mat::zeros(source.size(), CV_8UC3)));
    EXPECT_EQ(afterEscape, std::vector<std::string>{"image"});
}

TEST_F(WatershedTool, SingleClickPaintsADotThatIsOneMarker) {
    cv::Mat image;
    cv::Mat result;
    session.windows.press('w').stroke("Image", {{30, 40}});
    look("Image", image);
    session.windows.press(key::enter);
    look("Watershed", result);
    session.run();
    EXPECT_TRUE(sameImage(image, marked({{{30, 40}}})));
    // One click gives one group, so one colour is drawn and the single label spreads over the
    // image.
    EXPECT_TRUE(sameImage(result, segmentation({{{{30, 40}}}}, rng)));
}

TEST_F(WatershedTool, TouchingStrokesShareALabelSeparateStrokesDoNotAndBoundariesAreLight) {
    // These two strokes cross, so they form one connected group although they were painted
    // separately.
    const Stroke up = {{10, 10}, {40, 25}};
    const Stroke down = {{10, 25}, {40, 10}};
    const Stroke apart = {{20, 65}, {60, 60}, {85, 70}};
    cv::Mat image;
    cv::Mat result;
    session.windows.press('w').stroke("Image", up).stroke("Image", down).stroke("Image", apart);
    look("Image", image);
    session.windows.press(key::enter);
    look("Watershed", result);
    session.run();
    EXPECT_TRUE(sameImage(image, marked({up, down, apart})));
    // The contour finder lists the lower group first.
    cv::Mat flooded;
    EXPECT_TRUE(sameImage(result, segmentation({{apart}, {up, down}}, rng, &flooded)));

    int boundaryPixels = 0;
    for (int y = 0; y < flooded.rows; ++y) {
        for (int x = 0; x < flooded.cols; ++x) {
            if (flooded.at<int>(y, x) != -1) continue;
            ++boundaryPixels;
            // White blended over grey: 0.8 * 255 is 204, so a backdrop value of 100 gives 204 + 20
            // = 224.
            const double light = std::round(0.8 * 255 + 0.2 * backdrop.at<cv::Vec3b>(y, x)[0]);
            ASSERT_EQ(result.at<cv::Vec3b>(y, x), cv::Vec3b::all(static_cast<uchar>(light))) << x << "," << y;
        }
    }
    // The image is 100 x 80 and its frame has 356 pixels. Asking for more than 2 * (80 + 100) =
    // 360 therefore cannot be met by the frame alone.
    EXPECT_GT(boundaryPixels, 2 * (flooded.rows + flooded.cols));  // the frame and the line between the regions
}

TEST_F(WatershedTool, EnterAgainRecoloursAndANewVisitStartsTheColoursAgain) {
    const Stroke left = {{15, 20}, {15, 60}};
    const Stroke right = {{80, 20}, {70, 60}};
    cv::Mat first;
    cv::Mat second;
    cv::Mat nextVisit;
    session.windows.press('w').stroke("Image", left).stroke("Image", right).press(key::enter);
    look("Watershed", first);
    session.windows.press('\n');  // the Enter key as some window layers report it
    look("Watershed", second);
    session.windows.escape().press('w').stroke("Image", left).stroke("Image", right).press(key::enter);
    look("Watershed", nextVisit);
    session.run();
    // The right stroke is listed first although it was painted second, because labels follow the
    // contours and not the order of painting.
    const std::vector<std::vector<Stroke>> groups = {{right}, {left}};
    EXPECT_TRUE(sameImage(first, segmentation(groups, rng)));
    // The same markers with the generator's next six bytes. This call must come after the one for
    // the first ENTER.
    EXPECT_TRUE(sameImage(second, segmentation(groups, rng)));
    EXPECT_FALSE(sameImage(second, first));
    // Equal to the first picture and not to a third set of colours, so the tool's generator starts
    // again with each visit.
    EXPECT_TRUE(sameImage(nextVisit, first));
}

TEST_F(WatershedTool, ClearKeepsTheLastResultAndEnterThenStartsAfresh) {
    cv::Mat imageAfterClear;
    cv::Mat resultAfterClear;
    cv::Mat imageAfterEnter;
    cv::Mat resultAfterEnter;
    std::string screenAfterClear;
    session.windows.press('w').stroke("Image", {{20, 20}, {50, 50}}).press(key::enter).press('c');
    look("Image", imageAfterClear);
    look("Watershed", resultAfterClear);
    std::string screenAfterEnter;
    session.windows.then([&] { screenAfterClear = session.screen(); }).press(key::enter);
    look("Image", imageAfterEnter);
    look("Watershed", resultAfterEnter);
    session.windows.then([&] { screenAfterEnter = session.screen(); });
    session.run();
    // After 'c' the screen holds the banner alone; ENTER without a marker then adds the message
    // below it.
    EXPECT_EQ(screenAfterClear, banner);
    EXPECT_EQ(screenAfterEnter, banner + noMarker);
    EXPECT_TRUE(sameImage(imageAfterClear, source));
    EXPECT_TRUE(sameImage(resultAfterClear, segmentation({{{{20, 20}, {50, 50}}}}, rng)));
    EXPECT_TRUE(sameImage(imageAfterEnter, source));
    // ENTER with nothing painted does not keep the old picture as 'c' does: the result turns
    // black.
    EXPECT_TRUE(sameImage(resultAfterEnter, cv::Mat::zeros(source.size(), CV_8UC3)));
}

TEST_F(WatershedTool, StrokesOfAnEarlierVisitAreNoMarker) {
    session.windows.press('w').stroke("Image", {{20, 20}, {50, 50}}).escape().press('w').press(key::enter).escape();
    session.run();
    // The message must directly follow a cleared screen and the banner, which is the second visit.
    // Had the old strokes survived, ENTER would have found a marker.
    EXPECT_NE(session.transcript().find(clearMark + banner + noMarker), std::string::npos);
}

TEST_F(WatershedTool, StrokesWhollyOutsideTheImageAreNoMarker) {
    cv::Mat image;
    cv::Mat result;
    std::string screen;
    session.windows.press('w')
        .stroke("Image", {{-40, -40}, {-5, -30}})
        .stroke("Image", {{2000000000, 50}, {500, 2000000000}})
        .press(key::enter)
        .then([&] { screen = session.screen(); });
    look("Image", image);
    look("Watershed", result);
    cv::Mat resultAfterwards;
    session.windows.stroke("Image", {{30, 30}}).press(key::enter);
    look("Watershed", resultAfterwards);
    session.run();
    EXPECT_EQ(screen, banner + noMarker);
    EXPECT_TRUE(sameImage(image, source));
    EXPECT_TRUE(sameImage(result, cv::Mat::zeros(source.size(), CV_8UC3)));
    // No colour was drawn for the strokes outside.
    EXPECT_TRUE(sameImage(resultAfterwards, segmentation({{{{30, 30}}}}, rng)));
}

TEST_F(WatershedTool, StrokeThatLeavesTheImageStaysJoinedWhereItComesBack) {
    // The stroke leaves the left edge near y = 22 and returns near y = 58. Clamping the middle
    // point to the edge would bend both lines, and dropping it would join (20, 10) straight to
    // (20, 70).
    const Stroke outAndBack = {{20, 10}, {-30, 40}, {20, 70}};
    cv::Mat image;
    session.windows.press('w').stroke("Image", outAndBack);
    look("Image", image);
    session.run();
    EXPECT_TRUE(sameImage(image, marked({outAndBack})));
}

TEST_F(WatershedTool, OnlyTheLeftButtonPaintsAndAMoveAfterReleaseStartsANewStroke) {
    cv::Mat image;
    session.windows.press('w')
        .mouse("Image", mouseMove, 30, 30, leftButtonFlag)  // held down before the window saw it: a dot
        .mouse("Image", mouseMove, 50, 30, leftButtonFlag)
        .mouse("Image", rightButtonDown, 60, 60, leftButtonFlag)
        .mouse("Image", mouseMove, 70, 50, 0)  // released outside the window
        .mouse("Image", mouseMove, 80, 50, leftButtonFlag);
    look("Image", image);
    session.run();
    // The right button at (60, 60) adds no point. The move without the left flag ends the stroke,
    // so (80, 50) starts as a dot and is not joined to (50, 30).
    EXPECT_TRUE(sameImage(image, marked({{{30, 30}, {50, 30}}, {{80, 50}}})));
}

TEST_F(WatershedTool, MouseInAnotherToolsImageWindowAfterLeavingPaintsNothing) {
    cv::Mat image;
    session.windows.press('w').stroke("Image", {{20, 20}, {50, 50}}).escape();
    // The tool behind 'k' also has a window called "Image", so a mouse handler left over from the
    // first visit would paint into it.
    session.windows.press('k').stroke("Image", {{30, 30}, {60, 40}});
    look("Image", image);
    session.run();
    EXPECT_TRUE(sameImage(image, source));
}

TEST(WatershedToolWithoutImage, EndsWithStatusZeroPrintingNothing) {
    Session session;
    session.windows.press('w');
    EXPECT_EQ(session.run(), 0);
    // The word is part of the banner, so its absence shows that the banner was not printed. The
    // pyramid tool differs here and prints its own even without an image.
    EXPECT_EQ(session.transcript().find("Watershed"), std::string::npos);
    EXPECT_EQ(session.windows.openWindows(), std::vector<std::string>{"image"});
}

}  // namespace
}  // namespace wb::test
