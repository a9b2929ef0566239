// Takes the README's screenshots of the real workbench with the real-window
// harness, on the sample "fruit.jpg":
//
//   readme-screenshots DIR    writes DIR/main-window.png and DIR/threshold-tool.png
#include <cstdio>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "tests/windows/real_session.h"

namespace {

using wb::test::RealSession;
using wb::test::Slider;

constexpr Slider prah{0, 255};
constexpr Slider blok{3, 199};

bool check(const ::testing::AssertionResult& result) {
    if (!result) std::fprintf(stderr, "%s\n", result.message());
    return static_cast<bool>(result);
}

int takeScreenshots(const std::filesystem::path& folder) {
    RealSession::Options options;
    // Room for both of the tool's windows, one above the other.
    options.screen = {1600, 1500};
    RealSession run(options);
    if (!check(run.waitForMenu())) return 1;
    run.screenshot("image", folder / "main-window.png");
    run.pressKey("image", "t");
    if (!check(run.waitForOutput("Adaptivni prahovani\n"))) return 1;
    run.moveWindow("Prahovani", 0, 0);
    const cv::Rect source = run.geometry("Prahovani");
    run.moveWindow("Vysledek prahovani", 0, source.height + 10);
    // A block and an offset that draw the fruits as a pen would.
    run.moveTrackbar("Prahovani", blok, 15);
    run.moveTrackbar("Prahovani", prah, 6);
    const cv::Rect both = source | run.geometry("Vysledek prahovani");
    if (!cv::imwrite((folder / "threshold-tool.png").string(), run.screenshot()(both),
                     {cv::IMWRITE_PNG_COMPRESSION, 9})) {
        return 1;
    }

    run.pressKey("Prahovani", "Escape");
    if (!check(run.waitForMenu())) return 1;
    return run.leaveWorkbench() == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: readme-screenshots DIR\n");
        return 2;
    }
    try {
        return takeScreenshots(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
