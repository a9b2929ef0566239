// highgui's own dialogs and view controls in the real workbench, on a bare
// screen and with a window manager: a save under a name the library cannot
// write tells so in the window's status bar and changes nothing else, a save
// under a good name writes the window's image at full resolution, and the
// trackbar's value dialog, zoom and pan leave the program going on.
#include <fstream>
#include <iterator>

#include <opencv2/imgcodecs.hpp>

#include "tests/windows/real_session.h"

namespace wb::test {
namespace {

namespace fs = std::filesystem;

const std::string mainWindow = "image";
const std::string saveDialog = "Ulozit image z okna image";

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The status bar below everything; text in it is dark on light grey.
int textPixelsInStatusBar(const cv::Mat& shot) {
    const cv::Mat bar = shot.rowRange(shot.rows - 18, shot.rows - 2);
    int dark = 0;
    for (int y = 0; y < bar.rows; ++y) {
        const auto* row = bar.ptr<cv::Vec3b>(y);
        for (int x = 0; x < bar.cols; ++x) dark += row[x][0] < 100 && row[x][1] < 100 && row[x][2] < 100 ? 1 : 0;
    }
    return dark;
}

// The file name typed into the save dialog that is open, and Return.
void answerSaveDialog(RealSession& run, const std::string& dialog, const std::string& name) {
    run.window(dialog);
    std::vector<std::string> keys{"ctrl+a"};
    for (const char c : name) keys.push_back(c == '.' ? "period" : std::string(1, c));
    keys.push_back("Return");
    run.typeKeys(keys);
}

class RealDialogs : public ::testing::TestWithParam<bool> {
protected:
    RealSession::Options options() const {
        RealSession::Options options;
        options.windowManager = GetParam();
        return options;
    }
};

TEST_P(RealDialogs, SaveUnderANameWithoutExtensionTellsSoAndAGoodNameWritesTheImageAtFullResolution) {
    RealSession run(options());
    ASSERT_TRUE(run.waitForMenu());
    const std::vector<std::string> files = filesIn(run.folder());
    const int textBefore = textPixelsInStatusBar(run.screenshot(mainWindow));
    const std::string printed = run.output();

    run.focus(mainWindow);
    run.typeKeys({"ctrl+s"});
    answerSaveDialog(run, saveDialog, "abc");
    ASSERT_TRUE(run.waitForWindowGone(saveDialog));
    EXPECT_EQ(run.exitStatus(300ms), std::nullopt) << run.errors();
    EXPECT_GT(textPixelsInStatusBar(run.screenshot(mainWindow)), textBefore + 50);
    EXPECT_EQ(filesIn(run.folder()), files);
    EXPECT_EQ(run.output(), printed);

    // The same action from the image's context menu (the toolbar's button,
    // which waits behind its arrow at this width): the entry before the
    // last, the properties window's.
    run.click(mainWindow, {800, 600}, {400, 300}, 3);
    run.typeKeys({"Up", "Up", "Return"}, 100ms);
    answerSaveDialog(run, saveDialog, "kopie.png");
    ASSERT_TRUE(run.waitForWindowGone(saveDialog));
    const cv::Mat saved = cv::imread((run.folder() / "kopie.png").string(), cv::IMREAD_UNCHANGED);
    const cv::Mat shown = cv::imread((run.folder() / "fruit.jpg").string(), cv::IMREAD_COLOR);
    ASSERT_EQ(saved.size(), shown.size());
    EXPECT_EQ(cv::norm(saved, shown, cv::NORM_INF), 0.0);
    EXPECT_EQ(run.output(), printed);

    // The menu still reads its keys.
    run.pressKey(mainWindow, "i");
    EXPECT_TRUE(run.waitForOutput("Neni ulozen zadny upraveny image\n"));
    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
}

TEST_P(RealDialogs, TheTrackbarsValueDialogZoomAndPanInAToolLeaveTheProgramGoingOn) {
    RealSession run(options());
    ASSERT_TRUE(run.enterTool("t", "Adaptivni prahovani\n"));
    const std::string window = "Prahovani";
    run.window(window);
    // "Blok", a value typed into its dialog.
    run.clickTrackbarName(window, {3, 199});
    run.window("Slider Blok");
    run.typeKeys({"ctrl+a", "3", "5", "Return"});
    ASSERT_TRUE(run.waitForWindowGone("Slider Blok"));
    // Zoom in with the wheel, far enough for the pixels' values, pan, zoom
    // out, back to 1:1.
    for (int i = 0; i < 3; ++i) run.click(window, {800, 600}, {400, 300}, 4);
    run.focus(window);
    run.typeKeys({"ctrl+x", "ctrl+Left", "ctrl+Down", "ctrl+minus", "ctrl+z"}, 100ms);
    run.pressKey(window, "s");
    ASSERT_TRUE(run.waitForOutput("Image ulozen\n"));
    std::ifstream file(run.folder() / "acc_temp.jpg", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    EXPECT_NE(bytes.find("--blok=35"), std::string::npos);
    run.pressKey(window, "Escape");
    ASSERT_TRUE(run.waitForMenu());
    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
}

INSTANTIATE_TEST_SUITE_P(Screens, RealDialogs, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& screen) {
    return screen.param ? "WithWindowManager" : "BareScreen";
});

}  // namespace
}  // namespace wb::test
