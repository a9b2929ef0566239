// The workbench as a lab installs it: the program from the prefix's bin/,
// started on the sample images from the prefix's share/.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "tests/support/expect.h"
#include "tests/windows/real_session.h"
#include "tools/sample_images.h"

namespace wb::test {
namespace {

namespace fs = std::filesystem;

const fs::path prefix = INSTALL_PREFIX;
const fs::path samples = prefix / INSTALLED_SAMPLES;

// Each sample as its file decodes: the drawing through its format's coder.
cv::Mat asWritten(const std::string& name, const cv::Mat& image) {
    std::vector<uchar> encoded;
    cv::imencode(fs::path(name).extension().string(), image, encoded);
    return cv::imdecode(encoded, cv::IMREAD_UNCHANGED);
}

TEST(InstalledWorkbench, ShipsEverySampleImageAsDrawn) {
    for (const auto& [name, image] : renderSampleImages()) {
        EXPECT_TRUE(sameImage(cv::imread((samples / name).string(), cv::IMREAD_UNCHANGED), asWritten(name, image)))
            << name;
    }
}

TEST(InstalledWorkbench, StartsOnTheInstalledFruitAndEndsWithStatusOneOnEscape) {
    RealSession::Options options;
    options.program = prefix / "bin" / "workbench";
    options.fruit = cv::imread((samples / "fruit.jpg").string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(options.fruit.empty()) << "no fruit.jpg in " << samples;
    RealSession run(options);
    ASSERT_TRUE(run.waitForMenu()) << run.errors();
    const cv::Mat fruit = cv::imread((run.folder() / "fruit.jpg").string(), cv::IMREAD_COLOR);
    EXPECT_TRUE(sameImage(run.screenshot("image")(run.imageArea("image", fruit.size())), fruit));
    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
}

TEST(InstalledWorkbench, ApplyCommandRunsFromThePrefixOnAnInstalledSample) {
    const fs::path output = fs::temp_directory_path() / ("installed-apply-" + std::to_string(::getpid()) + ".png");
    const fs::path input = samples / "fruit.jpg";
    const std::string command = (prefix / "bin" / "workbench-apply").string() + " threshold --blok 11 " +
                                input.string() + " " + output.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const cv::Mat result = cv::imread(output.string(), cv::IMREAD_UNCHANGED);
    fs::remove(output);
    EXPECT_EQ(result.size(), cv::imread(input.string()).size());
    EXPECT_EQ(result.type(), CV_8UC1);
}

}  // namespace
}  // namespace wb::test
