// The recipe every saved result carries, through the scripted windows: its
// replay gives the pixels the tool computed, value for value, however the
// user got there; where no command can, the recipe says so and why.
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "app/tool_table.h"
#include "command/recipe_replay.h"
#include "command/tool_arguments.h"
#include "tests/support/expect.h"
#include "tests/support/photo_like.h"
#include "tests/support/session.h"

namespace wb::test {
namespace {

namespace fs = std::filesystem;

// A saved file's recipe, and what its replay gives as the menu's 'i' would
// show it: exact pixels, in colour.
struct Replay {
    Recipe recipe;
    cv::Mat image;
    std::string problem;
};

// The replay of the recipe in the session's folder.
Replay replayed(const Session& session, Recipe recipe) {
    const ImageFiles disk(session.folder(), ImageFiles::Recall::none);
    Replay replay{std::move(recipe), {}, {}};
    const Computed computed = replayRecipe(replay.recipe, toolDescriptions(), disk);
    replay.problem = computed.problem;
    if (computed.problem.empty()) replay.image = inMode(storedPixels(computed.image), ColourMode::colour);
    return replay;
}

Replay replayOf(const Session& session, const std::string& file) {
    const std::optional<std::string> text = ImageFiles(session.folder()).recipeText(file);
    if (!text) return {{}, {}, file + " carries no recipe"};
    std::string problem;
    const std::optional<Recipe> recipe = decodeRecipe(*text, problem);
    if (!recipe) return {{}, {}, problem};
    return replayed(session, *recipe);
}

bool sameValue(const ParameterValue& a, const ParameterValue& b) {
    if (a.index() != b.index()) return false;
    if (const auto* whole = std::get_if<long long>(&a)) return *whole == std::get<long long>(b);
    if (const auto* real = std::get_if<double>(&a)) return *real == std::get<double>(b);
    if (const auto* seed = std::get_if<std::uint64_t>(&a)) return *seed == std::get<std::uint64_t>(b);
    if (const auto* flag = std::get_if<bool>(&a)) return *flag == std::get<bool>(b);
    return false;
}

std::string stepsOf(const Recipe& recipe) {
    std::string steps;
    for (const RecipeStep& step : recipe.steps) {
        steps += step.tool;
        for (const std::string& argument : step.arguments) steps += " " + argument;
        steps += "; ";
    }
    return steps;
}

class RecipeOfResults : public ::testing::Test {
protected:
    void SetUp() override { session.writeImage("fruit.jpg", photoLikeImage({120, 90})); }

    // Once the tool's result is saved and the tool left: 'i', and what the
    // main window then shows beside the replay of the scratch file.
    void takeBackAndReplay() {
        session.windows.press('i').then([this] {
            shown.push_back(session.windows.shown("image").clone());
            replays.push_back(replayOf(session, "acc_temp.jpg"));
        });
    }
    // Every replay equals what was shown after its 'i'.
    void expectExactReplays() {
        ASSERT_EQ(replays.size(), shown.size());
        for (std::size_t i = 0; i < replays.size(); ++i) {
            SCOPED_TRACE("replay " + std::to_string(i + 1) + ": " + stepsOf(replays[i].recipe));
            ASSERT_EQ(replays[i].problem, "");
            EXPECT_TRUE(sameImage(replays[i].image, shown[i]));
        }
    }

    Session session;
    std::vector<cv::Mat> shown;
    std::vector<Replay> replays;
};

// Every tool that saves, driven with every trackbar moved away from where it
// starts (and mean-shift's values typed): a tool added to the table is
// covered here as it stands.
TEST_F(RecipeOfResults, EveryToolsSavedResultWithOtherSettingsReplaysExactly) {
    const std::set<std::string> savesNothing = {"watershed"};
    for (const ToolDescription* tool : toolDescriptions()) {
        if (savesNothing.count(tool->command.name) != 0) continue;
        SCOPED_TRACE(tool->command.name);
        Session visit;
        visit.writeImage("fruit.jpg", photoLikeImage({120, 90}));
        visit.type("3.5").type("25.25").type("1");
        cv::Mat taken;
        std::optional<Replay> replay;
        visit.windows.press(tool->key).step([&visit]() -> std::optional<int> {
            for (const std::string& window : visit.windows.openWindows()) {
                for (const std::string& trackbar : visit.windows.trackbarNames(window)) {
                    visit.windows.userMovesTrackbar(window, trackbar, 3);
                }
            }
            return 's';
        });
        visit.windows.escape().press('i').then([&] {
            taken = visit.windows.shown("image").clone();
            replay = replayOf(visit, "acc_temp.jpg");
        });
        visit.windows.escape();
        visit.run();
        ASSERT_TRUE(replay.has_value());
        ASSERT_EQ(replay->problem, "");
        ASSERT_EQ(replay->recipe.steps.size(), 1u);
        EXPECT_EQ(replay->recipe.steps[0].tool, tool->command.name);
        EXPECT_EQ(replay->recipe.source, "fruit.jpg");
        EXPECT_TRUE(sameImage(replay->image, taken)) << stepsOf(replay->recipe);
    }
}

// The moves after which the shown result depends on their order, not only on
// where the trackbars stand, each saved once the moves are done.
struct Moves {
    const char* what;
    std::function<void(ScriptedWindows&)> make;
};

void PrintTo(const Moves& moves, std::ostream* out) { *out << moves.what; }

class OrderOfMoves : public RecipeOfResults, public ::testing::WithParamInterface<Moves> {};

TEST_P(OrderOfMoves, TheSavedResultReplaysExactly) {
    GetParam().make(session.windows);
    session.windows.press('s').escape();
    takeBackAndReplay();
    session.windows.escape();
    session.run();
    expectExactReplays();
}

const Moves orderedMoves[] = {
    {"filter: Uroven 14, then four changes of filter, the kernel lowered by each",
     [](ScriptedWindows& w) {
         w.press('f').move("Filtr", "FILTER", 1).move("Filtr", "Uroven", 14);
         w.move("Filtr", "FILTER", 2).move("Filtr", "FILTER", 3).move("Filtr", "FILTER", 1).move("Filtr", "FILTER", 2);
     }},
    {"filter: erosion after the kernel size was lowered, iterations from what Uroven held",
     [](ScriptedWindows& w) {
         w.press('f').move("Filtr", "Uroven", 9).move("Filtr", "FILTER", 1).move("Filtr", "FILTER", 4);
     }},
    {"filter: a second visit lowers the stored kernel size again",
     [](ScriptedWindows& w) {
         w.press('f').move("Filtr", "FILTER", 2).move("Filtr", "Uroven", 12).escape().press('f');
     }},
    {"edges: Canny's trackbars move after another operator was selected",
     [](ScriptedWindows& w) {
         w.press('h').move("Detekce Hran", "Filtr", 8).move("Detekce Hran", "Prah 1", 40);
         w.move("Detekce Hran", "Filtr", 2).move("Detekce Hran", "Prah 2", 90);
     }},
    {"edges: Sobel's aperture from its rule",
     [](ScriptedWindows& w) { w.press('h').move("Detekce Hran", "Filtr", 6).move("Detekce Hran", "Okno", 8); }},
    {"edges: the one-edge Laplacian after Laplacian ABS stretched the source",
     [](ScriptedWindows& w) {
         w.press('h').move("Detekce Hran", "Filtr", 7).move("Detekce Hran", "Okno", 6);
         w.move("Detekce Hran", "Filtr", 4);
     }},
    {"k-means: several moves in one visit",
     [](ScriptedWindows& w) {
         w.press('k').move("Image", "Clusteru", 3).move("Image", "Clusteru", 5).move("Image", "Clusteru", 4);
     }},
    {"k-means: a second visit, the generator run on",
     [](ScriptedWindows& w) {
         w.press('k').move("Image", "Clusteru", 3).move("Image", "Clusteru", 6).escape();
         w.press('k').move("Image", "Clusteru", 5);
     }},
    {"threshold: Otsu after adaptive moves",
     [](ScriptedWindows& w) {
         w.press('t').move("Prahovani", "Blok", 20).move("Prahovani", "Prah", 6).move("Prahovani", "Typ", 1).press('o');
     }},
    {"threshold: adaptive again after Otsu",
     [](ScriptedWindows& w) { w.press('t').press('o').move("Prahovani", "Blok", 10); }},
};

INSTANTIATE_TEST_SUITE_P(RecipeOfResults, OrderOfMoves, ::testing::ValuesIn(orderedMoves));

// The source of a visit that no stretch leaves as it is: its grey levels
// stay within 40..200.
class StretchedSource : public RecipeOfResults {
protected:
    void SetUp() override {
        cv::Mat narrow;
        photoLikeImage({120, 90}).convertTo(narrow, -1, 160.0 / 255.0, 40.0);
        session.writeImage("fruit.jpg", narrow);
    }
};

// A Laplacian operator stretches the visit's source in place: the operators
// after it work on an image that no command gives, and the recipe says so.
TEST_F(StretchedSource, AnOperatorOnTheStretchedSourceIsNotReplayableAndSaysWhy) {
    session.windows.press('h').move("Detekce Hran", "Filtr", 4).move("Detekce Hran", "Filtr", 1).press('s').escape();
    takeBackAndReplay();
    session.windows.escape();
    session.run();
    ASSERT_EQ(replays.size(), 1u);
    EXPECT_EQ(replays[0].problem,
              "the image cannot be made again: 1. derivace ran on the source as a Laplacian operator had stretched "
              "it in place, which no command gives");
    EXPECT_EQ(replays[0].recipe.steps.size(), 1u);
}

// The Laplacians themselves stretch the source as the command does, and so
// does a visit without a stretch.
TEST_F(StretchedSource, TheLaplaciansAndAnUnstretchedVisitReplayExactly) {
    session.windows.press('h').move("Detekce Hran", "Filtr", 4).move("Detekce Hran", "Filtr", 7);
    session.windows.move("Detekce Hran", "Okno", 5).press('s').escape();
    takeBackAndReplay();
    session.windows.press('h').move("Detekce Hran", "Filtr", 2).press('s').escape();
    takeBackAndReplay();
    session.windows.escape();
    session.run();
    expectExactReplays();
}

// A source that already spans 0..255 stays as it is when stretched: the
// operators after a Laplacian work on it as the command does.
TEST_F(RecipeOfResults, AnOperatorAfterALaplacianOnASourceItLeftAsItWasReplaysExactly) {
    cv::Mat fullRange = photoLikeImage({120, 90});
    fullRange(cv::Rect(0, 0, 8, 8)).setTo(cv::Scalar::all(0));
    fullRange(cv::Rect(8, 0, 8, 8)).setTo(cv::Scalar::all(255));
    std::vector<uchar> png;
    cv::imencode(".png", fullRange, png);
    writeBytes(session.path("fruit.jpg").string(), png);
    session.windows.press('h').move("Detekce Hran", "Filtr", 4).move("Detekce Hran", "Filtr", 1).press('s').escape();
    takeBackAndReplay();
    session.windows.escape();
    session.run();
    expectExactReplays();
}

// Mean-shift's typed values of the pass whose result is saved: the second,
// after 'z'.
TEST_F(RecipeOfResults, MeanShiftAfterZTakesTheValuesTypedLast) {
    session.type("2 15 0").type("3.5 22.75 1");
    session.windows.press('m').press('z').press('s').escape();
    takeBackAndReplay();
    session.windows.escape();
    session.run();
    expectExactReplays();
    ASSERT_EQ(replays.size(), 1u);
    ASSERT_EQ(replays[0].recipe.steps.size(), 1u);
    EXPECT_EQ(replays[0].recipe.steps[0].arguments, (std::vector<std::string>{"--ro=3.5", "--rb=22.75", "--uroven=1"}));
}

// With the scratch file as the working image, mean-shift's 's' replaces it
// and 'z' filters that result: the second pass's recipe holds the first.
TEST_F(RecipeOfResults, MeanShiftAfterItsOwnSaveOfTheWorkingImageChainsThePasses) {
    session.type("2 15 0").type("3 20 1");
    session.windows.press('t').press('s').escape().press('i');
    session.windows.press('m').press('s').press('z').press('s').escape();
    takeBackAndReplay();
    session.windows.escape();
    session.run();
    expectExactReplays();
    ASSERT_EQ(replays.size(), 1u);
    EXPECT_EQ(stepsOf(replays[0].recipe).find("threshold "), 0u);
    ASSERT_EQ(replays[0].recipe.steps.size(), 3u);
    EXPECT_EQ(replays[0].recipe.steps[1].arguments, (std::vector<std::string>{"--ro=2", "--rb=15", "--uroven=0"}));
    EXPECT_EQ(replays[0].recipe.steps[2].arguments, (std::vector<std::string>{"--ro=3", "--rb=20", "--uroven=1"}));
}

// Three tools in a row through 's' and 'i', the working image kept by the
// menu's 's' and loaded again by name, and a fourth tool on it: every
// result's recipe holds the chain so far and replays exactly.
TEST_F(RecipeOfResults, AChainAcrossTheMenusKeysReplaysExactlyAtEveryStep) {
    session.type("vysledek.jpg");
    session.windows.press('f').move("Filtr", "FILTER", 1).move("Filtr", "Uroven", 7).press('s').escape();
    takeBackAndReplay();
    session.windows.press('h').move("Detekce Hran", "Filtr", 3).press('s').escape();
    takeBackAndReplay();
    session.windows.press('t').move("Prahovani", "Blok", 15).move("Prahovani", "Prah", 3).press('s').escape();
    takeBackAndReplay();
    cv::Mat kept;
    session.windows.press('s').press('l').then([&] { kept = session.windows.shown("image").clone(); });
    session.windows.press('k').move("Image", "Clusteru", 3).press('s').escape();
    takeBackAndReplay();
    session.windows.escape();
    session.run();
    expectExactReplays();
    ASSERT_EQ(replays.size(), 4u);
    EXPECT_EQ(replays[3].recipe.steps.size(), 4u);
    EXPECT_EQ(replays[3].recipe.source, "fruit.jpg");

    const Replay keptReplay = replayOf(session, "vysledek.jpg");
    ASSERT_EQ(keptReplay.problem, "");
    EXPECT_EQ(keptReplay.recipe.steps.size(), 3u);
    EXPECT_TRUE(sameImage(keptReplay.image, kept));

    // The source is not the one the chain started from any more.
    session.writeImage("fruit.jpg", photoLikeImage({120, 90}, 7));
    EXPECT_NE(replayOf(session, "vysledek.jpg").problem.find("is not the one the image was made from"),
              std::string::npos);
}

// A kept result of an earlier run, copied under another name: loaded by that
// name it brings its recipe, and the next tool's step reads it as decoded
// from its JPEG; kept again at once, it is decoded pixels no step computed.
TEST_F(RecipeOfResults, AResultOfAnEarlierRunCopiedAndRenamedContinuesItsRecipe) {
    {
        Session earlier;
        earlier.writeImage("fruit.jpg", photoLikeImage({120, 90}));
        earlier.windows.press('p').move("Image", "Level", 2).press('s').escape().press('i').press('s').escape();
        earlier.run();
        fs::copy_file(earlier.path("vysledek.jpg"), session.path("kopie.jpg"));
    }
    session.type("kopie.jpg");
    session.windows.press('l').press('s').press('f').move("Filtr", "FILTER", 4).press('s').escape();
    takeBackAndReplay();
    session.windows.escape();
    session.run();
    expectExactReplays();
    ASSERT_EQ(replays.size(), 1u);
    ASSERT_EQ(replays[0].recipe.steps.size(), 2u);
    EXPECT_EQ(replays[0].recipe.steps[1].input, RecipeStep::Input::decoded);
    EXPECT_EQ(replays[0].recipe.steps[1].inputFormat, ".jpg");

    const Replay kept = replayOf(session, "vysledek.jpg");
    EXPECT_EQ(kept.problem,
              "the image cannot be made again: kept as read back from kopie.jpg, whose recipe gives the image "
              "before it was written into that file");
}

// The scratch file replaced by someone else between 's' and 'i': the next
// result's recipe starts from the file as it was then, which that result's
// own save replaces; put back, it replays the result exactly.
TEST_F(RecipeOfResults, AScratchFileChangedFromOutsideStartsANewRecipe) {
    const cv::Mat outside = photoLikeImage({120, 90}, 5);
    session.windows.press('t').press('s').escape().then([&] { session.writeImage("acc_temp.jpg", outside); });
    session.windows.press('i').press('f').move("Filtr", "FILTER", 2).press('s').escape();
    takeBackAndReplay();
    session.windows.escape();
    session.run();
    ASSERT_EQ(replays.size(), 1u);
    EXPECT_EQ(replays[0].recipe.source, "acc_temp.jpg");
    EXPECT_EQ(replays[0].recipe.steps.size(), 1u);
    EXPECT_NE(replays[0].problem.find("is not the one the image was made from"), std::string::npos);

    session.writeImage("acc_temp.jpg", outside);
    replays[0] = replayed(session, replays[0].recipe);
    expectExactReplays();
}

// Each tool's description writes values other than the initial ones out and
// reads them back as they were, through the command's own parser.
TEST(RecipeArguments, EveryDescriptionWritesItsValuesAndReadsThemBack) {
    using Kind = CommandParameter::Kind;
    for (const ToolDescription* tool : toolDescriptions()) {
        const CommandDescription& command = tool->command;
        // Every value of every choice, so that each operator's own parameters are written.
        std::vector<long long> choiceValues = {0};
        for (const CommandParameter& parameter : command.parameters) {
            if (parameter.kind != Kind::choice) continue;
            choiceValues.clear();
            for (std::size_t i = 0; i < parameter.choices.size(); ++i)
                choiceValues.push_back(static_cast<long long>(i));
        }
        for (const long long choice : choiceValues) {
            SCOPED_TRACE(command.name + " choice " + std::to_string(choice));
            ParameterValues values;
            for (const CommandParameter& parameter : command.parameters) {
                switch (parameter.kind) {
                case Kind::whole: values.set(parameter.name, static_cast<long long>(parameter.highest) - 1); break;
                case Kind::choice: values.set(parameter.name, choice); break;
                // Not a short decimal: every digit must survive.
                case Kind::real: values.set(parameter.name, parameter.highest / 3.0); break;
                case Kind::seed: values.set(parameter.name, std::uint64_t{0xFEDCBA9876543210ull}); break;
                case Kind::flag: values.set(parameter.name, true); break;
                case Kind::image: values.setImageFile({parameter.name.c_str(), ""}, "markers of mine.png"); break;
                }
            }
            const std::vector<std::string> arguments = commandArguments(command, values);
            const ToolArguments read = parseToolArguments(*tool, arguments);
            for (const CommandParameter& parameter : command.parameters) {
                if (parameter.kind == Kind::image) {
                    EXPECT_EQ(read.imageFiles.at(parameter.name), "markers of mine.png");
                } else if (read.values.has(parameter.name)) {
                    EXPECT_TRUE(sameValue(read.values.at(parameter.name), values.at(parameter.name))) << parameter.name;
                } else {
                    // Only an operator's parameter left out for another operator.
                    EXPECT_FALSE(parameter.onlyWith.empty()) << parameter.name << " not written";
                }
            }
        }
    }
}

}  // namespace
}  // namespace wb::test
