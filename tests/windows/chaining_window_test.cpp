// The real workbench hands a result to the next step exactly: a thresholded
// photo taken back with 'i' is shown with its computed pixels while the
// scratch file stays a JPEG, and a file changed by someone else is shown as
// it now is. Files that make the decoders complain leave standard error quiet.
#include <filesystem>
#include <fstream>
#include <iterator>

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
