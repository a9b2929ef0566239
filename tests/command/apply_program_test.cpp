// workbench-apply as a shell runs it. Ended by a signal in the middle of a
// batch on several cores: every temporary file is gone, the results already
// written and the files that were there before are whole, and the process
// ends as the signal's default action ends it, which the shell reports as
// status 128 + the signal's number. Its standard output on a full disk: a
// failure, said on standard error.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tests/support/expect.h"
#include "tests/support/photo_like.h"
#include "tests/support/programs.h"
#include "tests/support/session.h"

namespace wb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> temporaryFilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename();
        if (name.find(".part") != std::string::npos) names.push_back(name);
    }
    return names;
}

// A batch whose writes take a good part of its time: BMP files, which
// encode and decode at the speed of a copy, each many megabytes, through an
// erosion of no iterations, which gives the input itself.
class Interrupted : public ::testing::Test {
protected:
    static constexpr int inputs = 16;

    void SetUp() override {
        fs::create_directories(session.path("in"));
        fs::create_directories(session.path("results"));
        image = cv::Mat(1000, 1500, CV_8UC3);
        cv::randu(image, 0, 256);
        arguments = {WORKBENCH_APPLY, "filter", "--filter", "4", "--uroven", "0", "--out-dir", "results"};
        for (int i = 0; i < inputs; ++i) {
            const std::string name = "in/p" + std::to_string(i) + ".bmp";
            ASSERT_TRUE(cv::imwrite(session.path(name).string(), image));
            arguments.push_back(name);
        }
        // From an earlier run: one that is not among the results, and one
        // that is, which holds its old bytes or its new ones, whole.
        ASSERT_TRUE(cv::imwrite(session.path("results/older.png").string(), image(cv::Rect(0, 0, 40, 30))));
        ASSERT_TRUE(cv::imwrite(session.path("results/p0.bmp").string(), image(cv::Rect(0, 0, 50, 20))));
        older = fileBytes(session.path("results/older.png"));
        earlier = fileBytes(session.path("results/p0.bmp"));
    }

    // The command started in the session's folder, as a shell starts it;
    // ignoring: a signal it is started with ignored.
    pid_t start(int ignoring = 0) const {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const std::string folder = session.folder().string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            if (ignoring != 0) ::signal(ignoring, SIG_IGN);
            if (::chdir(folder.c_str()) == 0) ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }

    // The command's wait status after the signal, sent at a moment when a
    // temporary file of its is there; -1 when it ended before one was seen.
    int signalledWhileWriting(int signal, int ignoring = 0) const {
        const pid_t pid = start(ignoring);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        int status = 0;
        while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
            if (::kill(pid, SIGSTOP) != 0) break;
            if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return -1;
            if (!temporaryFilesIn(session.path("results")).empty()) {
                ::kill(pid, signal);
                ::kill(pid, SIGCONT);
                return ::waitpid(pid, &status, 0) == pid ? status : -1;
            }
            ::kill(pid, SIGCONT);
            std::this_thread::sleep_for(2ms);
        }
        if (pid > 0) ::waitpid(pid, &status, 0);
        return -1;
    }

    // What a results folder may hold after any interruption.
    void expectNothingHalfDone() const {
        EXPECT_EQ(temporaryFilesIn(session.path("results")), std::vector<std::string>{});
        EXPECT_EQ(fileBytes(session.path("results/older.png")), older);
        for (int i = 0; i < inputs; ++i) {
            const fs::path result = session.path("results/p" + std::to_string(i) + ".bmp");
            if (!fs::exists(result) || (i == 0 && fileBytes(result) == earlier)) continue;
            EXPECT_TRUE(sameImage(cv::imread(result.string(), cv::IMREAD_UNCHANGED), image)) << result;
        }
    }

    Session session;
    cv::Mat image;
    std::vector<std::string> arguments;
    std::string older;
    std::string earlier;
};

TEST_F(Interrupted, ByAnEndingSignalLeavesNoTemporaryFileAndEndsAsTheSignalEndsIt) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove_all(session.path("results"));
        fs::create_directories(session.path("results"));
        std::ofstream(session.path("results/older.png"), std::ios::binary) << older;
        std::ofstream(session.path("results/p0.bmp"), std::ios::binary) << earlier;
        const int status = signalledWhileWriting(signal);
        ASSERT_NE(status, -1) << "no write was under way at any moment";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        expectNothingHalfDone();
    }
}

// As under nohup: the hangup the command was told to ignore is ignored.
TEST_F(Interrupted, ASignalIgnoredFromTheStartStaysIgnored) {
    const int status = signalledWhileWriting(SIGHUP, SIGHUP);
    ASSERT_NE(status, -1) << "no write was under way at any moment";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    expectNothingHalfDone();
    for (int i = 0; i < inputs; ++i) EXPECT_TRUE(fs::exists(session.path("results/p" + std::to_string(i) + ".bmp")));
}

// A recipe printed into a file on a disk with no room left, as the shell
// redirects it: the script is not there whole, and the command says so.
TEST(StandardOutput, OnAFullDiskIsAFailureSaidOnStandardError) {
    Session session;
    fs::create_directory(session.path("full"));
    if (geteuid() != 0 || ::mount("tmpfs", session.path("full").c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "a small file system needs root to mount";
    }
    ASSERT_TRUE(cv::imwrite(session.path("in.png").string(), photoLikeImage({40, 30})));
    {
        std::ofstream filler(session.path("full/filler"), std::ios::binary);
        filler << std::string(64 * 1024, 'x');
    }
    const std::string program = WORKBENCH_APPLY;
    const ShellRun shell =
        runShell("cd '" + session.folder().string() + "' && '" + program + "' threshold in.png result.png && '" +
                 program + "' recipe result.png > full/script.sh 2> errors.txt; echo $?");
    ::umount2(session.path("full").c_str(), MNT_DETACH);
    EXPECT_EQ(shell.output, "1\n");
    EXPECT_EQ(fileBytes(session.path("errors.txt")),
              "workbench-apply: cannot write to standard output: the disk is full\n");
}

}  // namespace
}  // namespace wb::test
