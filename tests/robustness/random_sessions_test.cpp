// Many seeded random sessions of the whole program: keys in any order,
// trackbars anywhere, mouse events inside and outside the image, windows
// closed, garbage typed at the prompts, odd working images. Each session must
// end with an exit status the program defines, leave no tool window behind
// after the tool's ESC, and keep only complete images in its result files.
//
// RANDOM_SESSION_SEED=<n> replays one seed alone.
#include <cstdlib>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "shell/tool_set.h"
#include "tests/robustness/odd_inputs.h"
#include "tests/support/session.h"

namespace wb::test {
namespace {

constexpr int sessionsPerShard = 25;
constexpr int shards = 80;
constexpr int eventsPerSession = 300;

// A tool as the menu sees it, checked each time it hands control back.
class CheckedTool final : public Tool {
public:
    // Takes over the wrapped tool but only refers to the windows, which must outlive it.
    CheckedTool(std::unique_ptr<Tool> tool, const ScriptedWindows& windows, char key)
        : tool_(std::move(tool)), windows_(windows), key_(key) {}

    // Once the tool has returned to the menu, "image" is the only window allowed to be open. An
    // outcome that ends the program skips this check.
    ToolOutcome run(const std::string& workingImagePath) override {
        const ToolOutcome outcome = tool_->run(workingImagePath);
        if (!outcome.endsProgram()) {
            for (const std::string& window : windows_.openWindows()) {
                EXPECT_EQ(window, "image") << "tool '" << key_ << "' left its window open";
            }
        }
        return outcome;
    }

private:
    std::unique_ptr<Tool> tool_;
    const ScriptedWindows& windows_;
    char key_;
};

class RandomUser {
public:
    // Every choice is drawn from this one generator, so adding, dropping or reordering a draw
    // changes what an old seed replays.
    RandomUser(unsigned seed, ScriptedWindows& windows) : random_(seed), windows_(windows) {}

    // Out of 100 draws 45 press a key, 30 move a trackbar, 23 use the mouse and 2 close a window;
    // with one window or none open, those 2 go to the mouse as well. An empty result means that
    // the step yields no key.
    std::optional<int> act() {
        const int choice = pick(100);
        if (choice < 45) return key();
        if (choice < 75) {
            moveTrackbar();
        } else if (choice < 98 || windows_.windows().size() <= 1) {
            mouse();
        } else {
            return close();
        }
        return std::nullopt;
    }

    std::string line() {
        static const std::vector<std::string> lines = {
            "fruit.jpg",    "nic.jpg", "",         "a", "n",  "A", "x",   "  fruit.jpg", "acc_temp.jpg",
            "vysledek.jpg", "3 6 1",   "2 4 0",    "3", "-1", "0", "1e9", "abc",         "9",
            "2.5 7.5 0",    "nan",     "10 10 12", "\t"};
        return lines[pick(static_cast<int>(lines.size()))];
    }

private:
    // Gives 0 to count - 1; count must be at least 1.
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

    int key() {
        // Repeated letters weigh the draw: 's' and 'c' each stand 4 times among the 29 characters,
        // 't' once.
        static const std::string keys =
            "tfhpwmkdlisc"
            "soz"
            "cccsso"
            "xDSOQ9 .";
        // ESC in the menu ends the session: rare there, so that sessions go deep.
        const bool inMenu = windows_.windows().size() <= 1;
        // ESC takes 2 draws of 1000 in the menu, but 6 of 100 while a tool has its window open.
        const int choice = pick(inMenu ? 1000 : 100);
        if (choice < (inMenu ? 2 : 6)) return key::escape;
        if (choice < 14) return choice % 2 == 0 ? key::enter : '\n';
        return static_cast<unsigned char>(keys[pick(static_cast<int>(keys.size()))]);
    }

    // Returns null when no window fits, and the caller then lets the step pass without an event.
    const WindowRegistry::Window* someWindow(bool withTrackbars) {
        std::vector<const WindowRegistry::Window*> candidates;
        for (const auto& window : windows_.windows()) {
            if (!withTrackbars || !window.trackbars.empty()) candidates.push_back(&window);
        }
        return candidates.empty() ? nullptr : candidates[pick(static_cast<int>(candidates.size()))];
    }

    void moveTrackbar() {
        const auto* window = someWindow(true);
        if (window == nullptr) return;
        const auto& trackbar = window->trackbars[pick(static_cast<int>(window->trackbars.size()))];
        const int choice = pick(4);
        // Both ends get extra weight: with a maximum of 9, position 0 comes up in 1/4 + 1/2 * 1/10
        // = 30% of the moves.
        const int position = choice == 0 ? 0 : choice == 1 ? trackbar.maximum : pick(trackbar.maximum + 1);
        const std::string windowName = window->name;
        windows_.userMovesTrackbar(windowName, trackbar.name, position);
    }

    void mouse() {
        const auto* window = someWindow(false);
        if (window == nullptr) return;
        const cv::Size size = windows_.shown(window->name).size();
        // Reaches 20 pixels past each edge: for a width of 100, x runs from -20 to 119. The margin
        // also keeps the count above zero when the image is empty.
        const int x = pick(size.width + 40) - 20;
        const int y = pick(size.height + 40) - 20;
        // Event and flags are drawn separately, so they need not agree. The counts 8 and 5 below
        // must match the lengths of these arrays.
        static const int events[] = {0, 0, 0, 1, 4, 2, 3, 7};
        static const int flags[] = {0, 1, 1, 33, 2};
        windows_.userMouse(window->name, events[pick(8)], x, y, flags[pick(5)]);
    }

    std::optional<int> close() {
        const auto* window = someWindow(false);
        if (window == nullptr) return std::nullopt;
        // Closing the main window ends the session: seldom, so that sessions go deep.
        if (window->name == "image" && pick(10) != 0) return std::nullopt;
        // Copied because closing may remove the window that the pointer leads to.
        const std::string name = window->name;
        windows_.userClosesWindow(name);
        return std::nullopt;
    }

    std::mt19937 random_;
    ScriptedWindows& windows_;
};

void runRandomSession(unsigned seed) {
    SCOPED_TRACE("replay with RANDOM_SESSION_SEED=" + std::to_string(seed));
    static const std::vector<OddInput> inputs = oddInputs();
    Session session;
    // Seeds take the inputs in turn: with nine of them, seed 25 gets index 7, the PNG with alpha.
    // The file is named fruit.jpg whatever its format.
    const OddInput& input = inputs[seed % inputs.size()];
    SCOPED_TRACE("working image: " + input.what);
    writeBytes(session.path("fruit.jpg").string(), input.bytes);

    RandomUser user(seed, session.windows);
    for (int i = 0; i < 40; ++i) session.type(user.line());
    // Each step is a callback, not a ready key, so that act() can choose by the windows open when
    // it is called.
    for (int i = 0; i < eventsPerSession; ++i) session.windows.step([&user] { return user.act(); });

    int status = 0;
    ASSERT_NO_THROW(status = session.run([&session](const Platform& platform) {
        ToolSet tools = makeToolSet(platform);
        ToolSet checked;
        for (auto& [key, tool] : tools) {
            // Each tool keeps its key, so the menu reaches it as before, only through the check.
            checked.emplace(key,
                            std::make_unique<CheckedTool>(std::move(tool), session.windows, static_cast<char>(key)));
        }
        return checked;
    }));
    EXPECT_TRUE(status == 1 || status == 0 || status == -1) << "exit status " << status;
    for (const std::string name : {"acc_temp.jpg", "vysledek.jpg"}) {
        // A session need not save anything, so a missing result file is fine.
        if (session.exists(name)) {
            EXPECT_FALSE(session.readImage(name).empty()) << name << " is no image";
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(session.folder())) {
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << "half-written file left";
    }
}

class RandomSessions : public ::testing::TestWithParam<int> {};

TEST_P(RandomSessions, EndCleanly) {
    if (const char* replay = std::getenv("RANDOM_SESSION_SEED")) {
        // Only shard 0 replays; otherwise the same seed would run once in each of the 80 shards.
        if (GetParam() == 0) runRandomSession(static_cast<unsigned>(std::strtoul(replay, nullptr, 10)));
        return;
    }
    for (int i = 0; i < sessionsPerShard; ++i) {
        // Shards do not overlap: shard 3 runs seeds 75 to 99, and all 80 together run 0 to 1999.
        runRandomSession(static_cast<unsigned>(GetParam() * sessionsPerShard + i));
        // A failed ASSERT leaves only runRandomSession, so the shard has to stop here itself;
        // after a failed EXPECT it goes on to the next seed.
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomSessions, ::testing::Range(0, shards));

}  // namespace
}  // namespace wb::test
