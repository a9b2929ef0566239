// workbench-apply in-process: its help, its answers to bad command lines,
// batches, and above all that it writes exactly what the interactive tool
// computes with the same settings.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/tool_table.h"
#include "command/apply_command.h"
#include "command/tool_arguments.h"
#include "tests/support/apply_run.h"
#include "tests/support/decoder_noise.h"
#include "tests/support/deep_files.h"
#include "tests/support/expect.h"
#include "tests/support/photo_like.h"
#include "tests/support/session.h"

namespace wb::test {
namespace {

namespace fs = std::filesystem;

using Command = CommandRun;

// Every run through the helper ends in runApplyIn with the session's folder, so file names in the
// arguments can stay relative to it. errorsOnTerminal stays false except in the progress test,
// because on a terminal standard error also carries rewritten progress text that would upset the
// line counts made elsewhere.
Command runCommand(const fs::path& folder, const std::vector<std::string>& arguments, bool errorsOnTerminal = false) {
    return runApplyIn(folder, arguments, errorsOnTerminal);
}

// Gives the whole file as bytes, in binary mode so that no line ending is translated. A file that
// cannot be opened gives an empty string, so two missing files would compare equal; a comparison
// proves something only when one side is known to exist.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The braces make a default-constructed stream iterator, which is the end-of-stream mark.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first line that holds the text.
std::string lineWith(const std::string& text, const std::string& part) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(part) != std::string::npos) return line;
    }
    // An empty line makes the callers fail rather than pass: they look for text in the result, and
    // a search in an empty string finds nothing.
    return "";
}

// GoogleTest builds a new fixture object for each TEST_F, so every such test starts with its own
// Session and the files of SetUp, whatever another test wrote or removed. The plain TESTs below do
// not get these files and build what they need themselves.
class ApplyCommand : public ::testing::Test {
protected:
    // Lays out one good photo, several files that are bad in different ways and two further names
    // for the good one. The bad ones keep ordinary image extensions, so a test meets their content
    // or kind, not an odd name.
    void SetUp() override {
        session.writeImage("photo.png", sampleImage(90, 70));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a command can read the file.
        std::ofstream(session.path("notes.png")) << "not an image";
        // One picture is the source of all four damaged files, and it has the size of photo.png.
        // The metadata test makes the same picture again to compare pixels with profile.png.
        const cv::Mat photo = photoLikeImage({90, 70});
        writeBytes(session.path("cut.jpg").string(), cutOffJpeg(photo));
        writeBytes(session.path("profile.png").string(), pngWithBrokenProfile(photo));
        writeBytes(session.path("checksum.png").string(), pngWithBadChecksum(photo));
        writeBytes(session.path("short.png").string(), pngWithShortChunk(photo));
        fs::create_directory(session.path("folder.png"));
        // The target is relative, and a symbolic link resolves it from the link's own folder, so
        // the link works from whatever folder the test program is started in.
        fs::create_symlink("photo.png", session.path("symlink.png"));
        // A hard link needs its target to exist, so this comes after photo.png is written. The two
        // names share one file and neither path hints at the other, so comparing paths, even
        // resolved ones, cannot tell that they are the same.
        fs::create_hard_link(session.path("photo.png"), session.path("hardlink.png"));
    }
    Command run(const std::vector<std::string>& arguments) const { return runCommand(session.folder(), arguments); }

    // A problem: one line on standard error with the program's name, nothing
    // on standard output, and OUTPUT (out.png) not written.
    struct Problem {
        std::vector<std::string> arguments;
        // In the tables below, 2 stands for a command line that is wrong in itself and 1 for a
        // well-formed one whose file or folder fails.
        int status;
        std::string says;  // part of the one line
    };
    // Runs the rows in order in the same folder. No out.png may exist beforehand, and one written
    // by a row would fail the rows after it too, so the first failure reported is the one to look
    // at.
    void expectProblems(const std::vector<Problem>& problems) const {
        for (const Problem& problem : problems) {
            SCOPED_TRACE(::testing::PrintToString(problem.arguments));
            const Command command = run(problem.arguments);
            EXPECT_EQ(command.status, problem.status);
            EXPECT_EQ(command.out, "");
            // Searching backwards from position 0 can match only at position 0, so this asks
            // whether the text starts with the prefix.
            EXPECT_EQ(command.errors.rfind("workbench-apply: ", 0), 0u) << command.errors;
            EXPECT_NE(command.errors.find(problem.says), std::string::npos) << command.errors;
            // Counting newlines also demands that the line is ended. Where a row's expected text
            // itself ends in a newline, the two checks together pin the message to its very last
            // character.
            EXPECT_EQ(std::count(command.errors.begin(), command.errors.end(), '\n'), 1) << command.errors;
            // Only out.png is looked for here. Rows that name another output or a folder need
            // their own check after the table, as both callers make.
            EXPECT_FALSE(session.exists("out.png"));
        }
    }

    // Shared by SetUp, run and the test bodies: a file written through it is there for the next
    // command, and a command's result stays until the test removes it.
    Session session;
};

// Several rows name photo.png or markers.png as the output, so besides the messages the test
// compares the bytes of both files from before and after the table. Some rows also pair a wrong
// value with a good input and output, which shows that the value alone stops the command.
TEST_F(ApplyCommand, AWrongCommandLineIsStatusTwoWithNothingReadOrWritten) {
    // The same file as photo.png under a full path, for the row where INPUT is relative and OUTPUT
    // is absolute.
    const std::string absolutePhoto = fs::absolute(session.path("photo.png")).string();
    fs::create_directory(session.path("other"));
    // It shares its file name with the first photo, so with --out-dir results both would become
    // results/photo.png. The similar row with other/cut.png names a file that is never created:
    // cut.jpg turned into png gives cut.png as well, and that clash is reported from the names
    // alone.
    session.writeImage("other/photo.png", sampleImage(20, 20));
    // This file is given through --markers, not as INPUT, to show that an image parameter's file
    // is protected from being overwritten too.
    session.writeImage("markers.png", sampleImage(90, 70));
    fs::create_directory(session.path("linked"));
    // With --out-dir linked the result would be linked/photo.png, a path in another folder that is
    // nevertheless the input's own file.
    fs::create_hard_link(session.path("photo.png"), session.path("linked/photo.png"));
    // The folder link points at the folder that holds it, so here/photo.png reaches photo.png
    // through a different path.
    fs::create_directory_symlink(".", session.path("here"));
    // Each row is arguments, status and a part of the message. The ranges are tried just outside
    // their ends: for --blok, which allows 0..199, both 200 and -1 are refused. Numbers too long
    // to store must come back in the message as they were typed, which is why the 400 nines are
    // repeated in the expected text.
    const std::vector<Problem> problems = {
        {{"blur", "photo.png", "out.png"}, 2, "unknown tool 'blur'"},
        {{"threshold", "--radius", "3", "photo.png", "out.png"}, 2, "unknown parameter --radius"},
        {{"threshold", "--blok=5", "--radius=3", "photo.png", "out.png"}, 2, "unknown parameter --radius of"},
        {{"threshold", "--blok", "eleven", "photo.png", "out.png"}, 2, "--blok: 'eleven' is not a whole number"},
        {{"threshold", "--blok=eleven", "photo.png", "out.png"}, 2, "--blok: 'eleven' is not a whole number"},
        {{"threshold", "--blok", "10.5", "photo.png", "out.png"}, 2, "--blok: '10.5' is not a whole number"},
        {{"threshold", "--blok", "200", "photo.png", "out.png"}, 2, "--blok: 200 is out of its range 0..199"},
        {{"threshold", "--blok", "-1", "photo.png", "out.png"}, 2, "--blok: -1 is out of its range 0..199"},
        {{"meanshift", "--ro", "nan", "photo.png", "out.png"}, 2, "--ro: 'nan' is not a number"},
        {{"meanshift", "--ro", "0", "photo.png", "out.png"}, 2, "--ro: 0 is out of its range"},
        {{"meanshift", "--rb", "-1", "photo.png", "out.png"}, 2, "--rb: -1 is out of its range"},
        {{"edges", "--filtr", "sobel", "photo.png", "out.png"}, 2, "--filtr: 'sobel' is none of"},
        {{"edges", "--filtr", "canny-filtr", "--okno", "5", "photo.png", "out.png"},
         2,
         "--okno: 5 is out of its range"},
        // The operator chosen, and every one the parameter goes with.
        {{"edges", "--filtr", "1", "--okno", "5", "photo.png", "out.png"},
         2,
         "--okno does not go with --filtr 1-derivace; it goes with --filtr sobeluv-filtr, laplacian-abs or "
         "canny-filtr\n"},
        {{"edges", "--prah-1", "5", "photo.png", "out.png"},
         2,
         "--prah-1 does not go with --filtr bez-filtru; it goes with --filtr canny-filtr\n"},
        {{"kmeans", "--seed", "-3", "photo.png", "out.png"}, 2, "--seed: '-3' is not a seed"},
        // A number beyond what the program holds is still a number, beyond the range.
        {{"threshold", "--prah", "99999999999999999999999", "photo.png", "out.png"},
         2,
         "--prah: 99999999999999999999999 is out of its range 0.."},
        {{"threshold", "--blok=-" + std::string(400, '9'), "photo.png", "out.png"},
         2,
         "--blok: -" + std::string(400, '9') + " is out of its range 0..199\n"},
        {{"meanshift", "--ro", "1e999", "photo.png", "out.png"}, 2, "--ro: 1e999 is out of its range, above 0"},
        {{"meanshift", "--ro", "1e-999", "photo.png", "out.png"}, 2, "--ro: 1e-999 is out of its range, above 0"},
        {{"meanshift", "--ro", "inf", "photo.png", "out.png"}, 2, "--ro: inf is out of its range"},
        {{"kmeans", "--seed", "18446744073709551616", "photo.png", "out.png"},
         2,
         "--seed: 18446744073709551616 is out of its range, a whole number from 0 to 2^64 - 1"},
        {{"kmeans", "--seed", "0x10000000000000000", "photo.png", "out.png"}, 2, "is out of its range, a whole"},
        // An empty value is none, for every kind of parameter and option.
        {{"threshold", "--blok=", "photo.png", "out.png"}, 2, "--blok needs a value\n"},
        {{"threshold", "--blok", "", "photo.png", "out.png"}, 2, "--blok needs a value\n"},
        {{"meanshift", "--ro=", "photo.png", "out.png"}, 2, "--ro needs a value\n"},
        {{"edges", "--filtr=", "photo.png", "out.png"}, 2, "--filtr needs a value\n"},
        {{"kmeans", "--seed=", "photo.png", "out.png"}, 2, "--seed needs a value\n"},
        {{"watershed", "--markers=", "photo.png", "out.png"}, 2, "--markers needs a value\n"},
        {{"watershed", "--markers", "", "photo.png", "out.png"}, 2, "--markers needs a value\n"},
        {{"threshold", "--out-dir=", "photo.png"}, 2, "--out-dir needs a value\n"},
        {{"threshold", "--format=", "--out-dir", "results", "photo.png"}, 2, "--format needs a value\n"},
        {{"threshold", "--blok", "5", "--blok=7", "photo.png", "out.png"}, 2, "--blok is given twice"},
        {{"threshold", "photo.png", "out.png", "--blok"}, 2, "--blok needs a value"},
        {{"threshold", "--blok", "photo.png", "out.png"}, 2, "--blok needs a value"},
        {{"threshold", "--blok", "--prah", "3", "photo.png", "out.png"}, 2, "--blok needs a value"},
        {{"threshold", "--otsu=1", "photo.png", "out.png"}, 2, "--otsu is a switch and takes no value ('1' given)"},
        {{"threshold", "--otsu", "1", "photo.png", "out.png"}, 2, "--otsu is a switch and takes no value ('1' given)"},
        {{"threshold", "photo.png"}, 2, "expected INPUT and OUTPUT"},
        {{"watershed", "photo.png", "out.png"}, 2, "--markers is required"},
        {{"threshold", "photo.png", "out.unknown"}, 2, "no image format is known by its extension"},
        {{"threshold", "--format", "png", "photo.png", "out.png"}, 2, "--format goes with --out-dir"},
        {{"threshold", "--format", "gif", "--out-dir", "results", "photo.png"}, 2, "--format gif: no image format"},
        {{"threshold", "--out-dir", "."}, 2, "--out-dir needs at least one INPUT"},
        {{"threshold", "--out-dir", "results", "photo.png", "other/photo.png"},
         2,
         "two inputs give the result photo.png"},
        {{"threshold", "--format", "png", "--out-dir", "results", "photo.png", "cut.jpg", "other/cut.png"},
         2,
         "two inputs give the result cut.png"},
        // OUTPUT is an input, however it is named.
        {{"threshold", "photo.png", "photo.png"}, 2, "photo.png is the input photo.png itself: nothing written"},
        {{"threshold", "photo.png", "./photo.png"}, 2, "is the input photo.png itself"},
        {{"threshold", "photo.png", absolutePhoto}, 2, "is the input photo.png itself"},
        {{"threshold", "symlink.png", "photo.png"}, 2, "is the input symlink.png itself"},
        {{"threshold", "photo.png", "hardlink.png"}, 2, "is the input photo.png itself"},
        {{"watershed", "--markers", "markers.png", "photo.png", "markers.png"}, 2, "is the input markers.png itself"},
        {{"threshold", "--out-dir", ".", "photo.png"}, 2, "photo.png is the input photo.png itself"},
        {{"threshold", "--out-dir", "linked", "photo.png"}, 2, "linked/photo.png is the input photo.png itself"},
        {{"threshold", "--out-dir", "here", "photo.png"}, 2, "here/photo.png is the input photo.png itself"},
    };
    // Both files are read before the rows run, since a row that wrongly wrote over its input would
    // otherwise leave nothing to compare with.
    const std::string photo = fileBytes(session.path("photo.png"));
    const std::string markers = fileBytes(session.path("markers.png"));
    expectProblems(problems);
    EXPECT_EQ(fileBytes(session.path("photo.png")), photo);
    EXPECT_EQ(fileBytes(session.path("markers.png")), markers);
    // Some rows above name results as their --out-dir, so its absence shows that the folder is not
    // made before the command line has been accepted.
    EXPECT_FALSE(session.exists("results"));

    // A result that exists already stays as it was when the command is bad.
    session.writeImage("out.png", sampleImage(30, 20));
    const std::string before = fileBytes(session.path("out.png"));
    // 900 lies above the 199 that --blok allows, and the next command gives a switch a value. Both
    // are run directly because expectProblems insists that out.png does not exist, and from here
    // on it does.
    EXPECT_EQ(run({"threshold", "--blok", "900", "photo.png", "out.png"}).status, 2);
    EXPECT_EQ(run({"threshold", "--otsu", "1", "photo.png", "out.png"}).status, 2);
    EXPECT_EQ(fileBytes(session.path("out.png")), before);
}

// Every command line here is well formed; what fails is a file or folder it names. The rows cover
// reading INPUT, reading a parameter's image, writing OUTPUT and preparing --out-dir.
TEST_F(ApplyCommand, AFileThatFailsIsStatusOneAndItsLineSaysWhy) {
    // Read-only for root too: the kernel's own files take no new ones.
    const std::string readOnly = geteuid() == 0 ? "/proc/result.png" : "locked/result.png";
    fs::create_directory(session.path("locked"));
    // Without the write bit no file can be created in the folder, while the execute bit still lets
    // a path lead through it, so the failure comes from writing and not from finding the folder.
    // Root is not held back by these bits, hence the other path chosen for it above.
    fs::permissions(session.path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    // 100000 x 100000 is 10,000,000,000 pixels, far above the 2^30 that OpenCV's imread accepts by
    // default.
    writeBytes(session.path("huge.png").string(), pngClaiming(100000, 100000));
    // Not const, because rows that depend on permissions are added below for users other than
    // root.
    std::vector<Problem> problems = {
        {{"threshold", "missing.png", "out.png"}, 1, "cannot read missing.png: no such file\n"},
        {{"threshold", "folder.png", "out.png"}, 1, "cannot read folder.png: is a folder\n"},
        {{"threshold", "notes.png", "out.png"},
         1,
         "cannot read notes.png: not an image this program can read (it reads"},
        {{"watershed", "--markers", "nowhere.png", "photo.png", "out.png"},
         1,
         "--markers: cannot read nowhere.png: no such file"},
        {{"threshold", "photo.png", "no/such/folder/out.png"}, 1, "cannot write no/such/folder/out.png: no folder"},
        {{"threshold", "photo.png", readOnly}, 1, "cannot write " + readOnly},
        {{"threshold", "--out-dir", "no/such", "photo.png"}, 1, "cannot create --out-dir no/such: no folder no"},
        {{"threshold", "--out-dir", "notes.png", "photo.png"}, 1, "--out-dir notes.png is no folder"},
        // Damaged: what the decoder said, and nothing computed.
        {{"threshold", "cut.jpg", "out.png"},
         1,
         "cut.jpg is damaged: Premature end of JPEG file; nothing computed from it (--accept-damaged"},
        {{"threshold", "huge.png", "out.png"},
         1,
         "cannot read huge.png: an image too large to decode (100000 x 100000 pixels)\n"},
        {{"threshold", "checksum.png", "out.png"}, 1, "checksum.png is damaged: IDAT: CRC error; nothing computed"},
        {{"threshold", "short.png", "out.png"}, 1, "short.png is damaged: "},
        // Even when accepted, a damaged file that gave no pixels gives no result.
        {{"threshold", "--accept-damaged", "checksum.png", "out.png"},
         1,
         "checksum.png is damaged: IDAT: CRC error; nothing could be decoded"},
    };
    // Root passes permission checks, so for root these commands would succeed and the rows would
    // fail for no reason in the program.
    if (geteuid() != 0) {
        problems.push_back({{"threshold", "--out-dir", "locked", "photo.png"},
                            1,
                            "cannot write into --out-dir locked: permission denied"});
        session.writeImage("secret.png", sampleImage(20, 20));
        // The permissions are taken away only after the image is written, since afterwards this
        // process could not open the file either.
        fs::permissions(session.path("secret.png"), fs::perms::none);
        problems.push_back({{"threshold", "secret.png", "out.png"}, 1, "cannot read secret.png: permission denied"});
    }
    expectProblems(problems);
    // Two rows lead through the folder no, one as OUTPUT's parent and one as --out-dir's. Neither
    // may create the missing parent on the way to its error.
    EXPECT_FALSE(session.exists("no"));
}

TEST_F(ApplyCommand, ADamagedInputAcceptedIsComputedFromWhatWasDecodedAndStillNamed) {
    for (const std::string name : {"cut.jpg"}) {
        // Erosion without iterations: the decoded pixels themselves.
        const Command command = run({"filter", "--filter", "4", "--uroven", "0", "--accept-damaged", name, "out.png"});
        EXPECT_EQ(command.status, 0) << name;
        // One newline means that the damage is told once, in the same line that says the result
        // was computed.
        EXPECT_EQ(std::count(command.errors.begin(), command.errors.end(), '\n'), 1) << command.errors;
        EXPECT_EQ(command.errors.rfind("workbench-apply: " + name + " is damaged: ", 0), 0u) << command.errors;
        EXPECT_TRUE(command.errors.ends_with("; computed from what could be decoded\n")) << command.errors;
        // The test decodes the damaged JPEG itself and takes those pixels as the expected ones.
        // That works because the filter was run with zero iterations and so changes nothing. Both
        // sides are read as three-channel colour, which is also imread's default.
        EXPECT_TRUE(sameImage(cv::imread(session.path("out.png").string()),
                              cv::imread(session.path(name).string(), cv::IMREAD_COLOR)))
            << name;
        // Removed so that a further name in the list could not be judged by the result of the one
        // before it.
        fs::remove(session.path("out.png"));
    }
    // A folder that is not there is found before the input is read; a failure
    // after the damage is a second line, and the status is the failure's.
    const Command failed = run({"threshold", "--accept-damaged", "cut.jpg", "no/such/out.png"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.errors.find("damaged"), std::string::npos) << "the folder is checked before the input is read";
    // At 20 x 20 against the 90 x 70 of cut.jpg the markers cannot fit. The mismatch shows only
    // once the input's size is known, so this failure comes after the damage has been reported.
    session.writeImage("small.png", sampleImage(20, 20));
    const Command watershed = run({"watershed", "--markers", "small.png", "--accept-damaged", "cut.jpg", "out.png"});
    EXPECT_EQ(watershed.status, 1);
    EXPECT_EQ(std::count(watershed.errors.begin(), watershed.errors.end(), '\n'), 2) << watershed.errors;
    EXPECT_EQ(watershed.errors.rfind("workbench-apply: cut.jpg is damaged: ", 0), 0u) << watershed.errors;
    // The leading newline proves that the message begins the second line, and the closing one that
    // nothing follows it there.
    EXPECT_NE(watershed.errors.find("\nworkbench-apply: cut.jpg: the markers image is not of the input's size\n"),
              std::string::npos)
        << watershed.errors;
}

// A warning about the metadata only (here an ICC profile libpng rejects):
// the pixels are whole, computed as any others, with one line marked as a
// note, alone or in a batch, and for an image parameter's file too.
TEST_F(ApplyCommand, AWarningAboutMetadataIsANoteAndTheInputIsComputed) {
    // Made by the same call as the picture inside profile.png, so if the two results match, the
    // rejected profile changed no pixel.
    ASSERT_TRUE(cv::imwrite(session.path("plain.png").string(), photoLikeImage({90, 70})));
    const Command noted = run({"threshold", "profile.png", "out.png"});
    EXPECT_EQ(noted.status, 0);
    EXPECT_EQ(noted.out, "");
    EXPECT_EQ(noted.errors.rfind("workbench-apply: note: profile.png: iCCP: ", 0), 0u) << noted.errors;
    EXPECT_EQ(std::count(noted.errors.begin(), noted.errors.end(), '\n'), 1) << noted.errors;
    // This run supplies the expected image, so the test stops here if it fails rather than
    // comparing with a missing file.
    ASSERT_EQ(run({"threshold", "plain.png", "plain-out.png"}).status, 0);
    EXPECT_TRUE(sameImage(session.readImage("out.png"), session.readImage("plain-out.png")));

    const Command batch = run({"threshold", "--out-dir", "results", "profile.png", "plain.png"});
    EXPECT_EQ(batch.status, 0);
    // The line is picked out first, so the check does not depend on the note being the first thing
    // the batch prints.
    EXPECT_EQ(lineWith(batch.errors, "note: ").rfind("workbench-apply: note: profile.png: iCCP: ", 0), 0u)
        << batch.errors;
    EXPECT_TRUE(session.exists("results/profile.png"));
    EXPECT_TRUE(session.exists("results/plain.png"));

    // Here the file with the bad profile is the markers image and the input is good, so the note
    // has to name the parameter as well as the file.
    const Command markers = run({"watershed", "--markers", "profile.png", "plain.png", "markers-out.png"});
    EXPECT_EQ(markers.status, 0);
    EXPECT_EQ(markers.errors.rfind("workbench-apply: --markers: note: profile.png: iCCP: ", 0), 0u) << markers.errors;
    EXPECT_TRUE(session.exists("markers-out.png"));
}

// Every tool on every format the library writes deeper than 8 bits, as the
// library wrote it: computed, never an abort; and replayed.
TEST(ApplyCommandFormats, EveryToolTakesEveryDeepFormat) {
    // A plain TEST has no fixture, so the folder holds only the deep files written next.
    Session session;
    // All files are written before any tool runs, and one that cannot be written ends the test,
    // because each later loop goes through the whole list.
    for (const DeepFile& file : deepFiles())
        ASSERT_TRUE(writeDeepFile(session.path(file.name).string(), file, {64, 48}));
    for (const ToolDescription* tool : toolDescriptions()) {
        for (const DeepFile& file : deepFiles()) {
            // Builds the command line piece by piece. For watershed and a file F it becomes:
            // watershed --markers F F out.png.
            std::vector<std::string> arguments = {tool->command.name};
            // The markers from a deep file too.
            for (const CommandParameter& parameter : tool->command.parameters) {
                if (parameter.kind == CommandParameter::Kind::image) {
                    // The input doubles as the markers image, so the two have the same size, which
                    // watershed demands.
                    arguments.insert(arguments.end(), {"--" + parameter.name, file.name});
                }
            }
            arguments.insert(arguments.end(), {file.name, "out.png"});
            const Command command = runCommand(session.folder(), arguments);
            EXPECT_EQ(command.status, 0) << tool->command.name << " " << file.name << ": " << command.errors;
            // Empty standard error rules out notes as well as problems: depth alone must not draw
            // a remark.
            EXPECT_EQ(command.errors, "") << tool->command.name << " " << file.name;
            // The size must be that of the input for each tool, 64 wide and 48 high.
            EXPECT_EQ(session.readImage("out.png").size(), cv::Size(64, 48)) << tool->command.name << " " << file.name;
            // Without this, a later command that wrote nothing would still find an out.png of the
            // right size and pass.
            fs::remove(session.path("out.png"));
        }
    }
    // A deep source and a step handed on through a deep file, made again by
    // the same rule: exactly the pixels of the chain.
    for (const DeepFile& file : deepFiles()) {
        SCOPED_TRACE(file.name);
        // The extension comes with its dot, so a source ending in .tiff gives step.tiff. The step
        // between the two tools is thus stored in the same format as the source.
        const std::string handedOn = "step" + fs::path(file.name).extension().string();
        // The chain is source, filter, step file, threshold, chain.png. Both commands must
        // succeed, or the replay below would have nothing to repeat.
        ASSERT_EQ(runCommand(session.folder(), {"filter", "--filter", "1", file.name, handedOn}).status, 0);
        ASSERT_EQ(runCommand(session.folder(), {"threshold", handedOn, "chain.png"}).status, 0);
        // The replay is told no tool, no settings and no source, only the result to repeat and
        // where to write it.
        const Command replay = runCommand(session.folder(), {"replay", "chain.png", "again.png"});
        EXPECT_EQ(replay.status, 0) << replay.errors;
        EXPECT_TRUE(sameImage(session.readImage("again.png"), session.readImage("chain.png")));
    }
}

// Different spellings are compared with each other rather than with fixed texts, so the wording of
// the help can change without touching this test.
TEST_F(ApplyCommand, NameEqualsValueHelpAnywhereAndTheVersion) {
    ASSERT_EQ(run({"threshold", "--blok=11", "--prah=4", "photo.png", "equals.png"}).status, 0);
    ASSERT_EQ(run({"threshold", "--blok", "11", "--prah", "4", "photo.png", "spaced.png"}).status, 0);
    // Equal bytes, not only equal pixels: the file must not show which way the values were
    // spelled.
    EXPECT_EQ(fileBytes(session.path("equals.png")), fileBytes(session.path("spaced.png")));
    // An image parameter's file and the batch's folder the same way.
    ASSERT_EQ(run({"watershed", "--markers=photo.png", "--out-dir=results", "hardlink.png"}).status, 0);
    EXPECT_TRUE(session.exists("results/hardlink.png"));
    // A file whose name starts with "--" after "--".
    session.writeImage("--odd.png", sampleImage(20, 20));
    EXPECT_EQ(run({"threshold", "--", "--odd.png", "odd-result.png"}).status, 0);
    EXPECT_TRUE(session.exists("odd-result.png"));

    // The reference for the rows below. Some of them hold an error, such as --blok 900 or
    // --unknown, and must still give this text with status 0: a request for help wins over a wrong
    // command line, wherever it stands.
    const std::string help = run({"threshold", "--help"}).out;
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"threshold", "photo.png", "-h"},
                                               {"threshold", "--blok", "900", "--help"},
                                               {"threshold", "--unknown", "-h", "photo.png"},
                                               {"-h", "threshold"},
                                               {"--help", "threshold"}}) {
        const Command command = run(arguments);
        EXPECT_EQ(command.status, 0);
        EXPECT_EQ(command.out, help) << ::testing::PrintToString(arguments);
        EXPECT_EQ(command.errors, "");
    }
    EXPECT_EQ(run({"-h"}).out, run({"--help"}).out);
    // The general help and a tool's help must differ, or the comparisons above would also pass if
    // the tool's name were ignored.
    EXPECT_NE(run({"-h"}).out, help);

    // The command line lacks INPUT and OUTPUT, which would be status 2 without --version.
    const Command version = run({"threshold", "--blok", "3", "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("workbench-apply ", 0), 0u);
    EXPECT_EQ(version.out, run({"--version"}).out);
}

TEST_F(ApplyCommand, OutputThatCannotBeWrittenOutIsStatusOneSaidOnStandardError) {
    // Made through the normal run first, because the last row prints the recipe of this very file.
    ASSERT_EQ(run({"threshold", "photo.png", "result.png"}).status, 0);
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"--version"}, {"threshold", "--help"}, {"recipe", "--help"}, {"recipe", "result.png"}}) {
        // The command is called directly from here on, not through runCommand, since the test has
        // to supply its own failing output stream.
        SCOPED_TRACE(::testing::PrintToString(arguments));
        std::istringstream in;
        std::ostream lost(nullptr);  // takes nothing, as a closed or full file
        std::ostringstream errors;
        Console out(in, lost, "");
        Console errorConsole(in, errors, "");
        const ImageFiles files(session.folder(), ImageFiles::Recall::none);
        EXPECT_EQ(runApplyCommand(arguments, toolDescriptions(), out, errorConsole, files), 1);
        // The expected reason comes from the same helper with EIO, so the test does not depend on
        // how the system words that error.
        EXPECT_EQ(errors.str(), "workbench-apply: cannot write to standard output: " + fileErrorText(EIO) + "\n");
    }
}

// The entry for anything else that takes a tool's arguments (a recipe's
// step): the values, the files named, and no file touched.
TEST(ToolArgumentsTest, AreParsedWithoutTouchingAFile) {
    // findTool gives null for a name it does not know, as the end of this test shows, so the
    // dereference rests on watershed being in the table.
    const ToolDescription& watershed = *findTool(toolDescriptions(), "watershed");
    // The folder nowhere does not exist and parsing succeeds all the same. Whether the file can be
    // read is found out later, by whoever loads it.
    const ToolArguments parsed = parseToolArguments(watershed, {"--markers", "nowhere/markers.png"});
    // The map is keyed by the parameter's name without its dashes.
    EXPECT_EQ(parsed.imageFiles, (std::map<std::string, std::string>{{"markers", "nowhere/markers.png"}}));
    EXPECT_TRUE(parsed.positional.empty());
    EXPECT_FALSE(parsed.help);

    const ToolDescription& edges = *findTool(toolDescriptions(), "edges");
    // Both spellings of an option in one call, a choice given by name, and one argument that
    // belongs to no option. The 2 for --okno is the top of the range that goes with canny-filtr,
    // 0..2.
    const ToolArguments canny = parseToolArguments(edges, {"--filtr=canny-filtr", "--okno", "2", "extra"});
    // A choice given by name is stored as its number, so canny-filtr reads back as 8, and the
    // identity table below can write --filtr 8 for the same operator.
    EXPECT_EQ(canny.values.whole("filtr"), 8);
    EXPECT_EQ(canny.values.whole("okno"), 2);
    EXPECT_EQ(canny.values.whole("prah-1"), 10);  // initial
    // What is no option is handed back in order, and it is left to the caller to decide what it
    // means.
    EXPECT_EQ(canny.positional, std::vector<std::string>{"extra"});
    // The command's own options are none of a tool's.
    EXPECT_THROW(parseToolArguments(edges, {"--out-dir", "results"}), CommandLineError);
    EXPECT_EQ(findTool(toolDescriptions(), "blur"), nullptr);
}

TEST_F(ApplyCommand, HelpListsTheToolsAndEachToolsParametersFromItsDescription) {
    const Command list = run({"--help"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.errors, "");
    for (const ToolDescription* tool : toolDescriptions()) {
        // The two spaces before and the one after tie the match to an entry of the list, so a name
        // that merely occurs inside a sentence or a longer word does not count.
        EXPECT_NE(list.out.find("  " + tool->command.name + " "), std::string::npos) << tool->command.name;
        const Command help = run({tool->command.name, "--help"});
        EXPECT_EQ(help.status, 0);
        for (const CommandParameter& parameter : tool->command.parameters) {
            EXPECT_NE(help.out.find("--" + parameter.name), std::string::npos) << parameter.name;
        }
        for (const std::string option : {"--out-dir DIR", "--format EXT", "--accept-damaged", "--version"}) {
            EXPECT_NE(help.out.find("  " + option + " "), std::string::npos) << option;
        }
        EXPECT_NE(help.out.find("Exit status:\n  0 when every result was written; 1 when"), std::string::npos);
    }
    // Taking the row of --blok first makes sure that the range and initial value found are its own
    // and not another parameter's.
    EXPECT_NE(lineWith(run({"threshold", "--help"}).out, "  --blok N ").find("0..199; initially 3; the side"),
              std::string::npos);
    EXPECT_NE(run({"edges", "--help"}).out.find("with --filtr canny-filtr: 0..2; initially 0;"), std::string::npos);
    // Nothing at all: how to use it, as a problem.
    const Command nothing = run({});
    // This answer starts with the usage text and not with the program's name and a colon, so it
    // cannot be a row for expectProblems.
    EXPECT_EQ(nothing.status, 2);
    EXPECT_EQ(nothing.errors.rfind("usage: workbench-apply TOOL", 0), 0u);
}

TEST_F(ApplyCommand, HelpIsWrappedToTheConsolesWidth) {
    // One common width, one narrower and one wider. The braces give the list the type std::size_t,
    // so that the comparisons below do not mix signed and unsigned numbers.
    for (const std::size_t columns : {std::size_t{80}, std::size_t{60}, std::size_t{132}}) {
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream errors;
        Console outConsole(in, out, "", true, columns);
        Console errorConsole(in, errors, "");
        const ImageFiles files(session.folder(), ImageFiles::Recall::none);
        std::vector<std::vector<std::string>> helps{{"--help"}};
        // The general help and every tool's own help are measured, since a long parameter
        // description is where wrapping is most likely to go wrong.
        for (const ToolDescription* tool : toolDescriptions()) helps.push_back({tool->command.name, "--help"});
        // The widest line over all the helps at this width. With 80 columns it must reach at least
        // 72, so a help that always wrapped at 50 would keep within the limit and still fail.
        std::size_t widest = 0;
        for (const auto& arguments : helps) {
            // Empties the stream behind outConsole, so that each help is measured on its own.
            out.str("");
            ASSERT_EQ(runApplyCommand(arguments, toolDescriptions(), outConsole, errorConsole, files), 0);
            std::istringstream lines(out.str());
            for (std::string line; std::getline(lines, line);) {
                // size counts bytes, which equals columns as long as the help holds only ASCII.
                EXPECT_LE(line.size(), columns) << line;
                widest = std::max(widest, line.size());
            }
        }
        // The lines fill the width, not some narrower one.
        EXPECT_GE(widest, columns - 8) << columns;
    }
}

TEST_F(ApplyCommand, ValuesGoThroughTheTrackbarsRules) {
    // An even block size moves up to the next odd one, because adaptiveThreshold accepts only odd
    // sizes: 10 becomes 11, so this run and the one with 11 must give the same image.
    ASSERT_EQ(run({"threshold", "--blok", "10", "photo.png", "even.png"}).status, 0);
    ASSERT_EQ(run({"threshold", "--blok", "11", "photo.png", "odd.png"}).status, 0);
    ASSERT_EQ(run({"filter", "--filter", "4", "--uroven", "0", "photo.png", "none.png"}).status, 0);
    const cv::Mat grey = cv::imread(session.path("photo.png").string(), cv::IMREAD_GRAYSCALE);
    cv::Mat expected;
    // The reference is computed by OpenCV directly. Apart from the block size of 11, it spells out
    // what the command uses when nothing else is given: the mean method, the plain binary type and
    // an offset of 0.
    cv::adaptiveThreshold(grey, expected, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 11, 0);
    EXPECT_TRUE(sameImage(cv::imread(session.path("even.png").string(), cv::IMREAD_GRAYSCALE), expected));
    EXPECT_TRUE(sameImage(cv::imread(session.path("odd.png").string(), cv::IMREAD_GRAYSCALE), expected));
    // Erosion with no iterations is the image itself.
    EXPECT_TRUE(sameImage(cv::imread(session.path("none.png").string()), session.readImage("photo.png")));
}

TEST_F(ApplyCommand, OutDirIsCreatedDoesEveryInputAndReportsTheBadOnes) {
    session.writeImage("second.png", sampleImage(40, 50));
    // Six bytes, only the signature of a GIF. The expected complaint is about the format that
    // cannot be written, not about the content.
    std::ofstream(session.path("anim.gif")) << "GIF89a";
    // Good and bad inputs alternate, so a batch that stopped at the first problem would never
    // reach second.png.
    const Command batch = run({"pyramid", "--level", "3", "--out-dir", "results", "photo.png", "notes.png",
                               "second.png", "missing.png", "cut.jpg", "anim.gif"});
    // One bad input is enough for status 1, even though the good ones are written.
    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(batch.out, "");
    // No terminal: the problems alone, a line each.
    EXPECT_EQ(batch.errors.find('\r'), std::string::npos);
    for (const std::string line :
         {"cannot read notes.png: not an image", "cannot read missing.png: no such file\n",
          "cut.jpg is damaged: ", "anim.gif: its format cannot be written; --format names one that can ("}) {
        EXPECT_NE(batch.errors.find("workbench-apply: " + line), std::string::npos) << line << "\n" << batch.errors;
    }
    // Four of the six inputs are bad, and each gets exactly one line.
    EXPECT_EQ(std::count(batch.errors.begin(), batch.errors.end(), '\n'), 4) << batch.errors;
    for (const std::string name : {"photo.png", "second.png"}) {
        // The same input run alone gives the expected image, so the result in a batch must not
        // depend on the files that came before it.
        ASSERT_EQ(run({"pyramid", "--level", "3", name, "single-" + name}).status, 0);
        EXPECT_TRUE(sameImage(cv::imread(session.path("results/" + name).string()),
                              cv::imread(session.path("single-" + name).string())))
            << name;
    }
    // The bad inputs must leave nothing under their names, not even an empty or partial file.
    for (const std::string name : {"notes.png", "missing.png", "cut.jpg", "anim.gif"}) {
        EXPECT_FALSE(session.exists("results/" + name)) << name;
    }
    // Into a folder that is there already, every result good: status 0.
    EXPECT_EQ(run({"pyramid", "--out-dir", "results", "photo.png", "second.png"}).status, 0);
}

TEST_F(ApplyCommand, FormatPicksTheResultsFormatWhateverTheInputs) {
    session.writeImage("photo.jpg", sampleImage(90, 70));
    std::ofstream(session.path("anim.gif")) << "GIF89a";
    // The result's name is the input's with the extension replaced, so photo.jpg becomes
    // results/photo.png.
    const Command batch = run({"threshold", "--format", "png", "--out-dir", "results", "photo.jpg", "anim.gif"});
    // The GIF is not written now, but it is no image OpenCV reads either.
    EXPECT_EQ(batch.status, 1);
    EXPECT_NE(batch.errors.find("cannot read anim.gif: not an image"), std::string::npos) << batch.errors;
    ASSERT_EQ(run({"threshold", "photo.jpg", "single.png"}).status, 0);
    // Compared byte by byte: the batch with --format and a single run to a .png name must write
    // the same file, not just the same pixels.
    EXPECT_EQ(fileBytes(session.path("results/photo.png")), fileBytes(session.path("single.png")));
    EXPECT_FALSE(session.exists("results/photo.jpg"));
    // With the dot, and any other format written.
    EXPECT_EQ(run({"threshold", "--format=.bmp", "--out-dir", "results", "photo.jpg"}).status, 0);
    // BMP and PNG both store these pixels without loss, so the decoded images can be compared
    // although the files differ.
    EXPECT_TRUE(sameImage(cv::imread(session.path("results/photo.bmp").string()),
                          cv::imread(session.path("single.png").string())));
}

TEST_F(ApplyCommand, OutDirOnATerminalShowsOneLineOfProgressAndClearsIt) {
    session.writeImage("second.png", sampleImage(40, 50));
    // The last argument makes standard error count as a terminal, which is what turns the progress
    // line on.
    const Command batch = runCommand(
        session.folder(), {"threshold", "--out-dir", "results", "photo.png", "notes.png", "second.png"}, true);
    EXPECT_EQ(batch.status, 1);
    // Rewritten in place after each image; a problem on a line of its own.
    EXPECT_NE(batch.errors.find("\rworkbench-apply: 3 of 3 done\033[K"), std::string::npos) << batch.errors;
    // The carriage return goes back to the start of the line and the escape sequence erases to its
    // end. Without that pair the message would be printed over the remains of the progress text.
    // The unreadable notes.png still counts as done, so the progress reaches 3 of 3.
    EXPECT_NE(batch.errors.find("\r\033[Kworkbench-apply: cannot read notes.png: not an image"), std::string::npos)
        << batch.errors;
    // The last thing written erases the progress line, so whatever the terminal shows next starts
    // on an empty one.
    EXPECT_TRUE(batch.errors.ends_with("\r\033[K")) << batch.errors;
}

// The interactive tool and the command with the same settings: what the
// tool's result window shows (before any JPEG encoding) is what the
// command's PNG holds.
struct Identity {
    // Names the row in the failure message.
    std::string what;
    // The key that opens the tool from the main menu.
    char key;
    std::function<void(Session&)> steps;  // inside the tool, after its key
    // Title of the window whose image is compared. It is often not the window that holds the
    // trackbars.
    std::string resultWindow;
    std::vector<std::string> arguments;  // before INPUT OUTPUT
};

// Both strokes lie inside the 96 x 72 image and well apart, so they form two separate marks. The
// identity test draws them with the mouse in the window and with cv::line in markers.png, so the
// two stay in step only through these constants.
const std::vector<cv::Point> firstStroke{{10, 10}, {30, 14}, {32, 30}};
const std::vector<cv::Point> secondStroke{{70, 50}, {60, 62}};
// Goes into OpenCV's random generator on the interactive side and into --seed on the other, there
// as the decimal 1592614637. With different values the clusters could start differently and the
// images would not match.
constexpr std::uint64_t clusteringSeed = 0x5eed5eedull;

// Each row states the same settings twice, as window actions and as command-line options. A
// changed number has to be changed in both, or the comparison is between two different
// computations.
std::vector<Identity> identities() {
    const auto moves = [](std::string window, std::vector<std::pair<std::string, int>> trackbars) {
        // Captures copies, because the step runs long after moves has returned and its parameters
        // are gone.
        return [window, trackbars](Session& session) {
            for (const auto& [name, position] : trackbars) session.windows.move(window, name, position);
        };
    };
    return {
        {"adaptive threshold",
         't',
         moves("Prahovani", {{"Prah", 5}, {"Metoda", 1}, {"Typ", 1}, {"Blok", 10}}),
         "Vysledek prahovani",
         {"threshold", "--prah", "5", "--metoda", "1", "--typ", "1", "--blok", "10"}},
        {"Otsu",
         't',
         [](Session& session) { session.windows.press('o'); },
         "Vysledek prahovani",
         {"threshold", "--otsu"}},
        {"Gaussian",
         'f',
         moves("Filtr", {{"FILTER", 1}, {"Uroven", 10}}),
         "Filters Window",
         {"filter", "--filter", "1", "--uroven", "10"}},
        {"erosion",
         'f',
         moves("Filtr", {{"FILTER", 4}, {"Uroven", 6}}),
         "Filters Window",
         {"filter", "--filter", "4", "--uroven", "6"}},
        {"second derivative", 'h', moves("Detekce Hran", {{"Filtr", 2}}), "Filtr", {"edges", "--filtr", "2"}},
        {"Prewitt, 32-bit",
         'h',
         moves("Detekce Hran", {{"Filtr", 5}}),
         "Filtr",
         {"edges", "--filtr", "prewitove-filtr"}},
        {"Laplacian ABS",
         'h',
         moves("Detekce Hran", {{"Filtr", 7}, {"Okno", 8}}),
         "Filtr",
         {"edges", "--filtr", "laplacian-abs", "--okno", "8"}},
        {"Canny",
         'h',
         moves("Detekce Hran", {{"Filtr", 8}, {"Prah 1", 100}, {"Prah 2", 250}, {"Okno", 1}}),
         "Filtr",
         {"edges", "--filtr", "8", "--prah-1", "100", "--prah-2", "250", "--okno", "1"}},
        {"pyramid",
         'p',
         moves("Image", {{"Prah 1", 100}, {"Prah 2", 20}, {"Level", 3}}),
         "Pyramidova segmentace",
         {"pyramid", "--prah-1", "100", "--prah-2", "20", "--level", "3"}},
        {"watershed",
         'w',
         [](Session& session) {
             // The strokes only place the marks; Enter then starts the computation, and the result
             // window is looked at after that.
             session.windows.stroke("Image", firstStroke).stroke("Image", secondStroke).press(key::enter);
         },
         "Watershed",
         {"watershed", "--markers", "markers.png"}},
        {"mean-shift",
         'm',
         [](Session& session) { session.type("12 25 1"); },
         "Mean-shift",
         {"meanshift", "--ro", "12", "--rb", "25", "--uroven", "1"}},
        {"k-means",
         'k',
         [](Session& session) {
             // The generator's state is set in a scripted step directly before the move that sets
             // the cluster count, not when the table is built, since anything drawing random
             // numbers in between would shift the sequence.
             session.windows.then([] { cv::theRNG().state = clusteringSeed; }).move("Image", "Clusteru", 5);
         },
         "K-mean",
         {"kmeans", "--clusteru", "5", "--seed", std::to_string(clusteringSeed)}},
    };
}

// Each row runs twice in one folder: first the tool in its windows, keeping the image it shows,
// then the command on the same photo. The key presses, typing and callbacks are only queued at
// first; nothing happens until run plays them, in the order they were queued.
TEST(ApplyCommandIdentity, EveryToolWritesWhatItsWindowShowsWithTheSameSettings) {
    for (const Identity& identity : identities()) {
        SCOPED_TRACE(identity.what);
        Session session;
        // The default image under another name, without loss: both read the same pixels.
        session.writeImage("photo.png", sampleImage(96, 72));
        // Loads photo.png through the menu before the tool is opened, so the typed file name must
        // be queued ahead of anything the tool itself asks for.
        session.windows.press('l');
        session.type("photo.png");
        // zeros takes rows before columns, so 72, 96 matches the photo, which is 96 wide and 72
        // high.
        cv::Mat markers = cv::Mat::zeros(72, 96, CV_8UC1);
        for (const auto& stroke : {firstStroke, secondStroke}) {
            // A line from a point to itself paints a dot, so even a stroke of one point would
            // leave a mark. The loop then joins each point to the one before it, which gives two
            // segments for the first stroke and one for the second.
            cv::line(markers, stroke.front(), stroke.front(), cv::Scalar(255), 4, cv::LINE_8);
            for (std::size_t i = 1; i < stroke.size(); ++i) {
                cv::line(markers, stroke[i - 1], stroke[i], cv::Scalar(255), 4, cv::LINE_8);
            }
        }
        session.writeImage("markers.png", markers);

        cv::Mat shown;
        session.windows.press(identity.key);
        identity.steps(session);
        // Queued after the tool's steps, so it sees the finished result. The clone keeps the
        // pixels after the window's own image is gone, and shown is captured by reference and so
        // must outlive run.
        session.windows.then([&] { shown = session.windows.shown(identity.resultWindow).clone(); });
        session.run();
        // Stops if the window showed nothing. The final comparison relies on this image not being
        // empty.
        ASSERT_FALSE(shown.empty());

        std::vector<std::string> arguments = identity.arguments;
        arguments.insert(arguments.end(), {"photo.png", "result.png"});
        const Command command = runCommand(session.folder(), arguments);
        ASSERT_EQ(command.status, 0) << command.errors;
        // Read unchanged, so a grey result stays at one channel. The default would expand it to
        // three and hide a difference in channels.
        const cv::Mat written = cv::imread(session.path("result.png").string(), cv::IMREAD_UNCHANGED);
        // If the channel counts differ, an empty image is passed instead, which cannot match the
        // shown one, so the test reports a difference rather than comparing unlike layouts.
        EXPECT_TRUE(sameImage(written.channels() == shown.channels() ? written : cv::Mat(), shown));
    }
}

}  // namespace
}  // namespace wb::test
