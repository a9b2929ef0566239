// The workbench as a lab installs it: the program from the prefix's bin/,
// started on the sample images from the prefix's share/; the manuals and the
// completion where man and bash look for them.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "tests/support/expect.h"
#include "tests/support/programs.h"
#include "tests/windows/real_session.h"
#include "tools/sample_images.h"

namespace wb::test {
namespace {

namespace fs = std::filesystem;

// The samples path has to be relative: the / operator of std::filesystem drops its left side when
// the right side is absolute, and the tests would then look outside the prefix.
const fs::path prefix = INSTALL_PREFIX;
const fs::path samples = prefix / INSTALLED_SAMPLES;

// Each sample as its file decodes: the drawing through its format's coder.
cv::Mat asWritten(const std::string& name, const cv::Mat& image) {
    std::vector<uchar> encoded;
    // The extension keeps its dot, so "fruit.jpg" gives ".jpg", the form by which imencode picks
    // its coder. A lossy coder changes pixels, which is why the drawing itself can't serve as the
    // reference.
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
    // The reference is the file in the session's own folder rather than options.fruit, since a
    // JPEG that is encoded again need not decode to the same pixels.
    const cv::Mat fruit = cv::imread((run.folder() / "fruit.jpg").string(), cv::IMREAD_COLOR);
    EXPECT_TRUE(sameImage(run.screenshot("image")(run.imageArea("image", fruit.size())), fruit));
    EXPECT_EQ(run.leaveWorkbench(), 1) << run.errors();
}

TEST(InstalledWorkbench, ApplyCommandRunsFromThePrefixOnAnInstalledSample) {
    // The process id keeps test processes that run at the same time from writing to the same file.
    const fs::path output = fs::temp_directory_path() / ("installed-apply-" + std::to_string(::getpid()) + ".png");
    const fs::path input = samples / "fruit.jpg";
    const std::string command = (prefix / "bin" / "workbench-apply").string() + " threshold --blok 11 " +
                                input.string() + " " + output.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    // Read unchanged, because imread's default turns a grey file into three channels and the type
    // check below would fail. If the command wrote no file, the image is empty and the size check
    // reports it.
    const cv::Mat result = cv::imread(output.string(), cv::IMREAD_UNCHANGED);
    fs::remove(output);
    EXPECT_EQ(result.size(), cv::imread(input.string()).size());
    EXPECT_EQ(result.type(), CV_8UC1);
}

// The entries of a help text, "  --NAME ..." with the lines that carry it
// on, each as its words.
std::vector<std::string> helpEntries(const std::string& help) {
    std::vector<std::string> entries;
    std::istringstream lines(help);
    bool inEntry = false;
    for (std::string line; std::getline(lines, line);) {
        // With position 0, rfind can match only at the start of the line, so this is a prefix
        // test.
        if (line.rfind("  -", 0) == 0) {
            entries.push_back(wordsOf(line));
            inEntry = true;
        } else if (inEntry && line.rfind("   ", 0) == 0) {
            entries.back() += ' ';
            entries.back() += wordsOf(line);
        } else {
            // A line that neither starts nor continues an entry closes it, so indented text
            // further down is not added to the last option.
            inEntry = false;
        }
    }
    return entries;
}

// The tools the installed command's help lists.
std::vector<std::string> installedTools(const std::string& program) {
    std::vector<std::string> tools;
    std::istringstream lines(runShell(program + " --help").output);
    bool inList = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "Tools:") {
            inList = true;
        } else if (inList && line.rfind("  ", 0) == 0 && line[2] != ' ') {
            // For "  edges  text" the next space is at index 7, and 7 - 2 = 5 characters give
            // "edges". Without a later space the count is huge and substr stops at the end of the
            // line.
            tools.push_back(line.substr(2, line.find(' ', 2) - 2));
        } else if (line.empty()) {
            // Only a blank line closes the list; lines indented deeper than two spaces are passed
            // over and leave it open.
            inList = false;
        }
    }
    return tools;
}

TEST(InstalledWorkbench, ManFindsBothManualsAndTheyAgreeWithTheInstalledHelpForEveryTool) {
    // MANPATH limits the search to the prefix, so a page installed elsewhere on the machine can't
    // answer in its place.
    const std::string man = "LC_ALL=C MANWIDTH=100 MANPATH=" + (prefix / "share" / "man").string() + " man ";
    const std::string applyPage = wordsOf(runShell(man + "workbench-apply 2>&1").output);
    const std::string workbenchPage = wordsOf(runShell(man + "workbench 2>&1").output);
    const std::string program = (prefix / "bin" / "workbench-apply").string();
    const std::vector<std::string> tools = installedTools(program);
    // With an empty list the loop below would check nothing and the test would pass.
    ASSERT_FALSE(tools.empty()) << program << " --help";
    for (const std::string& tool : tools) {
        EXPECT_NE(workbenchPage.find(": " + tool + " The tool computes"), std::string::npos) << tool;
        const std::string toolHelp = program + " " + tool + " --help";
        const std::vector<std::string> entries = helpEntries(runShell(toolHelp).output);
        EXPECT_FALSE(entries.empty()) << tool;
        for (const std::string& entry : entries) {
            // Page and entries both went through wordsOf, so an entry is found even where man
            // breaks its lines differently from the help.
            EXPECT_NE(applyPage.find(entry), std::string::npos) << tool << ": " << entry;
        }
    }
}

TEST(InstalledWorkbench, InstalledCompletionOffersAnOperatorsName) {
    const fs::path completion = prefix / "share" / "bash-completion" / "completions" / "workbench-apply";
    // Sets by hand what bash sets on a Tab press: COMP_CWORD counts from zero, so 3 is "can". The
    // single quotes leave COMPREPLY for the inner bash to expand, and [*] prints every candidate,
    // so an extra one would fail the comparison.
    const ShellRun shell = runShell("bash --norc -c 'source " + completion.string() +
                                    " && COMP_WORDS=(workbench-apply edges --filtr can) && COMP_CWORD=3 && "
                                    "_workbench_apply && echo \"${COMPREPLY[*]}\"'");
    EXPECT_EQ(shell.output, "canny-filtr\n");
}

}  // namespace
}  // namespace wb::test
