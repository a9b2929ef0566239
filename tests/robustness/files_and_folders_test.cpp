// The result files in a hostile folder: saves that cannot happen are reported
// and leave nothing half-written; files swapped behind the program's back are
// judged by what they hold.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/expect.h"
#include "tests/support/session.h"

namespace wb::test {
namespace {

namespace fs = std::filesystem;

const std::string failedSave = "Image se nepodarilo ulozit!\n";

// Runs check in a child process that cannot write into folder (root writes
// anywhere, so a root child takes the identity of nobody first). The child
// reports what it found as text; empty text means all was as expected.
std::string inReadOnlyFolder(const fs::path& folder, const std::function<std::string()>& check) {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        std::string problems;
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) problems = "cannot drop root";
        if (problems.empty()) problems = check();
        if (write(pipeEnds[1], problems.data(), problems.size()) < 0) _exit(2);
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " child did not end normally";
    return report;
}

TEST(ReadOnlyFolder, EverySaveIsReportedAndTheProgramGoesOn) {
    Session session;
    session.writeImage("fruit.jpg", sampleImage());
    fs::permissions(session.folder(), fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
    const std::string problems = inReadOnlyFolder(session.folder(), [&]() -> std::string {
        session.windows.press("ts").escape().press("s").press("f").press('s').escape().press("i").escape();
        const int status = session.run();
        const std::string transcript = session.transcript();
        std::string found;
        if (status != 1) found += "exit status " + std::to_string(status) + "; ";
        if (transcript.find("Image ulozen") != std::string::npos) found += "a failed save was confirmed; ";
        std::size_t failures = 0;
        for (auto at = transcript.find(failedSave); at != std::string::npos; at = transcript.find(failedSave, at + 1)) {
            ++failures;
        }
        if (failures != 3) found += std::to_string(failures) + " failed saves reported instead of 3; ";
        if (!transcript.ends_with("Neni ulozen zadny upraveny image\n")) found += "'i' found a result; ";
        return found;
    });
    EXPECT_EQ(problems, "");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(session.folder())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"fruit.jpg"});
}

TEST(ScratchFileSwapped, ForANonImageIsNoResult) {
    Session session;
    session.writeImage("fruit.jpg", sampleImage());
    session.windows.press("ts")
        .escape()
        .then([&] { std::ofstream(session.path("acc_temp.jpg"), std::ios::trunc) << "prepsano"; })
        .press('i')
        .escape();
    EXPECT_EQ(session.run(), 1);
    EXPECT_TRUE(session.transcript().ends_with("Neni ulozen zadny upraveny image\n"));
    EXPECT_EQ(session.workbench().workingImagePath(), "fruit.jpg");
}

TEST(ScratchFileAsWorkingImage, EachSaveReplacesItWhole) {
    Session session;
    session.writeImage("fruit.jpg", sampleImage());
    // After 'i' the working image is the scratch file: the filter tool's save
    // (no filter: a copy) writes over the very file the tool read.
    cv::Mat thresholded;
    cv::Mat copied;
    session.windows.press("ts").escape().press("i").then([&] { thresholded = session.windows.shown("image").clone(); });
    session.windows.press("fs").escape().press("i").then([&] { copied = session.windows.shown("image").clone(); });
    session.windows.escape();
    EXPECT_EQ(session.run(), 1);
    EXPECT_TRUE(sameImage(copied, thresholded));
    EXPECT_EQ(session.transcript().find(failedSave), std::string::npos);
}

}  // namespace
}  // namespace wb::test
