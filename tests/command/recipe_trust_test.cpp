// Recipes to trust: verify tells a recipe that makes the file's own pixels
// from one that does not; the printed script of any chain, made in the
// windows or by the command, makes exactly the replay's image in a fresh
// folder; a recipe, however crafted, acts on nothing but the files it names
// as its outputs, and its names and values reach no terminal raw.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "command/tool_arguments.h"
#include "platform/image_metadata.h"
#include "shell/recipe.h"
#include "tests/support/apply_run.h"
#include "tests/support/expect.h"
#include "tests/support/photo_like.h"
#include "tests/support/programs.h"
#include "tests/support/session.h"

namespace wb::test {
namespace {

namespace fs = std::filesystem;

cv::Mat asWritten(const fs::path& path) { return cv::imread(path.string(), cv::IMREAD_UNCHANGED); }

// A printed script, run by sh in the folder with this build's program.
ShellRun runScript(const fs::path& folder, const std::string& script) {
    std::ofstream(folder / "make.sh") << script;
    return runShell("cd '" + folder.string() + "' && PATH='" + WORKBENCH_APPLY_FOLDER + "':\"$PATH\" sh make.sh 2>&1");
}

std::optional<Recipe> recipeIn(const fs::path& file) {
    const std::optional<std::string> text = ImageFiles().recipeText(file.string());
    if (!text) return std::nullopt;
    std::string problem;
    return decodeRecipe(*text, problem);
}

// No byte that acts on a terminal: printable ASCII, each line ended.
bool printable(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || (c >= 0x20 && c <= 0x7E); });
}

// Every trackbar of the visit's windows away from where it starts, then 's'.
std::optional<int> everyTrackbarMovedAndSaved(ScriptedWindows& windows) {
    for (const std::string& window : windows.openWindows()) {
        for (const std::string& trackbar : windows.trackbarNames(window))
            windows.userMovesTrackbar(window, trackbar, 3);
    }
    return 's';
}

// A file a window chain made: verify holds, and the printed script run in a
// fresh folder that holds only the source makes exactly the replay's pixels,
// which verify holds for too; the script reads an input as option says.
void expectTrustworthy(const Session& session, const std::string& file, std::size_t steps, const std::string& option) {
    SCOPED_TRACE(file);
    const std::optional<Recipe> recipe = recipeIn(session.path(file));
    ASSERT_TRUE(recipe);
    EXPECT_EQ(recipe->steps.size(), steps);
    const CommandRun verified = runApplyIn(session.folder(), {"verify", file});
    ASSERT_EQ(verified.status, 0) << verified.errors;
    EXPECT_EQ(verified.out, file + ": its recipe makes exactly these pixels, in " + std::to_string(steps) +
                                (steps == 1 ? " step" : " steps") + " from fruit.jpg\n");
    const CommandRun replay = runApplyIn(session.folder(), {"replay", file, "again.png"});
    ASSERT_EQ(replay.status, 0) << replay.errors;
    const CommandRun printed = runApplyIn(session.folder(), {"recipe", file});
    ASSERT_EQ(printed.status, 0) << printed.errors;
    EXPECT_NE(printed.out.find(" " + option + " "), std::string::npos) << printed.out;

    const Session fresh;
    fs::copy_file(session.path("fruit.jpg"), fresh.path("fruit.jpg"));
    const ShellRun script = runScript(fresh.folder(), printed.out);
    ASSERT_EQ(script.status, 0) << printed.out << script.output;
    const std::string made = fs::path(file).stem().string() + "-replayed.png";
    EXPECT_TRUE(sameImage(asWritten(fresh.path(made)), asWritten(session.path("again.png")))) << printed.out;
    const CommandRun again = runApplyIn(fresh.folder(), {"verify", made});
    EXPECT_EQ(again.status, 0) << again.errors;
}

// For every tool that saves: a colour tool's result handed on with 'i' to
// it, kept by the menu's 's' and loaded with 'l' in a later run, then a grey
// tool, the tool again and a grey tool after it, each handed on with 'i';
// and the source kept as loaded, loaded again and the tool on it.
TEST(WindowChains, EveryToolsChainsVerifyAndTheirScriptsMakeTheReplaysPixels) {
    for (const ToolDescription* tool : toolDescriptions()) {
        if (tool->command.name == "watershed") continue;  // it saves nothing
        SCOPED_TRACE(tool->command.name);
        const bool asksValues = tool->command.name == "meanshift";
        Session earlier;
        Session later;
        const cv::Mat photo = photoLikeImage({120, 90});
        earlier.writeImage("fruit.jpg", photo);
        fs::copy_file(earlier.path("fruit.jpg"), later.path("fruit.jpg"));
        if (asksValues) earlier.type("3 20 1");
        earlier.windows.press('s').then(
            [&] { fs::copy_file(earlier.path("vysledek.jpg"), later.path("as-loaded.jpg")); });
        earlier.windows.press('f').move("Filtr", "FILTER", 1).move("Filtr", "Uroven", 5).press('s').escape();
        earlier.windows.press('i').press(tool->key).step([&] { return everyTrackbarMovedAndSaved(earlier.windows); });
        earlier.windows.escape().press('i').press('s').escape();
        earlier.run();
        fs::copy_file(earlier.path("vysledek.jpg"), later.path("kept.jpg"));

        later.type("kept.jpg");
        if (asksValues) later.type("2 15 0");
        later.type("as-loaded.jpg");
        if (asksValues) later.type("3 20 1");
        later.windows.press('l').press('t').move("Prahovani", "Blok", 15).press('s').escape().press('i');
        later.windows.press(tool->key).step([&] { return everyTrackbarMovedAndSaved(later.windows); });
        later.windows.escape().press('i').press('h').move("Detekce Hran", "Filtr", 2).press('s').escape();
        later.windows.press('i').press('s').then(
            [&] { fs::copy_file(later.path("vysledek.jpg"), later.path("chain.jpg")); });
        later.windows.press('l').press(tool->key).step([&] { return everyTrackbarMovedAndSaved(later.windows); });
        later.windows.escape().press('i').press('s').escape();
        later.run();

        EXPECT_EQ(runApplyIn(later.folder(), {"verify", "as-loaded.jpg"}).status, 0) << "the source as loaded";
        expectTrustworthy(later, "chain.jpg", 5, "--handed-on");
        expectTrustworthy(later, "vysledek.jpg", 1, "--through=jpg");
        const std::optional<Recipe> first = recipeIn(later.path("vysledek.jpg"));
        ASSERT_TRUE(first);
        EXPECT_EQ(first->steps[0].input, RecipeStep::Input::decoded) << "read from the kept file";
    }
}

class Recipes : public ::testing::Test {
protected:
    void SetUp() override {
        session.writeImage("photo.jpg", photoLikeImage({160, 120}));
        expectDone({"threshold", "--blok", "15", "photo.jpg", "made.png"});
        result = asWritten(session.path("made.png"));
        good = *recipeIn(session.path("made.png"));
    }

    CommandRun run(const std::vector<std::string>& arguments) const { return runApplyIn(session.folder(), arguments); }
    void expectDone(const std::vector<std::string>& arguments) const {
        const CommandRun done = run(arguments);
        ASSERT_EQ(done.status, 0) << done.errors;
    }
    // The pixels with the recipe, as a file carries it.
    void carrying(const std::string& name, const cv::Mat& pixels, const Recipe& recipe) const {
        ASSERT_EQ(files.write(name, pixels, encodeRecipe(recipe)), std::nullopt);
    }
    // Every file in the session's folder and below, with its size and time;
    // a folder by its name only (its time changes with what it holds).
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> found;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(session.folder())) {
            struct stat status {};
            ::lstat(entry.path().c_str(), &status);
            const std::string state = std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) +
                                      "." + std::to_string(status.st_mtim.tv_nsec);
            found[fs::relative(entry.path(), session.folder()).string()] = S_ISDIR(status.st_mode) ? "folder" : state;
        }
        return found;
    }

    Session session;
    const ImageFiles files{session.folder(), ImageFiles::Recall::none};
    cv::Mat result;  // a threshold of photo.jpg, made.png
    Recipe good;     // its recipe
};

// A recipe with a correct checksum on pixels it does not make (moved from
// another file, or written by hand): verify says how much they differ, and
// replay refuses to make what the file does not hold.
TEST_F(Recipes, ARecipeMovedOntoOtherPixelsFailsVerifyAndReplay) {
    cv::Mat changed = result.clone();
    changed(cv::Rect(10, 10, 4, 5)).setTo(cv::Scalar::all(127));
    carrying("moved.png", changed, good);
    carrying("small.png", cv::Mat(64, 96, CV_8UC1, cv::Scalar(7)), good);
    carrying("colour.jpg", photoLikeImage({160, 120}, 3), good);
    const struct {
        const char* file;
        const char* differs;
    } cases[] = {
        {"moved.png", "its recipe does not make these pixels: "},
        {"small.png", "its recipe does not make these pixels: it makes 160 x 120 pixels, the file holds 96 x 64"},
        {"colour.jpg", "its recipe does not make these pixels: "},
    };
    for (const auto& c : cases) {
        const CommandRun verify = run({"verify", c.file});
        EXPECT_EQ(verify.status, 1) << c.file;
        EXPECT_EQ(verify.out, "");
        EXPECT_EQ(verify.errors.rfind(std::string("workbench-apply: ") + c.file + ": " + c.differs, 0), 0u)
            << verify.errors;
        EXPECT_EQ(countOf(verify.errors, "\n"), 1) << verify.errors;
        const CommandRun replay = run({"replay", c.file, "out.png"});
        EXPECT_EQ(replay.status, 1) << c.file;
        EXPECT_EQ(replay.errors.rfind(std::string("workbench-apply: cannot replay ") + c.file + ": " + c.differs, 0),
                  0u)
            << replay.errors;
        EXPECT_FALSE(session.exists("out.png")) << c.file;
    }
    // A file cut off keeps its recipe but not its pixels: nothing to compare.
    expectDone({"threshold", "--blok", "15", "photo.jpg", "made.jpg"});
    std::ifstream whole(session.path("made.jpg"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(whole), {}};
    writeBytes(session.path("cut.jpg").string(), {bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)});
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"verify", "cut.jpg"}, {"replay", "cut.jpg", "out.png"}}) {
        const CommandRun refused = run(command);
        EXPECT_EQ(refused.status, 1) << command[0];
        EXPECT_NE(refused.errors.find("cut.jpg: it is damaged ("), std::string::npos) << refused.errors;
        EXPECT_FALSE(session.exists("out.png"));
    }
    const CommandRun moved = run({"verify", "moved.png"});
    EXPECT_NE(moved.errors.find(": 20 of 19200 values differ\n"), std::string::npos) << moved.errors;
    const CommandRun own = run({"verify", "made.png"});
    EXPECT_EQ(own.status, 0) << own.errors;
    EXPECT_EQ(own.out, "made.png: its recipe makes exactly these pixels, in 1 step from photo.jpg\n");
}

// What replay refuses, recipe refuses before it prints a line, and verify
// too: nothing of such a step is run, nothing of it is made.
TEST_F(Recipes, StepsThatReplayRefusesAreNeitherPrintedNorRun) {
    const struct {
        const char* argument;
        const char* why;
    } cases[] = {
        {"--out-dir=elsewhere", "step 1 (threshold): unknown parameter --out-dir"},
        {"--accept-damaged", "step 1 (threshold): unknown parameter --accept-damaged"},
        {"--format=png", "step 1 (threshold): unknown parameter --format"},
        {"--handed-on", "step 1 (threshold): unknown parameter --handed-on"},
        {"--blok=100001", "step 1 (threshold): --blok"},
        {"--otsu=maybe", "step 1 (threshold): --otsu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        Recipe crafted = good;
        crafted.steps[0].arguments.push_back(c.argument);
        carrying("crafted.png", result, crafted);
        const auto before = snapshot();
        const CommandRun printed = run({"recipe", "crafted.png"});
        EXPECT_EQ(printed.status, 1);
        EXPECT_EQ(printed.out, "");
        EXPECT_EQ(printed.errors.rfind("workbench-apply: no script for crafted.png: " + std::string(c.why), 0), 0u)
            << printed.errors;
        EXPECT_EQ(countOf(printed.errors, "\n"), 1);
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"replay", "crafted.png", "out.png"}, {"verify", "crafted.png"}}) {
            const CommandRun refused = run(command);
            EXPECT_EQ(refused.status, 1) << command[0];
            EXPECT_NE(refused.errors.find(c.why), std::string::npos) << refused.errors;
        }
        EXPECT_EQ(snapshot(), before) << "nothing written";
    }
    Recipe unknown = good;
    unknown.steps[0].tool = "sharpen";
    carrying("unknown.png", result, unknown);
    EXPECT_NE(run({"recipe", "unknown.png"}).errors.find("step 1 names the tool 'sharpen'"), std::string::npos);
    Recipe format = good;
    format.steps[0].input = RecipeStep::Input::decoded;
    format.steps[0].inputFormat = ".gif";
    carrying("format.png", result, format);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"recipe", "format.png"}, {"replay", "format.png", "out.png"}}) {
        const CommandRun refused = run(command);
        EXPECT_EQ(refused.status, 1) << command[0];
        EXPECT_NE(refused.errors.find("step 1 (threshold): its input went through a .gif file, a format this "
                                      "version does not write"),
                  std::string::npos)
            << refused.errors;
    }
}

// A step that cannot be made: the script makes the steps before it, says
// which one cannot be made and why, and ends with status 1 before it.
TEST_F(Recipes, TheScriptStopsBeforeTheStepThatCannotBeMade) {
    expectDone({"filter", "--filter", "2", "made.png", "two.png"});
    Recipe recipe = *recipeIn(session.path("two.png"));
    recipe.steps.push_back({"kmeans", {}, RecipeStep::Input::exact, "", {}});
    recipe.unreplayable = "the kernel size was moved after the level";
    recipe.unreplayableFrom = 2;
    carrying("three.png", result, recipe);
    const CommandRun printed = run({"recipe", "three.png"});
    ASSERT_EQ(printed.status, 0) << printed.errors;
    EXPECT_EQ(countOf(printed.out, "\nworkbench-apply "), 2) << printed.out;
    EXPECT_NE(printed.out.find("printf '%s\\n' 'workbench-apply: step 3 of 3 cannot be made again: the kernel size "
                               "was moved after the level' >&2\nexit 1\n#   workbench-apply kmeans -- ... ...\n"),
              std::string::npos)
        << printed.out;
    const Session fresh;
    fs::copy_file(session.path("photo.jpg"), fresh.path("photo.jpg"));
    const ShellRun script = runScript(fresh.folder(), printed.out);
    EXPECT_EQ(script.status, 1);
    EXPECT_EQ(script.output,
              "workbench-apply: step 3 of 3 cannot be made again: the kernel size was moved after the "
              "level\n");
    EXPECT_TRUE(fs::exists(fresh.path("three-step2.png")));
    EXPECT_FALSE(fs::exists(fresh.path("three-step3.png")));
    EXPECT_FALSE(fs::exists(fresh.path("three-replayed.png")));
}

// The script's files never take the name of a file it reads or of FILE,
// nor of each other: a source that has a step's name stays as it was.
TEST_F(Recipes, TheScriptsFilesTakeNoNameOfAFileItReads) {
    fs::copy_file(session.path("photo.jpg"), session.path("c-step1.png"));
    cv::Mat markers(120, 160, CV_8UC3, cv::Scalar::all(0));
    cv::rectangle(markers, {10, 10, 20, 15}, cv::Scalar(0, 0, 255), cv::FILLED);
    cv::rectangle(markers, {120, 80, 25, 20}, cv::Scalar(255, 255, 255), cv::FILLED);
    session.writeImage("c-step2.png", markers);
    expectDone({"filter", "--filter", "1", "c-step1.png", "one.png"});
    expectDone({"watershed", "--markers", "c-step2.png", "one.png", "two.png"});
    expectDone({"threshold", "--blok", "9", "two.png", "c.png"});
    const CommandRun printed = run({"recipe", "c.png"});
    ASSERT_EQ(printed.status, 0) << printed.errors;
    EXPECT_NE(printed.out.find(" -- c-step1.png c-step1-2.png\n"), std::string::npos) << printed.out;
    EXPECT_NE(printed.out.find(" -- c-step1-2.png c-step2-2.png\n"), std::string::npos) << printed.out;
    const std::string source = *files.sha256("c-step1.png");
    const std::string markersBytes = *files.sha256("c-step2.png");
    const ShellRun script = runScript(session.folder(), printed.out);
    ASSERT_EQ(script.status, 0) << printed.out << script.output;
    EXPECT_EQ(files.sha256("c-step1.png"), source);
    EXPECT_EQ(files.sha256("c-step2.png"), markersBytes);
    ASSERT_EQ(run({"replay", "c.png", "again.png"}).status, 0);
    EXPECT_TRUE(sameImage(asWritten(session.path("c-replayed.png")), asWritten(session.path("again.png"))));
}

// Names and values of a recipe reach the terminal escaped, as the recipe
// text writes them, in lines cut to a sane length.
TEST_F(Recipes, MessagesShowARecipesBytesEscapedInOneLineOfASaneLength) {
    Recipe control = good;
    control.steps[0].tool = "\x1b]0;pwned\x07\x1b[2J\nrm";
    carrying("control.png", result, control);
    Recipe huge = good;
    huge.source = std::string(3'000'000, 'x') + "\x1b";
    carrying("huge.png", result, huge);
    Recipe reason = good;
    reason.unreplayable = "moved\x1b[2J\x07 after\nall";
    carrying("reason.png", result, reason);
    for (const std::string file : {"control.png", "huge.png", "reason.png"}) {
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"replay", file, "out.png"}, {"verify", file}, {"recipe", file}}) {
            SCOPED_TRACE(command[0] + " " + file);
            const CommandRun told = run(command);
            EXPECT_TRUE(printable(told.errors)) << told.errors;
            EXPECT_TRUE(printable(told.out)) << told.out;
            if (told.status == 0) continue;
            EXPECT_EQ(told.status, 1);
            EXPECT_EQ(countOf(told.errors, "\n"), 1);
            EXPECT_LT(told.errors.size(), 1100u);
        }
    }
    EXPECT_NE(run({"verify", "control.png"}).errors.find("names the tool '\\x1b]0;pwned\\x07\\x1b[2J\\nrm'"),
              std::string::npos);
    EXPECT_NE(run({"replay", "huge.png", "out.png"}).errors.find("xxx... (cut off)\n"), std::string::npos);
    const CommandRun printed = run({"recipe", "reason.png"});
    const ShellRun script = runScript(session.folder(), printed.out);
    EXPECT_EQ(script.status, 1);
    EXPECT_EQ(script.output, "workbench-apply: the image cannot be made again: moved\\x1b[2J\\x07 after\\nall\n");
}

// A source or markers file of another size than recorded is refused at
// once: a huge file in its place is not read through (reading its 64 GiB
// would take the test past its time limit).
TEST_F(Recipes, AFileOfAnotherSizeIsRefusedBeforeItIsRead) {
    ASSERT_TRUE(good.sourceSize);
    EXPECT_EQ(*good.sourceSize, fs::file_size(session.path("photo.jpg")));
    fs::rename(session.path("photo.jpg"), session.path("photo-kept.jpg"));
    { std::ofstream(session.path("photo.jpg")) << "x"; }
    constexpr std::uintmax_t huge = std::uintmax_t{64} << 30;
    fs::resize_file(session.path("photo.jpg"), huge);  // sparse: nothing stored
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"replay", "made.png", "out.png"}, {"verify", "made.png"}}) {
        const CommandRun refused = run(command);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.errors.find("the source file photo.jpg is not the one the image was made from: it holds " +
                                      std::to_string(huge) + " bytes, not " + std::to_string(*good.sourceSize) + "\n"),
                  std::string::npos)
            << refused.errors;
    }
    fs::rename(session.path("photo-kept.jpg"), session.path("photo.jpg"));
    EXPECT_EQ(run({"verify", "made.png"}).status, 0);

    // A recipe of the version before, without sizes, still reads and holds.
    Recipe unsized = good;
    unsized.sourceSize.reset();
    std::string text = encodeRecipe(unsized);
    text.replace(0, 18, "workbench-recipe 1");
    text.erase(text.rfind("checksum "));
    text += "checksum " + sha256Hex(text) + "\n";
    std::vector<uchar> png;
    cv::imencode(".png", result, png);
    writeBytes(session.path("old.png").string(), withEmbeddedText(png, "workbench-recipe", text));
    EXPECT_EQ(run({"verify", "old.png"}).status, 0);
    EXPECT_EQ(run({"replay", "old.png", "old-again.png"}).status, 0);
    EXPECT_EQ(run({"recipe", "old.png"}).status, 0);
}

// How the command reads INPUT for the script, and what its result's recipe
// then says: exactly what the replay does, or that it cannot be made again.
TEST_F(Recipes, ReadingAsHandedOnOrThroughAFormatIsRecordedAsTheReplayReadsIt) {
    expectDone({"filter", "--filter", "1", "--uroven", "3", "photo.jpg", "colour.png"});
    expectDone({"filter", "--filter", "1", "--uroven", "3", "photo.jpg", "colour.jpg"});
    const struct {
        std::vector<std::string> arguments;
        const char* unreplayable;  // empty when it replays
    } cases[] = {
        {{"threshold", "--handed-on", "colour.png", "a.png"}, ""},
        {{"filter", "--handed-on", "colour.png", "b.png"}, ""},
        {{"edges", "--through", "jpg", "photo.jpg", "c.png"}, ""},
        {{"edges", "--through", ".png", "photo.jpg", "d.png"}, ""},
        {{"threshold", "--handed-on", "colour.jpg", "e.png"}, "--handed-on made grey the .jpg decoding of colour.jpg"},
        {{"threshold", "--handed-on", "photo.jpg", "f.png"}, "--handed-on made grey the source photo.jpg itself"},
        {{"edges", "--through", "jpg", "colour.jpg", "g.png"}, "--through read colour.jpg through a .jpg file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        expectDone(c.arguments);
        const CommandRun verify = run({"verify", c.arguments.back()});
        if (std::string(c.unreplayable).empty()) {
            EXPECT_EQ(verify.status, 0) << verify.errors;
        } else {
            EXPECT_EQ(verify.status, 1);
            EXPECT_NE(verify.errors.find(c.unreplayable), std::string::npos) << verify.errors;
        }
    }
    EXPECT_EQ(recipeIn(session.path("a.png"))->steps[1].input, RecipeStep::Input::exact);
    EXPECT_EQ(recipeIn(session.path("c.png"))->steps[0].inputFormat, ".jpg");
    // The plain read of a colour PNG by a grey tool is the image reader's own.
    expectDone({"threshold", "colour.png", "plain.png"});
    EXPECT_FALSE(sameImage(asWritten(session.path("plain.png")), asWritten(session.path("a.png"))));
    const CommandRun both = run({"edges", "--handed-on", "--through", "jpg", "photo.jpg", "h.png"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.errors.find("--handed-on and --through do not go together"), std::string::npos);
    EXPECT_EQ(run({"edges", "--through", "gif", "photo.jpg", "h.png"}).status, 2);
    EXPECT_FALSE(session.exists("h.png"));
}

// Recipes made at random with a correct checksum, of real tools and
// arguments, crafted values, names and bytes: every command ends in one of
// its statuses with at most one line, writes nothing but OUTPUT, and a
// script it prints writes nothing but the files it names beside FILE.
TEST_F(Recipes, RandomRecipesWithCorrectChecksumsActOnNothingButTheirOutputs) {
    fs::create_directory(session.path("work"));
    fs::copy_file(session.path("photo.jpg"), session.path("work/photo.jpg"));
    session.writeImage("work/m.png", cv::Mat(120, 160, CV_8UC3, cv::Scalar(0, 0, 255)));
    const ImageFiles work(session.path("work"), ImageFiles::Recall::none);
    const std::vector<std::string> names = {
        "photo.jpg",         "../photo.jpg",       "m.png", "out.png",   "fuzz.png",
        "fuzz-step1.png",    "/etc/hostname",      "",      "a\x1b[2Jb", "dir/x.png",
        "fuzz-replayed.png", std::string(300, 'n')};
    const std::vector<std::string> junk = {"--out-dir=../escape", "--accept-damaged",
                                           "--format=png",        "--through=jpg",
                                           "--handed-on",         "--markers=../photo.jpg",
                                           "--markers=m.png",     "--blok=-5",
                                           "--level=99",          "--clusteru=2",
                                           "--seed=0x7",          "--",
                                           "--filtr=canny-filtr", "--help",
                                           "--x\x07=1",           "--okno=3"};
    const std::vector<std::string> formats = {".jpg", ".png", ".bmp", ".tif", ".webp"};
    const std::string photoSha = *work.sha256("photo.jpg");
    const std::string markersSha = *work.sha256("m.png");
    std::mt19937 random(24);
    const auto pick = [&](const auto& list) { return list[random() % list.size()]; };
    int scripts = 0;
    for (int trial = 0; trial < 300; ++trial) {
        Recipe recipe;
        recipe.source = random() % 3 == 0 ? pick(names) : "photo.jpg";
        recipe.sourceSha256 = random() % 5 == 0 ? sha256Hex(std::to_string(trial)) : photoSha;
        if (random() % 2 == 0)
            recipe.sourceSize = random() % 4 == 0 ? random() : fs::file_size(session.path("photo.jpg"));
        for (int s = static_cast<int>(random() % 4); s > 0; --s) {
            const ToolDescription* tool = pick(toolDescriptions());
            RecipeStep step{random() % 9 == 0 ? "x\x1b" : tool->command.name, {}, RecipeStep::Input::exact, "", {}};
            if (random() % 3 == 0) {
                step.input = RecipeStep::Input::decoded;
                step.inputFormat = pick(formats);
            }
            const bool markers = tool->command.name == "watershed";
            ParameterValues values = parseToolArguments(*tool, markers ? std::vector<std::string>{"--markers=m.png"}
                                                                       : std::vector<std::string>{})
                                         .values;
            if (markers) values.setImageFile({"markers", ""}, "m.png");
            step.arguments = commandArguments(tool->command, values);
            for (int j = static_cast<int>(random() % 3); j > 0; --j) step.arguments.push_back(pick(junk));
            if (random() % 4 == 0 && !step.arguments.empty()) step.arguments.erase(step.arguments.begin());
            if (random() % 2 == 0) {
                step.imageFiles.push_back(
                    {random() % 3 == 0 ? pick(names) : "m.png", markersSha,
                     random() % 2 == 0 ? std::optional<std::uintmax_t>(random() % 5000) : std::nullopt});
            }
            recipe.steps.push_back(std::move(step));
        }
        if (random() % 4 == 0) {
            recipe.unreplayable = "why\x07 " + std::to_string(trial);
            recipe.unreplayableFrom = random() % (recipe.steps.size() + 1);
        }
        if (recipe.source.empty() || (recipe.sourceSha256.empty() && recipe.unreplayable.empty())) continue;
        ASSERT_EQ(work.write("fuzz.png", result, encodeRecipe(recipe)), std::nullopt);
        const auto before = snapshot();
        for (const std::vector<std::string>& command : {std::vector<std::string>{"verify", "fuzz.png"},
                                                        {"replay", "fuzz.png", "out.png"},
                                                        {"recipe", "fuzz.png"}}) {
            SCOPED_TRACE(std::to_string(trial) + " " + command[0] + "\n" + encodeRecipe(recipe));
            const CommandRun told = runApplyIn(session.path("work"), command);
            ASSERT_TRUE(told.status == 0 || told.status == 1) << told.errors;
            EXPECT_EQ(countOf(told.errors, "\n"), told.status == 0 ? 0 : 1) << told.errors;
            EXPECT_TRUE(printable(told.errors)) << told.errors;
            if (command[0] == "verify") {
                EXPECT_TRUE(printable(told.out)) << told.out;
            }
            if (command[0] != "recipe" || told.status != 0 || scripts >= 12) continue;
            ++scripts;
            runScript(session.path("work"), told.out);
        }
        for (const auto& [name, state] : snapshot()) {
            if (before.count(name) != 0 && before.at(name) == state) continue;
            const bool output = name == "work/out.png" || name == "work/make.sh" ||
                                (name.rfind("work/fuzz-", 0) == 0 && name.find('/', 5) == std::string::npos);
            EXPECT_TRUE(output) << name << " written by trial " << trial << "\n" << encodeRecipe(recipe);
        }
        for (const auto& [name, state] : before) EXPECT_TRUE(fs::exists(session.path(name))) << name << " removed";
        fs::remove(session.path("work/out.png"));
    }
    EXPECT_GT(scripts, 0) << "some random recipes are ones to print and run";
}

}  // namespace
}  // namespace wb::test
