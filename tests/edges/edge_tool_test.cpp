/*
 * Drives the edge tool through scripted sessions: key presses and slider moves are queued, run()
 * plays them, and only then are the recorded views compared with expected images. Those images
 * come from calling the operators directly on the grey source, so the subject here is the tool's
 * own behaviour. That covers which slider makes it compute, when its window is rebuilt, which
 * settings outlive a position or a visit, and what gets saved. Because the script runs late,
 * whatever a step records has to live until run() returns.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "edges/difference_operators.h"
#include "edges/kernel_operators.h"
#include "edges/library_operators.h"
#include "tests/support/expect.h"
#include "tests/support/session.h"

namespace wb::test {
namespace {

const std::string banner =
    "\nJednotlive nastaveni se vybira posuvnikem.\n\nFunkcni klavesy: \n\ts   - ulozeni upraveneho image\n"
    "\tESC - navrat do hlavniho menu\n";
// Differs from the banner above in one word ending and in a space before the last line break, so
// the two cannot be merged: the transcript is compared character by character.
const std::string bannerAfterPrewitt =
    "\nJednotlive nastaveni se vybira posuvnikem.\n\nFunkcni klavesy: \n\ts   - ulozeni upravene image\n"
    "\tESC - navrat do hlavniho menu \n";
const std::string saved = "\nImage ulozen\n";

const std::string captionWindow = "Detekce Hran";
const std::string resultWindow = "Filtr";

using Names = std::vector<std::string>;

// The source in colour with the caption in red, as the caption window shows it.
cv::Mat captioned(const cv::Mat& grey, const std::string& caption) {
    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    // Font, place, thickness and line type must equal the tool's, since the comparison is pixel by
    // pixel. OpenCV orders colours blue, green, red, which makes this scalar red.
    cv::putText(colour, caption, cv::Point(20, 150), cv::FONT_HERSHEY_SIMPLEX | cv::FONT_ITALIC, 1.0,
                cv::Scalar(0, 0, 255), 1, cv::LINE_4);
    return colour;
}

// What a window shows of a 32-bit result: saturated to 8 bits.
cv::Mat asShown(const cv::Mat& image) {
    // convertTo clips, so a response of -1020 is shown as 0 and 765 as 255. An image that is
    // already 8-bit comes through unchanged.
    cv::Mat shown;
    image.convertTo(shown, CV_8U);
    return shown;
}

cv::Mat canny(const cv::Mat& grey, double threshold1, double threshold2, int aperture) {
    cv::Mat edges;
    cv::Canny(grey, edges, threshold1, threshold2, aperture);
    return edges;
}

// GoogleTest builds a new fixture for each test, so the session, its files and the tool's state
// start afresh every time.
class EdgeTool : public ::testing::Test {
protected:
    // Large enough for the caption, which stands at a fixed place.
    void SetUp() override { useImage(sampleImage(240, 180)); }
    // The grey source is read back from the file rather than made from the image passed in,
    // because JPEG is lossy and the expected results must start from the pixels the tool loads.
    // Calling this again in a test replaces both the file and the source.
    void useImage(const cv::Mat& image) {
        session.writeImage("fruit.jpg", image);
        grey = session.readImage("fruit.jpg", ColourMode::grey);
    }
    // Queues a move of the selector slider; nothing happens until the session runs. The windows
    // are returned so that further steps can be chained.
    ScriptedWindows& select(int position) { return session.windows.move(captionWindow, "Filtr", position); }
    // What the user sees at this point of the script.
    struct View {
        // Stays empty when the result window shows no image, which the tests of a second visit
        // rely on.
        cv::Mat result;
        cv::Mat caption;
        Names trackbars;
        // A count that rises between two views tells that the window was destroyed and built
        // again, which the list of trackbars alone cannot show.
        int captionWindowsCreated = 0;
        std::string transcript;
    };
    // Queues a snapshot at this point of the script. The view is captured by reference and filled
    // during run(), so it must outlive the run and holds only defaults before it.
    View& look(View& view) {
        session.windows.then([this, &view] {
            // The pixels are copied, since later steps may change what the window shows.
            view.result = session.windows.shown(resultWindow).clone();
            view.caption = session.windows.shown(captionWindow).clone();
            view.trackbars = session.windows.trackbarNames(captionWindow);
            view.captionWindowsCreated = session.windows.timesCreated(captionWindow);
            view.transcript = session.transcript();
        });
        return view;
    }
    cv::Mat savedResult() const { return session.readImage("acc_temp.jpg", ColourMode::grey); }

    Session session;
    cv::Mat grey;
};

TEST_F(EdgeTool, FirstVisitShowsTheSourceUncaptionedAndCaptionedAndSavesIt) {
    View view;
    Names windowsOpen;
    session.windows.press('h');
    look(view);
    // Starts as true so that the check below fails if the step that sets it does not run.
    bool resultCaptioned = true;
    session.windows.then([&] {
        windowsOpen = session.windows.openWindows();
        const Caption* caption = session.windows.caption(captionWindow);
        resultCaptioned = session.windows.caption(resultWindow) != nullptr;
        // The window writes the caption on what it shows, never into the image.
        ASSERT_NE(caption, nullptr);
        // The assertion above leaves only this step when it fails, which keeps the null caption
        // from being read here.
        EXPECT_EQ(caption->text, "Bez filtru");
        EXPECT_EQ(caption->origin, cv::Point(20, 150));
        EXPECT_EQ(caption->colour, cv::Scalar(0, 0, 255));
    });
    session.windows.press('s');
    Names afterEscape;
    // The first Escape leaves the tool and the second the menu; the step between them sees which
    // windows the tool left open.
    session.windows.escape().then([&] { afterEscape = session.windows.openWindows(); }).escape();
    EXPECT_EQ(session.run(), 1);
    EXPECT_TRUE(view.transcript.ends_with(clearMark + banner));
    // The comparison includes the order of the windows, not just their names.
    EXPECT_EQ(windowsOpen, (Names{"image", resultWindow, captionWindow}));
    EXPECT_EQ(view.trackbars, Names{"Filtr"});
    EXPECT_TRUE(sameImage(view.result, grey));
    EXPECT_TRUE(sameImage(view.caption, captioned(grey, "Bez filtru")));
    EXPECT_FALSE(resultCaptioned);
    EXPECT_NE(session.transcript().find(banner + saved), std::string::npos);
    EXPECT_EQ(afterEscape, Names{"image"});
}

TEST_F(EdgeTool, PositionsThatComputeAtOnceShowTheirOutputAndSaveItAsShown) {
    struct Case {
        int position;
        const char* caption;
        cv::Mat expected;
    };
    // The one-edge operator stretches its argument, so it gets a copy. The fixture's source must
    // stay as loaded for the other positions, while the stretched copy serves as the expected
    // background of position 4.
    cv::Mat stretched = grey.clone();
    const cv::Mat oneEdge = applyLaplacianOneEdge(stretched);
    const Case cases[] = {
        {1, "1. derivace", applyFirstDerivative(grey)},      {2, "2. derivace", applySecondDerivative(grey)},
        {3, "LoG filtr", asShown(applyLoG(grey))},           {4, "Laplacian ABS 1 hrana", oneEdge},
        {5, "Prewitove filtr", asShown(applyPrewitt(grey))},
    };
    for (const Case& c : cases) {
        // Every position gets its own session, because the stretch made by position 4 would
        // otherwise still be in the source when position 5 is computed.
        Session fresh;
        fresh.writeImage("fruit.jpg", sampleImage(240, 180));
        cv::Mat result;
        cv::Mat caption;
        cv::Mat file;
        fresh.windows.press('h').move(captionWindow, "Filtr", c.position).press('s').then([&] {
            result = fresh.windows.shown(resultWindow).clone();
            caption = fresh.windows.shown(captionWindow).clone();
            file = fresh.readImage("acc_temp.jpg", ColourMode::grey);
        });
        fresh.run();
        EXPECT_TRUE(sameImage(result, c.expected)) << c.position;
        // Position 4 has stretched the source before the caption is drawn.
        EXPECT_TRUE(sameImage(caption, captioned(c.position == 4 ? stretched : grey, c.caption))) << c.position;
        // The expected image goes through the same lossy saving before it is compared with the
        // file.
        EXPECT_TRUE(sameImage(file, asSavedJpeg(c.expected, ColourMode::grey))) << c.position;
    }
}

TEST_F(EdgeTool, SobelWaitsForItsWindowSlider) {
    View selected;
    View moved;
    const WindowRegistry::Trackbar* okno = nullptr;
    int oknoPosition = 0;
    int oknoMaximum = 0;
    session.windows.press('h');
    // Puts a recognisable result in the window first. After the switch to 6 the caption is already
    // new but the first derivative is still shown, until the second slider moves.
    select(1);
    select(6);
    look(selected);
    session.windows.then([&] {
        okno = session.windows.findTrackbar(captionWindow, "Okno");
        // Copied during the step, because the slider is moved to 4 right after it and a later look
        // would no longer find the initial 3.
        oknoPosition = okno->position;
        oknoMaximum = okno->maximum;
    });
    session.windows.move(captionWindow, "Okno", 4);
    look(moved);
    session.run();
    EXPECT_EQ(selected.trackbars, (Names{"Filtr", "Okno"}));
    EXPECT_EQ(oknoPosition, 3);
    EXPECT_EQ(oknoMaximum, 21);
    EXPECT_TRUE(sameImage(selected.caption, captioned(grey, "Sobeluv filtr")));
    EXPECT_TRUE(sameImage(selected.result, applyFirstDerivative(grey)));
    EXPECT_TRUE(sameImage(moved.result, applySobel(grey, 3)));
}

TEST_F(EdgeTool, WindowSliderLeftBehindOnlyRewritesTheAperture) {
    View moved;
    session.windows.press('h');
    select(6);
    select(1);
    int aperture = 0;
    session.windows.move(captionWindow, "Okno", 10).then([&] {
        // The variable bound to the slider, not the slider's position: after a move to 10 it holds
        // the aperture 9, though the selected operator does not use it.
        aperture = *session.windows.findTrackbar(captionWindow, "Okno")->value;
    });
    look(moved);
    session.run();
    EXPECT_TRUE(sameImage(moved.result, applyFirstDerivative(grey)));
    EXPECT_TRUE(sameImage(moved.caption, captioned(grey, "1. derivace")));
    EXPECT_EQ(aperture, 9);
}

TEST_F(EdgeTool, WindowSliderGivesTheAperture) {
    // Pairs of slider position and aperture. The slider already stands at 3 when it appears, so
    // the pair {3, 1} also shows that a move to the same place computes.
    const std::pair<int, int> apertureBySlider[] = {{0, 1}, {2, 1}, {3, 1}, {4, 3}, {5, 3}, {9, 7}, {20, 19}, {21, 19}};
    for (const auto& [slider, aperture] : apertureBySlider) {
        Session fresh;
        fresh.writeImage("fruit.jpg", sampleImage(240, 180));
        cv::Mat result;
        int stored = 0;
        int sliderStands = 0;
        fresh.windows.press('h').move(captionWindow, "Filtr", 6).move(captionWindow, "Okno", slider).then([&] {
            result = fresh.windows.shown(resultWindow).clone();
            stored = *fresh.windows.findTrackbar(captionWindow, "Okno")->value;
            // The tool overwrites the bound variable with the aperture, but the slider stays where
            // the user put it: at 9 the variable is 7 and the position still 9.
            sliderStands = fresh.windows.findTrackbar(captionWindow, "Okno")->position;
        });
        fresh.run();
        EXPECT_TRUE(sameImage(result, applySobel(grey, aperture))) << slider;
        EXPECT_EQ(stored, aperture) << slider;
        EXPECT_EQ(sliderStands, slider) << slider;
    }
}

TEST_F(EdgeTool, LaplacianAbsGivesTheSameOutputForBothSliderValuesOfAnAperture) {
    View at4;
    View at5;
    session.windows.press('h');
    select(7);
    session.windows.move(captionWindow, "Okno", 4);
    look(at4);
    session.windows.move(captionWindow, "Okno", 5);
    look(at5);
    session.run();
    // A copy, because the operator stretches the image it is given. Positions 4 and 5 both mean
    // aperture 3.
    cv::Mat source = grey.clone();
    EXPECT_TRUE(sameImage(at4.result, applyLaplacianAbs(source, 3)));
    EXPECT_TRUE(sameImage(at5.result, at4.result));
}

TEST_F(EdgeTool, SobelToLaplacianAbsRebuildsTheWindowAndBackDoesNot) {
    View sobel;
    View laplacian;
    View sobelAgain;
    session.windows.press('h');
    select(6);
    look(sobel);
    select(7);
    look(laplacian);
    select(6);
    look(sobelAgain);
    session.run();
    EXPECT_EQ(sobel.captionWindowsCreated, 1);
    // Going from 6 to 7 builds the window anew although both positions use the same two sliders;
    // going back leaves the count at 2.
    EXPECT_EQ(laplacian.captionWindowsCreated, 2);
    EXPECT_EQ(laplacian.trackbars, (Names{"Filtr", "Okno"}));
    EXPECT_TRUE(sameImage(laplacian.caption, captioned(grey, "Laplacian ABS")));
    EXPECT_EQ(sobelAgain.captionWindowsCreated, 2);
    EXPECT_EQ(sobelAgain.trackbars, (Names{"Filtr", "Okno"}));
}

TEST_F(EdgeTool, CannyToPrewittRebuildsTheWindowWithTheSelectorAloneAndRewritesTheConsole) {
    View canny;
    View prewitt;
    session.windows.press('h');
    select(8);
    look(canny);
    select(5);
    look(prewitt);
    session.run();
    EXPECT_EQ(canny.trackbars, (Names{"Filtr", "Prah 1", "Prah 2", "Okno"}));
    EXPECT_TRUE(sameImage(canny.caption, captioned(grey, "Canny filtr")));
    EXPECT_EQ(prewitt.trackbars, Names{"Filtr"});
    EXPECT_EQ(prewitt.captionWindowsCreated, 2);
    EXPECT_TRUE(sameImage(prewitt.caption, captioned(grey, "Prewitove filtr")));
    // The computing message stands between two clears, so the user ends up with only the second
    // form of the banner.
    EXPECT_TRUE(prewitt.transcript.ends_with(banner + clearMark + "\nVypocet...\n\n" + clearMark + bannerAfterPrewitt));
}

TEST_F(EdgeTool, CannyTrackbarsOutliveTheirPosition) {
    View afterMove;
    cv::Mat file;
    session.windows.press('h');
    select(8);
    select(2);
    // Position 2 is selected, yet a slider left over from Canny still computes Canny. The result
    // changes while the caption keeps naming the second derivative.
    session.windows.move(captionWindow, "Prah 1", 50);
    look(afterMove);
    session.windows.press('s').then([&] { file = savedResult(); });
    session.run();
    EXPECT_EQ(afterMove.trackbars, (Names{"Filtr", "Prah 1", "Prah 2", "Okno"}));
    EXPECT_TRUE(sameImage(afterMove.caption, captioned(grey, "2. derivace")));
    // Only the first threshold was moved, so 20 and aperture 3 are the values the other two
    // sliders start with.
    const cv::Mat edges = canny(grey, 50, 20, 3);
    EXPECT_TRUE(sameImage(afterMove.result, edges));
    EXPECT_TRUE(sameImage(file, asSavedJpeg(edges, ColourMode::grey)));
}

TEST_F(EdgeTool, CannyAtTheWidestApertureCountsTheThresholdsTenfold) {
    View view;
    session.windows.press('h');
    select(8);
    session.windows.move(captionWindow, "Prah 1", 100).move(captionWindow, "Prah 2", 200);
    session.windows.move(captionWindow, "Okno", 2);
    look(view);
    session.run();
    // Window value 2 means aperture 7 with both thresholds times ten. The check after it makes
    // sure that the picture can tell the scaled thresholds from the plain ones.
    EXPECT_TRUE(sameImage(view.result, canny(grey, 1000, 2000, 7)));
    EXPECT_FALSE(sameImage(view.result, canny(grey, 100, 200, 7)));
}

TEST_F(EdgeTool, SobelAfterCannyTakesTheSharedWindowSliderOver) {
    View rebound;
    const WindowRegistry::Trackbar* okno = nullptr;
    int maximum = 0;
    session.windows.press('h');
    select(8);
    // Gives Canny aperture 5 before the slider changes hands. Sobel then takes it over with a
    // maximum of 21, and its position 8 means aperture 7.
    session.windows.move(captionWindow, "Okno", 1);
    select(6);
    session.windows.then([&] {
        okno = session.windows.findTrackbar(captionWindow, "Okno");
        maximum = okno->maximum;
    });
    session.windows.move(captionWindow, "Okno", 8);
    look(rebound);
    View prah;
    // Moving a leftover threshold runs Canny again, with its own aperture of 5 and not the 7 Sobel
    // has just used.
    session.windows.move(captionWindow, "Prah 2", 90);
    look(prah);
    session.run();
    EXPECT_EQ(maximum, 21);
    EXPECT_EQ(rebound.trackbars, (Names{"Filtr", "Prah 1", "Prah 2", "Okno"}));
    EXPECT_TRUE(sameImage(rebound.result, applySobel(grey, 7)));
    // Canny's own "Okno" kept the last value it had.
    EXPECT_TRUE(sameImage(prah.result, canny(grey, 10, 90, 5)));
}

TEST_F(EdgeTool, LeavingAtCannyAndComingBack) {
    View secondVisit;
    View afterMove;
    session.windows.press('h');
    select(8);
    // The threshold of 30 is set before leaving and must still count on the next visit, where only
    // the second one is moved.
    session.windows.move(captionWindow, "Prah 1", 30).escape().press('h');
    look(secondVisit);
    session.windows.press('s');
    session.windows.move(captionWindow, "Prah 2", 60);
    look(afterMove);
    session.run();
    // The window that the entry showed is rebuilt with the selector first.
    EXPECT_EQ(secondVisit.trackbars, (Names{"Filtr", "Prah 1", "Prah 2", "Okno"}));
    EXPECT_TRUE(sameImage(secondVisit.caption, captioned(grey, "Canny filtr")));
    // Coming back restores the position and its sliders but computes nothing, so there is no
    // result and the save key reports that there is nothing to save.
    EXPECT_TRUE(secondVisit.result.empty());
    EXPECT_TRUE(afterMove.transcript.ends_with(banner + "\nNeni co ulozit!\n"));
    EXPECT_FALSE(session.exists("acc_temp.jpg"));
    EXPECT_TRUE(sameImage(afterMove.result, canny(grey, 30, 60, 3)));
}

TEST_F(EdgeTool, ComingBackToSobelCreatesItsSliderFirstAtTheLastAperture) {
    View secondVisit;
    int oknoPosition = 0;
    session.windows.press('h');
    select(6);
    // Position 3 stores aperture 1. On the next visit the slider is created from that stored
    // value, so it stands at 1 and not at 3.
    session.windows.move(captionWindow, "Okno", 3).escape().press('h');
    look(secondVisit);
    session.windows.then([&] { oknoPosition = session.windows.findTrackbar(captionWindow, "Okno")->position; });
    session.run();
    EXPECT_EQ(secondVisit.trackbars, (Names{"Okno", "Filtr"}));
    EXPECT_EQ(oknoPosition, 1);
    EXPECT_TRUE(secondVisit.result.empty());
}

TEST_F(EdgeTool, LaplacianOperatorsStretchTheSourceForTheRestOfTheVisit) {
    cv::Mat narrow;
    // Squeezes the picture into 100..150, so that the stretch to 0..255 makes a visible
    // difference.
    sampleImage(240, 180).convertTo(narrow, CV_8U, 50.0 / 255.0, 100.0);
    useImage(narrow);
    View none;
    View nextVisit;
    session.windows.press('h');
    select(7);
    // This move makes the Laplacian compute and so stretches the source; selecting position 0
    // afterwards shows the changed source itself.
    session.windows.move(captionWindow, "Okno", 4);
    select(0);
    look(none);
    session.windows.escape().press('h');
    select(0);
    look(nextVisit);
    session.run();
    cv::Mat stretched;
    cv::normalize(grey, stretched, 0, 255, cv::NORM_MINMAX);
    EXPECT_TRUE(sameImage(none.result, stretched));
    EXPECT_TRUE(sameImage(none.caption, captioned(stretched, "Bez filtru")));
    // A new visit starts from the unstretched source again.
    EXPECT_TRUE(sameImage(nextVisit.result, grey));
}

// Does not use the fixture, whose set-up would write an image. Without one the tool prints its
// banner, opens no window of its own, and the run ends with 0 instead of 1.
TEST(EdgeToolWithoutImage, EndsWithStatusZeroAfterTheBannerAlone) {
    Session session;
    session.windows.press('h');
    EXPECT_EQ(session.run(), 0);
    EXPECT_EQ(session.screen(), banner);
    EXPECT_EQ(session.windows.openWindows(), Names{"image"});
}

}  // namespace
}  // namespace wb::test
