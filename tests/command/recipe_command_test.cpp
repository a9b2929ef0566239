// The recipe workbench-apply writes into its results, prints as a script and
// replays: a chain of commands is made again pixel for pixel from its source,
// by the replay and by the printed script; what cannot be is refused, naming
// why, and nothing is written then.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "command/recipe_command.h"
#include "command/tool_arguments.h"
#include "platform/image_metadata.h"
#include "shell/recipe.h"
#include "tests/support/apply_run.h"
#include "tests/support/expect.h"
#include "tests/support/photo_like.h"
#include "tests/support/session.h"

namespace wb::test {
namespace {

namespace fs = std::filesystem;

// IMREAD_UNCHANGED keeps the stored channel count and depth, so a grey result compared with a
// colour one shows up as a difference; the default flag would turn both into three channels. A
// file that cannot be read gives an empty matrix, not an error.
cv::Mat asWritten(const fs::path& path) { return cv::imread(path.string(), cv::IMREAD_UNCHANGED); }

// Each test works in its own Session folder, which starts with photo.jpg alone. Commands run there
// through run or expectDone, and the files they leave are read back in two ways: recipeIn gives
// the recipe embedded in one, asWritten its pixels. Tests of a replay compare against a PNG of the
// same computation, because a JPEG result no longer holds the exact values the tool gave.
class RecipeCommand : public ::testing::Test {
protected:
    // The watershed test draws its markers image to this same size, 160 wide and 120 high.
    void SetUp() override { session.writeImage("photo.jpg", photoLikeImage({160, 120})); }

    // Leaves the status unchecked, so the tests of refusals can look at it themselves; expectDone
    // is the form for a command that has to succeed.
    CommandRun run(const std::vector<std::string>& arguments) const { return runApplyIn(session.folder(), arguments); }
    void expectDone(const std::vector<std::string>& arguments) const {
        const CommandRun done = run(arguments);
        // A fatal failure here returns from this helper only; the calling test records it and goes
        // on unless the call is wrapped in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(done.status, 0) << done.errors;
    }
    // Gives nullopt both for a file without recipe text and for text that does not decode; the
    // decoder's problem is dropped, so a test that needs the reason has to call decodeRecipe
    // itself.
    std::optional<Recipe> recipeIn(const std::string& name) const {
        const std::optional<std::string> text = files.recipeText(name);
        if (!text) return std::nullopt;
        std::string problem;
        return decodeRecipe(*text, problem);
    }

    // Three tools, each result through a file: a JPEG, a PNG, a JPEG; every
    // result also as a PNG from the same input, which is what the tool computed.
    void makeChain() const {
        // The order matters: the last argument of each row is the input, and the second and third
        // rows read what the row before has written, one.jpg and two.png.
        const std::vector<std::vector<std::string>> steps = {
            {"threshold", "--blok", "15", "--konstanta", "6", "photo.jpg"},
            {"filter", "--filter", "3", "--uroven", "4", "one.jpg"},
            {"kmeans", "--clusteru", "5", "--seed", "77", "two.png"},
        };
        const char* outputs[] = {"one", "two", "three"};
        for (std::size_t i = 0; i < steps.size(); ++i) {
            for (const char* extension : {".jpg", ".png"}) {
                std::vector<std::string> arguments = steps[i];
                arguments.push_back(std::string(outputs[i]) + (i == 1 ? std::string(".png") : extension));
                // The second step is written as a PNG for either extension, so the .jpg pass would
                // only run the same command again.
                if (i == 1 && std::string(extension) == ".jpg") continue;
                expectDone(arguments);
            }
            // Adds one-computed.png and three-computed.png, the reference pixels for results that
            // were also saved as JPEG. The second step needs none, as two.png is already lossless.
            if (i != 1) {
                std::vector<std::string> truth = steps[i];
                truth.push_back(std::string(outputs[i]) + "-computed.png");
                expectDone(truth);
            }
        }
    }

    // A printed script, run by sh in the session's folder with this build's program.
    void runScript(const std::string& script) const {
        // The stream is a temporary, destroyed at the end of this statement, so the script is
        // flushed and closed before sh opens it.
        std::ofstream(session.path("make.sh")) << script;
        // The build's folder goes in front of the existing PATH, so the bare name workbench-apply
        // in the script finds this build first, while the shell's other programs are still found.
        // Output and errors both go to script.log, which the failure message quotes.
        const std::string command = "cd '" + session.folder().string() + "' && PATH='" + WORKBENCH_APPLY_FOLDER +
                                    "':\"$PATH\" sh make.sh > script.log 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << script << std::ifstream(session.path("script.log")).rdbuf();
    }

    // Has to stay declared before files, which is built from session.folder(): members are
    // initialised in the order of their declaration.
    Session session;
    const ImageFiles files{session.folder(), ImageFiles::Recall::none};
};

TEST_F(RecipeCommand, ResultsCarryTheirInputsRecipeAndTheirOwnStep) {
    makeChain();
    const std::optional<Recipe> recipe = recipeIn("three.jpg");
    ASSERT_TRUE(recipe);
    // three.jpg was made from two.png, yet its recipe names photo.jpg: a step is added to the
    // recipe its input carries, so the source stays the file the chain began with.
    EXPECT_EQ(recipe->source, "photo.jpg");
    EXPECT_EQ(recipe->sourceSha256, files.sha256("photo.jpg"));
    // Fatal, because the lines below index the steps.
    ASSERT_EQ(recipe->steps.size(), 3u);
    EXPECT_EQ(recipe->steps[0].tool, "threshold");
    EXPECT_EQ(recipe->steps[1].tool, "filter");
    // The filter read one.jpg, so its input is what decoding that JPEG gives, not what threshold
    // computed. The format is recorded because a replay has to pass the pixels through the same
    // lossy coding.
    EXPECT_EQ(recipe->steps[1].input, RecipeStep::Input::decoded);
    EXPECT_EQ(recipe->steps[1].inputFormat, ".jpg");
    EXPECT_EQ(recipe->steps[2].inputFormat, ".png");
    // Every parameter written out, the ones not given too.
    const std::vector<std::string>& filter = recipe->steps[1].arguments;
    // The command was given as two words, --uroven and 4; the recipe holds the joined form
    // --uroven=4.
    EXPECT_NE(std::find(filter.begin(), filter.end(), "--uroven=4"), filter.end());
    EXPECT_GE(filter.size(), 2u);
    EXPECT_EQ(recipe->unreplayable, "");

    // A batch: every result its own input's recipe.
    fs::create_directory(session.path("out"));
    // One command, two inputs with different pasts: photo.jpg has no recipe, so its result has 1
    // step, while two.png brings threshold and filter, so its result has 2 + 1 = 3.
    expectDone({"edges", "--out-dir", "out", "photo.jpg", "two.png"});
    ASSERT_TRUE(recipeIn("out/photo.jpg"));
    EXPECT_EQ(recipeIn("out/photo.jpg")->steps.size(), 1u);
    EXPECT_EQ(recipeIn("out/two.png")->steps.size(), 3u);
    // A format without a text field is written as before, without one.
    expectDone({"edges", "photo.jpg", "edges.bmp"});
    EXPECT_EQ(files.recipeText("edges.bmp"), std::nullopt);
}

TEST_F(RecipeCommand, ReplayMakesTheChainsPixelsAgainAlsoFromACopyUnderAnotherName) {
    makeChain();
    fs::create_directory(session.path("figures"));
    fs::copy_file(session.path("three.jpg"), session.path("figures/copy.jpg"));
    // The figures folder holds only this copy, so the replay has to find photo.jpg from the folder
    // the command runs in, not beside the file it replays.
    fs::rename(session.path("figures/copy.jpg"), session.path("figures/obrazek 3.jpg"));
    for (const std::string file : {"three.jpg", "three.png", "figures/obrazek 3.jpg"}) {
        const CommandRun replay = run({"replay", file, "again.png"});
        ASSERT_EQ(replay.status, 0) << file << ": " << replay.errors;
        EXPECT_EQ(replay.errors, "");
        // Compared with the computed PNG even when the recipe came from three.jpg: the replay
        // gives the pixels before that JPEG was written, not those the JPEG decodes to.
        EXPECT_TRUE(sameImage(asWritten(session.path("again.png")), asWritten(session.path("three-computed.png"))))
            << file;
        // The whole text is compared, for all three files, so a recipe must not depend on the name
        // or the format of the result that carries it.
        EXPECT_EQ(files.recipeText("again.png"), files.recipeText("three.png")) << "the replay carries the recipe";
    }
    ASSERT_EQ(run({"replay", "one.jpg", "one-again.png"}).status, 0);
    EXPECT_TRUE(sameImage(asWritten(session.path("one-again.png")), asWritten(session.path("one-computed.png"))));
}

// What the menu's 's' writes after 'l': the source as loaded, in another file.
TEST_F(RecipeCommand, AFileThatIsItsSourceWrittenAgainIsReplayedThroughThatFile) {
    // A recipe without steps: the image is the source itself. Its hash is that of photo.jpg, while
    // the file that carries it will be kept.jpg.
    const Recipe loaded{"photo.jpg", *files.sha256("photo.jpg"), {}, ""};
    ASSERT_TRUE(files.save("kept.jpg", files.load("photo.jpg", ColourMode::colour), encodeRecipe(loaded)));
    const CommandRun printed = run({"recipe", "kept.jpg"});
    EXPECT_EQ(printed.status, 0);
    EXPECT_NE(printed.out.find("'kept.jpg' is 'photo.jpg'"), std::string::npos) << printed.out;
    // With no steps there is no command to print, only the remark that one file is the other.
    EXPECT_EQ(countOf(printed.out, "workbench-apply "), 0) << printed.out;

    expectDone({"edges", "--filtr", "sobeluv-filtr", "kept.jpg", "edges.jpg"});
    // The reference is made from kept.jpg, not photo.jpg: coding the pixels as JPEG a second time
    // may change them, so a replay has to start from the pixels edges really read.
    expectDone({"edges", "--filtr", "sobeluv-filtr", "kept.jpg", "edges-computed.png"});
    ASSERT_EQ(recipeIn("edges.jpg")->steps.size(), 1u);
    EXPECT_EQ(recipeIn("edges.jpg")->steps[0].input, RecipeStep::Input::decoded);
    const CommandRun replay = run({"replay", "edges.jpg", "again.png"});
    ASSERT_EQ(replay.status, 0) << replay.errors;
    EXPECT_TRUE(sameImage(asWritten(session.path("again.png")), asWritten(session.path("edges-computed.png"))));
}

TEST_F(RecipeCommand, ThePrintedScriptMakesTheSameImageUnderNamesNoShellInterprets) {
    // A name the shell would otherwise split, expand or take for an option.
    const std::string awkward = "-a $(touch pwned) 'it''s'\nnew line.jpg";
    fs::copy_file(session.path("photo.jpg"), session.path(awkward));
    // The name begins with a dash, so it has to follow --, which ends the options; the printed
    // script has to take the same care.
    expectDone({"threshold", "--blok", "9", "--", awkward, "one.jpg"});
    expectDone({"filter", "--filter", "1", "--uroven", "6", "one.jpg", "two.png"});
    expectDone({"edges", "--filtr", "sobeluv-filtr", "two.png", "three.png"});
    const CommandRun printed = run({"recipe", "three.png"});
    ASSERT_EQ(printed.status, 0) << printed.errors;
    EXPECT_EQ(printed.errors, "");
    // The leading newline counts only commands at the start of a line, one for each of the 3
    // steps, and leaves out any mention of the program inside a comment.
    EXPECT_EQ(countOf(printed.out, "\nworkbench-apply "), 3) << printed.out;
    EXPECT_NE(printed.out.find("# Step 2 of 3: filter on step 1's result as a .jpg file gives it."), std::string::npos)
        << printed.out;

    ASSERT_NO_FATAL_FAILURE(runScript(printed.out));
    // Had the script left the name unquoted or in double quotes, the shell would have run the
    // touch inside it and this file would exist.
    EXPECT_FALSE(session.exists("pwned"));
    EXPECT_TRUE(session.exists("three-step1.jpg")) << "the intermediate for a JPEG step's input is a JPEG";
    EXPECT_TRUE(session.exists("three-step2.png"));
    ASSERT_EQ(run({"replay", "three.png", "again.png"}).status, 0);
    // three-replayed.png is what the script's last command writes. The script and the replay
    // command are checked separately against three.png, which is lossless and so can serve as the
    // reference itself.
    EXPECT_TRUE(sameImage(asWritten(session.path("three-replayed.png")), asWritten(session.path("three.png"))));
    EXPECT_TRUE(sameImage(asWritten(session.path("again.png")), asWritten(session.path("three.png"))));
}

TEST_F(RecipeCommand, WhatCannotBeReplayedIsRefusedNamingWhyAndNothingIsWritten) {
    expectDone({"threshold", "--blok", "15", "photo.jpg", "made.png"});
    const cv::Mat result = asWritten(session.path("made.png"));
    const Recipe good = *recipeIn("made.png");
    // Encodes the altered recipe afresh, so its text is consistent in itself and the refusal has
    // to come from what it says. The edited.png case below is the opposite: there the text is
    // altered after encoding.
    const auto withRecipe = [&](const std::string& name, Recipe recipe) {
        ASSERT_TRUE(files.save(name, result, encodeRecipe(recipe)));
    };
    Recipe unknownTool = good;
    unknownTool.steps[0].tool = "sharpen";
    withRecipe("unknown-tool.png", unknownTool);
    Recipe unknownParameter = good;
    unknownParameter.steps[0].arguments.push_back("--radius=3");
    withRecipe("unknown-parameter.png", unknownParameter);
    Recipe unreplayable = good;
    unreplayable.unreplayable = "the kernel size was moved after the level";
    withRecipe("unreplayable.png", unreplayable);
    Recipe missingSource = good;
    missingSource.source = "gone.jpg";
    withRecipe("missing-source.png", missingSource);
    session.writeImage("plain.png", result);
    std::vector<uchar> edited = withEmbeddedText(
        [&] {
            std::vector<uchar> bytes;
            cv::imencode(".png", result, bytes);
            return bytes;
        }(),
        "workbench-recipe",
        [&] {
            std::string text = encodeRecipe(good);
            // Both strings are 9 characters long, so only the value changes and the text keeps its
            // length; the recipe has to notice the change from its content.
            text.replace(text.find("--blok=15"), 9, "--blok=17");
            return text;
        }());
    writeBytes(session.path("edited.png").string(), edited);

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string why;
    };
    // Status 1 stands for a file or recipe that cannot be used, status 2 for a wrong command line:
    // a missing argument, an unknown option or output format, or an output that would overwrite
    // the replayed file or its source. ./photo.jpg shows that the output is recognised as the
    // source however its path is spelled.
    const Case cases[] = {
        {{"replay", "plain.png", "out.png"}, 1, "plain.png carries no recipe"},
        {{"recipe", "plain.png"}, 1, "plain.png carries no recipe"},
        {{"replay", "nothing.png", "out.png"}, 1, "cannot read nothing.png: no such file"},
        {{"recipe", "nothing.png"}, 1, "cannot read nothing.png: no such file"},
        {{"replay", "unknown-tool.png", "out.png"}, 1, "step 1 names the tool 'sharpen', which this version does not"},
        {{"replay", "unknown-parameter.png", "out.png"}, 1, "step 1 (threshold): unknown parameter --radius"},
        {{"replay", "unreplayable.png", "out.png"}, 1, "cannot be made again: the kernel size was moved after"},
        {{"replay", "missing-source.png", "out.png"}, 1, "the source file gone.jpg is missing"},
        {{"replay", "edited.png", "out.png"}, 1, "edited.png: the recipe was changed after it was written"},
        {{"recipe", "edited.png"}, 1, "edited.png: the recipe was changed after it was written"},
        {{"replay", "made.png", "made.png"}, 2, "made.png is the input made.png itself"},
        {{"replay", "made.png", "./photo.jpg"}, 2, "./photo.jpg is the input photo.jpg itself"},
        {{"replay", "made.png", "out.gif"}, 2, "no image format is known"},
        {{"replay", "made.png"}, 2, "expected FILE and OUTPUT"},
        {{"recipe"}, 2, "expected FILE"},
        {{"recipe", "--all", "made.png"}, 2, "unknown option --all"},
    };
    for (const Case& c : cases) {
        const std::string what = c.arguments[0] + " " + c.arguments.back();
        const CommandRun refused = run(c.arguments);
        EXPECT_EQ(refused.status, c.status) << what << ": " << refused.errors;
        // Nothing may reach standard output on a refusal, so a script redirected from it into a
        // file is empty rather than half written.
        EXPECT_EQ(refused.out, "") << what;
        EXPECT_NE(refused.errors.find("workbench-apply: "), std::string::npos) << what;
        EXPECT_NE(refused.errors.find(c.why), std::string::npos) << what << ": " << refused.errors;
        EXPECT_FALSE(session.exists("out.png")) << what;
    }
    // Two of the cases above named made.png or its source as the output; the result must still
    // hold its first pixels.
    EXPECT_TRUE(sameImage(asWritten(session.path("made.png")), result));
    // Its recipe is still told, with why it cannot be made again.
    const CommandRun told = run({"recipe", "unreplayable.png"});
    // Telling a recipe succeeds even where replaying it is refused. The script itself ends in
    // failure, so running it cannot be mistaken for having made the image.
    EXPECT_EQ(told.status, 0) << told.errors;
    EXPECT_NE(told.out.find("# It cannot be made again: the kernel size was moved after the level.\n"),
              std::string::npos)
        << told.out;
    EXPECT_NE(told.out.find("\nworkbench-apply threshold "), std::string::npos) << told.out;
    // The last 7 characters are compared, the length of the text exit 1 with its newline.
    EXPECT_EQ(told.out.substr(told.out.size() - 7), "exit 1\n") << told.out;
    EXPECT_EQ(told.out.find("-replayed"), std::string::npos) << "no result is named as if it were made again";

    // The source changed after the recipe was written.
    session.writeImage("photo.jpg", photoLikeImage({160, 120}, 2));
    const CommandRun changed = run({"replay", "made.png", "out.png"});
    EXPECT_EQ(changed.status, 1);
    EXPECT_NE(changed.errors.find("the source file photo.jpg is not the one the image was made from"),
              std::string::npos)
        << changed.errors;
    EXPECT_FALSE(session.exists("out.png"));
}

TEST_F(RecipeCommand, ADamagedInputAcceptedIsTheSourceOfItsResultsRecipe) {
    expectDone({"threshold", "--blok", "15", "photo.jpg", "made.jpg"});
    std::ifstream in(session.path("made.jpg"), std::ios::binary);
    const std::string whole{std::istreambuf_iterator<char>(in), {}};
    // Cut off after its recipe: the recipe is still there, the pixels are not its.
    const std::string cut = whole.substr(0, whole.size() / 2);
    // Half the file keeps the recipe, which the next assertion confirms, but loses image data.
    // Were the old recipe simply continued, a replay would filter the whole picture instead of the
    // damaged one.
    writeBytes(session.path("cut.jpg").string(), {cut.begin(), cut.end()});
    ASSERT_TRUE(files.recipeText("cut.jpg"));
    const CommandRun damaged = run({"filter", "--filter", "2", "--accept-damaged", "cut.jpg", "smooth.png"});
    ASSERT_EQ(damaged.status, 0) << damaged.errors;
    const std::optional<Recipe> recipe = recipeIn("smooth.png");
    ASSERT_TRUE(recipe);
    // The damaged file becomes a new source with 1 step, the filter; the threshold step it still
    // carries is not taken over.
    EXPECT_EQ(recipe->source, "cut.jpg");
    EXPECT_EQ(recipe->steps.size(), 1u);
    ASSERT_EQ(run({"replay", "smooth.png", "again.png"}).status, 0);
    EXPECT_TRUE(sameImage(asWritten(session.path("again.png")), asWritten(session.path("smooth.png"))));
}

// The recipe field of a real result scrambled: the commands refuse it in one
// line or, where the change missed the recipe, replay it; never more.
TEST_F(RecipeCommand, ScrambledFilesAreRefusedInOneLine) {
    expectDone({"threshold", "--blok", "15", "photo.jpg", "made.png"});
    expectDone({"threshold", "--blok", "15", "photo.jpg", "made.jpg"});
    // A fixed seed, so each run makes the same changes and a failing trial can be repeated.
    std::mt19937 random(20);
    for (const std::string name : {"made.png", "made.jpg"}) {
        std::ifstream in(session.path(name), std::ios::binary);
        const std::string original{std::istreambuf_iterator<char>(in), {}};
        // Searched for in the raw bytes, so both formats have to store the recipe uncompressed.
        const std::size_t recipeAt = original.find("workbench-recipe 3");
        ASSERT_NE(recipeAt, std::string::npos);
        for (int trial = 0; trial < 60; ++trial) {
            std::string bytes = original;
            // Around the recipe and the lengths in front of it.
            for (int flips = 1 + trial % 3; flips > 0; --flips) {
                // Trials 0, 1, 2 change up to 1, 2 and 3 bytes, and so on in turn. The positions
                // run from 12 before the recipe's start to 387 after it, so the fields in front of
                // the text are hit as well.
                bytes[recipeAt - 12 + random() % 400] = static_cast<char>(random());
            }
            // Each fifth trial also cuts the file, between 0 and 299 bytes after the recipe's
            // start.
            if (trial % 5 == 0) bytes.resize(recipeAt + random() % 300);
            writeBytes(session.path("scrambled" + name.substr(4)).string(), {bytes.begin(), bytes.end()});
            for (const std::vector<std::string>& arguments :
                 {std::vector<std::string>{"recipe", "scrambled" + name.substr(4)},
                  std::vector<std::string>{"replay", "scrambled" + name.substr(4), "out.png"}}) {
                const CommandRun told = run(arguments);
                // Success is allowed, as a change may miss the recipe or write the value that was
                // there already. Any other outcome has to be status 1 with a single line; a crash
                // or a longer report fails the test.
                if (told.status == 0) continue;
                EXPECT_EQ(told.status, 1) << told.errors;
                EXPECT_EQ(countOf(told.errors, "\n"), 1) << told.errors;
            }
        }
    }
}

// The markers file is held by its name and bytes, as the source is: the
// result, alone or in a batch, replays exactly, by the replay and by the
// printed script, until the markers file changes or goes.
TEST_F(RecipeCommand, AWatershedResultReplaysFromItsMarkersFileCheckedByItsBytes) {
    cv::Mat markers(120, 160, CV_8UC3, cv::Scalar::all(0));
    cv::rectangle(markers, {10, 10, 20, 15}, cv::Scalar(0, 0, 255), cv::FILLED);
    cv::rectangle(markers, {120, 80, 25, 20}, cv::Scalar(255, 255, 255), cv::FILLED);
    session.writeImage("my markers.png", markers);
    expectDone({"watershed", "--markers", "my markers.png", "--seed", "9", "photo.jpg", "regions.png"});
    // The same settings in the joined spelling, into a folder the test has not made. The result is
    // a JPEG, yet its replay below has to equal regions.png, since both recipes describe one
    // computation.
    expectDone({"watershed", "--markers=my markers.png", "--seed=9", "--out-dir", "batch", "photo.jpg"});
    const std::optional<Recipe> recipe = recipeIn("regions.png");
    ASSERT_TRUE(recipe);
    EXPECT_EQ(recipe->unreplayable, "");
    ASSERT_EQ(recipe->steps.size(), 1u);
    ASSERT_EQ(recipe->steps[0].imageFiles.size(), 1u);
    EXPECT_EQ(recipe->steps[0].imageFiles[0].name, "my markers.png");
    EXPECT_EQ(recipe->steps[0].imageFiles[0].sha256, files.sha256("my markers.png"));
    for (const std::string made : {"regions.png", "batch/photo.jpg"}) {
        const CommandRun replay = run({"replay", made, "again.png"});
        ASSERT_EQ(replay.status, 0) << made << ": " << replay.errors;
        EXPECT_TRUE(sameImage(asWritten(session.path("again.png")), asWritten(session.path("regions.png")))) << made;
    }

    const CommandRun printed = run({"recipe", "regions.png"});
    ASSERT_EQ(printed.status, 0) << printed.errors;
    EXPECT_NE(printed.out.find("workbench-apply watershed '--markers=my markers.png' "), std::string::npos)
        << printed.out;
    ASSERT_NO_FATAL_FAILURE(runScript(printed.out));
    EXPECT_TRUE(sameImage(asWritten(session.path("regions-replayed.png")), asWritten(session.path("regions.png"))));

    // The markers file is an input like the source, so naming it as the output is refused as a
    // wrong command line, with status 2, and its pixels stay.
    const CommandRun overwriting = run({"replay", "regions.png", "my markers.png"});
    EXPECT_EQ(overwriting.status, 2) << overwriting.errors;
    EXPECT_TRUE(sameImage(asWritten(session.path("my markers.png")), markers));
    // Removed so that the check after the next two refusals can show that neither of them wrote
    // it.
    fs::remove(session.path("again.png"));
    cv::circle(markers, {80, 60}, 5, cv::Scalar(0, 255, 0), cv::FILLED);
    session.writeImage("my markers.png", markers);
    const CommandRun changed = run({"replay", "regions.png", "again.png"});
    EXPECT_EQ(changed.status, 1);
    // The expected message names both byte counts, so the recipe holds the markers file's size
    // beside its hash, and the added circle has to change the length of the PNG.
    EXPECT_EQ(changed.errors,
              "workbench-apply: cannot replay regions.png: step 1 (watershed): its --markers file my markers.png is "
              "not the one the image was made from: it holds " +
                  std::to_string(fs::file_size(session.path("my markers.png"))) + " bytes, not " +
                  std::to_string(*recipe->steps[0].imageFiles[0].size) + "\n");
    fs::remove(session.path("my markers.png"));
    const CommandRun gone = run({"replay", "regions.png", "again.png"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.errors.find("its --markers file my markers.png is missing"), std::string::npos) << gone.errors;
    EXPECT_FALSE(session.exists("again.png"));

    // A step that names a markers file without its bytes is no recipe to replay.
    Recipe unhashed = *recipe;
    // The step's arguments still name the markers file; only its entry with the hash is gone. The
    // file itself was removed above, yet the refusal speaks of the missing hash, so that is
    // checked before the file is looked for.
    unhashed.steps[0].imageFiles.clear();
    ASSERT_TRUE(files.save("unhashed.png", asWritten(session.path("regions.png")), encodeRecipe(unhashed)));
    const CommandRun refused = run({"replay", "unhashed.png", "again.png"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.errors.find("step 1 (watershed): its --markers file my markers.png has no SHA-256 in the recipe"),
              std::string::npos)
        << refused.errors;
}

// A source that could not be read again for its bytes once its image was
// (moved away meanwhile): the result's recipe says it cannot be made again
// and why, and is read, printed and refused as such.
TEST_F(RecipeCommand, ASourceWhoseBytesCouldNotBeHashedGivesARecipeThatSaysItCannotBeReplayed) {
    // No file gone.jpg is ever written here. The recipe is built directly from the step and the
    // origin, which reproduces the moment when the image is in memory but its file can no longer
    // be hashed.
    const ToolDescription& threshold = *findTool(toolDescriptions(), "threshold");
    const CommandStep step = commandStep(threshold, parseToolArguments(threshold, {"--blok=5"}), {});
    // All four pairs of origin and damage have to give a recipe that still decodes, with an empty
    // hash and a reason that names the file.
    for (const ImageFiles::Origin loaded : {ImageFiles::Origin::decoded, ImageFiles::Origin::recalled}) {
        for (const bool damaged : {false, true}) {
            const std::string text = resultRecipe(step, originOf(files, "gone.jpg", loaded, damaged));
            std::string problem;
            const std::optional<Recipe> recipe = decodeRecipe(text, problem);
            ASSERT_TRUE(recipe) << problem << "\n" << text;
            EXPECT_EQ(recipe->sourceSha256, "");
            EXPECT_NE(recipe->unreplayable.find("gone.jpg"), std::string::npos) << recipe->unreplayable;
        }
    }
    const std::string text = resultRecipe(step, originOf(files, "gone.jpg", ImageFiles::Origin::decoded, false));
    // write returns the problem it met, so nullopt means the file was written.
    ASSERT_EQ(files.write("made.png", cv::Mat(4, 4, CV_8UC1, cv::Scalar(200)), text), std::nullopt);
    const CommandRun printed = run({"recipe", "made.png"});
    ASSERT_EQ(printed.status, 0) << printed.errors;
    EXPECT_NE(printed.out.find("from 'gone.jpg'\n# (its bytes unknown).\n# It cannot be made again: the source file "
                               "gone.jpg could not be read again"),
              std::string::npos)
        << printed.out;
    const CommandRun replay = run({"replay", "made.png", "out.png"});
    EXPECT_EQ(replay.status, 1);
    EXPECT_EQ(replay.errors,
              "workbench-apply: cannot replay made.png: the image cannot be made again: the source file gone.jpg "
              "could not be read again, for its SHA-256, once its image was\n");
    EXPECT_FALSE(fs::exists(session.folder() / "out.png"));
}

// A grey tool reads a result handed on with --handed-on, as the menu's 'i'
// hands it on (a colour result made grey by the workbench's conversion, not
// by the image reader's); a colour tool needs nothing of the kind.
TEST_F(RecipeCommand, AGreyToolReadsAResultHandedOnAsTheWorkbenchHandsItOn) {
    // The flag depends on the second tool alone: threshold and edges need it, filter and pyramid
    // do not, whichever tool ran before.
    const struct {
        const char* before;
        const char* tool;
        bool handedOn;
    } cases[] = {
        {"kmeans", "threshold", true}, {"filter", "edges", true},   {"edges", "threshold", true},
        {"threshold", "edges", true},  {"kmeans", "filter", false}, {"threshold", "pyramid", false},
    };
    for (const auto& chain : cases) {
        SCOPED_TRACE(std::string(chain.before) + " then " + chain.tool);
        Recipe recipe;
        recipe.source = "photo.jpg";
        recipe.sourceSha256 = files.sha256("photo.jpg").value_or("");
        recipe.steps = {{chain.before, {}, RecipeStep::Input::exact, "", {}},
                        {chain.tool, {}, RecipeStep::Input::exact, "", {}}};
        // The recipe is only printed here, not replayed, so a plain 4 by 4 image can carry it
        // although no tool made it.
        ASSERT_EQ(files.write("chain.png", cv::Mat(4, 4, CV_8UC3, cv::Scalar(9, 9, 9)), encodeRecipe(recipe)),
                  std::nullopt);
        const CommandRun printed = run({"recipe", "chain.png"});
        ASSERT_EQ(printed.status, 0) << printed.errors;
        EXPECT_NE(printed.out.find("# Step 2 of 2: " + std::string(chain.tool) +
                                   " on step 1's result, as the workbench hands it on.\n"),
                  std::string::npos)
            << printed.out;
        EXPECT_EQ(printed.out.find("workbench-apply " + std::string(chain.tool) + " --handed-on ") != std::string::npos,
                  chain.handedOn)
            << printed.out;
        // In the pair threshold then edges both tools take the flag, yet it may appear once only:
        // the first step reads the source, which nothing has handed on.
        EXPECT_EQ(countOf(printed.out, "--handed-on"), chain.handedOn ? 1 : 0) << "never on the source";
    }
}

TEST_F(RecipeCommand, HelpForEachAndTheirPlaceInTheToolList) {
    for (const std::string command : {"recipe", "replay", "verify"}) {
        for (const std::string help : {"--help", "-h"}) {
            // Help is answered before the other arguments are checked: made.png does not exist
            // here, and replay would also need an output.
            const CommandRun shown = run({command, "made.png", help});
            EXPECT_EQ(shown.status, 0) << command;
            // rfind from position 0 gives 0 only if the text starts with the usage line.
            EXPECT_EQ(shown.out.rfind("usage: workbench-apply " + command + " FILE", 0), 0u) << shown.out;
        }
    }
    EXPECT_NE(run({"--help"}).out.find("workbench-apply replay FILE OUTPUT"), std::string::npos);
    EXPECT_NE(run({"--help"}).out.find("workbench-apply verify FILE"), std::string::npos);
    const CommandRun wrong = run({"verify", "a.png", "b.png"});
    EXPECT_EQ(wrong.status, 2);
    // The whole text is compared: a wrong number of arguments is told in one line, followed by the
    // usage of that command alone.
    EXPECT_EQ(wrong.errors, "workbench-apply: expected FILE\nusage: workbench-apply verify FILE\n");
}

}  // namespace
}  // namespace wb::test
