// The real workbench hands a result to the next step exactly: a thresholded
// photo taken back with 'i' is shown with its computed pixels while the
// scratch file stays a JPEG, and a file changed by someone else is shown as
// it now is. Files that make the decoders complain leave standard error quiet.
// The kept result of a chain of three tools replays to the chain's pixels.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/support/decoder_noise.h"
#include "tests/support/expect.h"
#include "tests/support/photo_like.h"
#include "tests/support/session.h"
#include "tests/windows/real_session.h"

namespace wb::test {
namespace {

namespace fs = std::filesystem;

const std::string banner = "Adaptivni prahovani\n";
constexpr Slider blok{3, 199};
const cv::Size photoSize{800, 600};

bool isJpeg(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string start(3, '\0');
    in.read(start.data(), 3);
    return start == "\xFF\xD8\xFF";
}

// 'i' in the main window, once the menu waits; what it shows then.
cv::Mat takeBack(RealSession& run) {
    run.pressKey("image", "i");
    EXPECT_TRUE(run.waitForOutput("Upraveny image\n"));
    EXPECT_TRUE(run.waitForMenu());
    return run.screenshot("image")(run.imageArea("image", photoSize)).clone();
}

TEST(RealChaining, AThresholdedPhotoTakenBackShowsItsExactPixelsAndAnOutsideChangeIsShownAsItIs) {
    RealSession::Options options;
    options.fruit = photoLikeImage(photoSize);
    RealSession run(options);
    ASSERT_TRUE(run.enterTool("t", banner));
    run.moveWindow("Vysledek prahovani", 900, 0);
    ASSERT_EQ(run.moveTrackbar("Prahovani", blok, 21), 21);
    run.pressKey("Prahovani", "s");
    ASSERT_TRUE(run.waitForOutput("Image ulozen\n"));
    run.pressKey("Prahovani", "Escape");
    ASSERT_TRUE(run.waitForMenu());

    const fs::path scratch = run.folder() / "acc_temp.jpg";
    cv::Mat thresholded;
    cv::adaptiveThreshold(cv::imread((run.folder() / "fruit.jpg").string(), cv::IMREAD_GRAYSCALE), thresholded, 255.0,
                          cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 21, 0.0);
    cv::cvtColor(thresholded, thresholded, cv::COLOR_GRAY2BGR);
    EXPECT_TRUE(sameImage(takeBack(run), thresholded));
    EXPECT_TRUE(isJpeg(scratch));
    EXPECT_FALSE(sameImage(cv::imread(scratch.string()), thresholded));

    // Another program writes over the scratch file.
    ASSERT_TRUE(cv::imwrite(scratch.string(), photoLikeImage(photoSize, 2)));
    EXPECT_TRUE(sameImage(takeBack(run), cv::imread(scratch.string())));

    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
    EXPECT_FALSE(run.exists("acc_temp.jpg"));
}

TEST(RealChaining, TheKeptResultOfThreeToolsReplaysToThePixelsTheChainComputed) {
    RealSession::Options options;
    options.fruit = photoLikeImage(photoSize);
    RealSession run(options);
    const auto saveAndTakeBack = [&](const std::string& window, const std::string& other) {
        run.pressKey(window, "s");
        EXPECT_TRUE(run.waitForOutput("Image ulozen\n"));
        run.pressKey(window, "Escape");
        EXPECT_TRUE(run.waitForMenu());
        EXPECT_TRUE(run.waitForWindowGone(window));
        EXPECT_TRUE(run.waitForWindowGone(other));
        return takeBack(run);
    };
    ASSERT_TRUE(run.enterTool("f", "posuvnikem - Uroven\n"));
    run.window("Filters Window");
    run.moveWindow("Filters Window", 900, 0);
    ASSERT_EQ(run.moveTrackbar("Filtr", Slider{0, 5}, 2), 2);
    ASSERT_EQ(run.moveTrackbar("Filtr", Slider{1, 199}, 9), 9);
    saveAndTakeBack("Filtr", "Filters Window");
    // The menu waits already after the take-back.
    run.pressKey("image", "h");
    ASSERT_TRUE(run.waitForOutput("Jednotlive nastaveni se vybira posuvnikem.\n"));
    run.window("Filtr");
    run.moveWindow("Filtr", 900, 0);
    ASSERT_EQ(run.moveTrackbar("Detekce Hran", Slider{0, 8}, 2), 2);
    // The selector's move is done once the window stands again.
    std::this_thread::sleep_for(400ms);
    saveAndTakeBack("Detekce Hran", "Filtr");
    run.pressKey("image", "t");
    ASSERT_TRUE(run.waitForOutput(banner));
    run.window("Vysledek prahovani");
    run.moveWindow("Vysledek prahovani", 900, 0);
    ASSERT_EQ(run.moveTrackbar("Prahovani", blok, 15), 15);
    const cv::Mat computed = saveAndTakeBack("Prahovani", "Vysledek prahovani");
    run.pressKey("image", "s");
    ASSERT_TRUE(run.waitForOutput("Image vysledek.jpg ulozen"));
    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();

    const std::string inFolder = "cd '" + run.folder().string() + "' && '" WORKBENCH_APPLY "' ";
    ASSERT_EQ(std::system((inFolder + "replay vysledek.jpg out.png").c_str()), 0);
    const cv::Mat replayed = cv::imread((run.folder() / "out.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(replayed.channels(), 1);
    EXPECT_TRUE(sameImage(inColour(replayed), computed));
    // The recipe as a script: the three commands, in the order of the chain.
    ASSERT_EQ(std::system((inFolder + "recipe vysledek.jpg > recipe.sh").c_str()), 0);
    std::ifstream script(run.folder() / "recipe.sh");
    const std::string text{std::istreambuf_iterator<char>(script), std::istreambuf_iterator<char>()};
    const auto filter = text.find("workbench-apply filter --filter=2 --uroven=9 ");
    const auto edges = text.find("workbench-apply edges --handed-on --filtr=2 ");
    const auto threshold = text.find("workbench-apply threshold --handed-on --prah=0 --metoda=0 --typ=0 --blok=15 ");
    EXPECT_TRUE(filter < edges && edges < threshold && threshold != std::string::npos) << text;
    // Run in a folder that holds only the source, it makes the replay's pixels.
    ASSERT_TRUE(fs::create_directory(run.folder() / "fresh"));
    fs::copy_file(run.folder() / "fruit.jpg", run.folder() / "fresh/fruit.jpg");
    const std::string again = "cd '" + (run.folder() / "fresh").string() + "' && PATH='" +
                              fs::path(WORKBENCH_APPLY).parent_path().string() + "':\"$PATH\" sh ../recipe.sh";
    ASSERT_EQ(std::system(again.c_str()), 0) << text;
    EXPECT_TRUE(
        sameImage(cv::imread((run.folder() / "fresh/vysledek-replayed.png").string(), cv::IMREAD_UNCHANGED), replayed));
    EXPECT_EQ(std::system((inFolder + "verify vysledek.jpg").c_str()), 0);
}

TEST(RealChaining, FilesThatMakeTheDecodersComplainLeaveStandardErrorQuiet) {
    RealSession run;
    const cv::Mat photo = photoLikeImage(photoSize);
    writeBytes((run.folder() / "cut.jpg").string(), cutOffJpeg(photo));
    writeBytes((run.folder() / "profil.png").string(), pngWithBrokenProfile(photo));
    ASSERT_TRUE(run.waitForMenu());
    for (const char* name : {"cut.jpg", "profil.png"}) {
        run.type(name);
        run.pressKey("image", "l");
        ASSERT_TRUE(run.waitForOutput("Novy image uspesne nacten\n")) << name;
        ASSERT_TRUE(run.enterTool("t", banner)) << name;
        run.pressKey("Prahovani", "Escape");
        ASSERT_TRUE(run.waitForMenu()) << name;
    }
    EXPECT_EQ(run.leaveWorkbench(), 1);
    EXPECT_EQ(run.errors(), "");
}

}  // namespace
}  // namespace wb::test
