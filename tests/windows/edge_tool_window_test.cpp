// The edge tool in real windows: the selector rebuilds its own window from
// inside its callback, and two trackbars share the name "Okno".
#include <algorithm>

#include <opencv2/imgcodecs.hpp>

#include "edges/difference_operators.h"
#include "edges/kernel_operators.h"
#include "edges/library_operators.h"
#include "tests/support/expect.h"
#include "tests/support/session.h"
#include "tests/windows/real_session.h"

namespace wb::test {
namespace {

const std::string menuShown = "\tESC - ukonceni\n\n";
const std::string bannerShown = "\tESC - navrat do hlavniho menu\n";
const std::string bannerAfterPrewitt =
    "\nJednotlive nastaveni se vybira posuvnikem.\n\nFunkcni klavesy: \n\ts   - ulozeni upravene image\n"
    "\tESC - navrat do hlavniho menu \n";
const std::string captionWindow = "Detekce Hran";

constexpr Slider selector{0, 8};
// Rows of the parameter trackbars: right below the selector for Sobel and
// Laplacian ABS; after Canny's three when Sobel follows Canny.
constexpr Slider edgeWindow{1, 21};
constexpr Slider cannyThreshold2{2, 9999};
constexpr Slider cannyWindow{3, 2};
constexpr Slider edgeWindowAfterCanny{3, 21};

// What the window shows of the 32-bit Prewitt response, and so what 's' saves.
cv::Mat saturated(const cv::Mat& response) {
    cv::Mat shown;
    response.convertTo(shown, CV_8U);
    return shown;
}

cv::Mat asSaved(const cv::Mat& image) { return asSavedJpeg(image, ColourMode::grey); }

class RealEdgeTool : public ::testing::Test {
protected:
    // Selecting rebuilds the window after the callback; give it the time to
    // stand again before its trackbars are looked for.
    void select(int position) {
        ASSERT_EQ(run.moveTrackbar(captionWindow, selector, position), position);
        std::this_thread::sleep_for(400ms);
    }
    cv::Mat saved() {
        run.pressKey(captionWindow, "s");
        EXPECT_TRUE(run.waitForOutput("\nImage ulozen\n"));
        return cv::imread((run.folder() / "acc_temp.jpg").string(), cv::IMREAD_GRAYSCALE);
    }
    // The tool open on the sample, "Filtr" beside "Detekce Hran"; the grey source.
    cv::Mat openTool() {
        EXPECT_TRUE(run.waitForOutput(menuShown));
        run.pressKey("image", "h");
        EXPECT_TRUE(run.waitForOutput("ulozeni upraveneho image\n" + bannerShown));
        run.window("Filtr");
        run.moveWindow("Filtr", 900, 0);
        return cv::imread((run.folder() / "fruit.jpg").string(), cv::IMREAD_GRAYSCALE);
    }
    void leave() {
        run.pressKey(captionWindow, "Escape");
        ASSERT_TRUE(run.waitForOutput(menuShown));
        EXPECT_TRUE(run.waitForWindowGone(captionWindow));
        EXPECT_TRUE(run.waitForWindowGone("Filtr"));
        run.pressKey("image", "Escape");
        EXPECT_EQ(run.exitStatus(), 1) << run.errors();
    }
    RealSession run;
};

TEST_F(RealEdgeTool, PositionsZeroToFourComputeAtOnce) {
    const cv::Mat grey = openTool();
    EXPECT_TRUE(sameImage(saved(), asSaved(grey)));
    select(1);
    EXPECT_TRUE(sameImage(saved(), asSaved(applyFirstDerivative(grey))));
    select(2);
    EXPECT_TRUE(sameImage(saved(), asSaved(applySecondDerivative(grey))));
    select(3);
    EXPECT_TRUE(sameImage(saved(), asSaved(saturated(applyLoG(grey)))));
    select(4);
    cv::Mat stretched = grey.clone();
    EXPECT_TRUE(sameImage(saved(), asSaved(applyLaplacianOneEdge(stretched))));
    leave();
}

TEST_F(RealEdgeTool, SobelLaplacianCannySobelPrewittWithTheirTrackbarsMoved) {
    const cv::Mat grey = openTool();
    select(6);
    ASSERT_EQ(run.moveTrackbar(captionWindow, edgeWindow, 4), 4);
    EXPECT_TRUE(sameImage(saved(), asSaved(applySobel(grey, 3))));

    // Rebuilt with the selector and one "Okno". Laplacian ABS stretches the
    // source for every operator after it.
    select(7);
    ASSERT_EQ(run.moveTrackbar(captionWindow, edgeWindow, 6), 6);
    cv::Mat stretched = grey.clone();
    EXPECT_TRUE(sameImage(saved(), asSaved(applyLaplacianAbs(stretched, 5))));

    // Rebuilt with the selector and Canny's three.
    select(8);
    ASSERT_EQ(run.moveTrackbar(captionWindow, cannyWindow, 1), 1);
    EXPECT_TRUE(sameImage(saved(), asSaved(applyCanny(stretched, cannyParameters(10, 20, 1)))));

    // Nothing rebuilt: Canny's "Okno" now drives Sobel, with its range, while
    // "Prah 2" still runs Canny (with the aperture Canny's "Okno" left).
    select(6);
    ASSERT_EQ(run.moveTrackbar(captionWindow, edgeWindowAfterCanny, 8), 8);
    EXPECT_TRUE(sameImage(saved(), asSaved(applySobel(stretched, 7))));
    // A click picks "Prah 2" only to a few steps of its 9999.
    const int aimedAt = run.moveTrackbar(captionWindow, cannyThreshold2, 100);
    const cv::Mat edges = saved();
    bool cannyNearThere = false;
    for (int threshold2 = std::max(0, aimedAt - 10); threshold2 <= aimedAt + 10 && !cannyNearThere; ++threshold2) {
        cannyNearThere = sameImage(edges, asSaved(applyCanny(stretched, cannyParameters(10, threshold2, 1))));
    }
    EXPECT_TRUE(cannyNearThere) << "no Canny map for \"Prah 2\" near " << aimedAt;

    select(5);
    ASSERT_TRUE(run.waitForOutput("\nVypocet...\n\n"));
    ASSERT_TRUE(run.waitForOutput(bannerAfterPrewitt));
    EXPECT_TRUE(sameImage(saved(), asSaved(saturated(applyPrewitt(stretched)))));

    leave();
}

}  // namespace
}  // namespace wb::test
