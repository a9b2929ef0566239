// The keys each tool declares, which its manual lists, against what the tool
// does in its windows: a declared key acts, and no other letter does.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/tool_table.h"
#include "tests/support/expect.h"
#include "tests/support/session.h"

namespace wb::test {
namespace {

// What the user sees at one moment: the console so far, every open window's
// image, and whether a result was saved.
struct Seen {
    std::string console;
    std::vector<std::pair<std::string, cv::Mat>> windows;
    bool saved = false;
};

Seen seenIn(const Session& session) {
    Seen seen{session.transcript(), {}, session.exists(scratchResultFile)};
    for (const std::string& window : session.windows.openWindows()) {
        seen.windows.emplace_back(window, session.windows.shown(window).clone());
    }
    return seen;
}

bool same(const Seen& before, const Seen& after) {
    if (before.console != after.console || before.saved != after.saved) return false;
    if (before.windows.size() != after.windows.size()) return false;
    for (std::size_t i = 0; i < before.windows.size(); ++i) {
        if (before.windows[i].first != after.windows[i].first) return false;
        if (!sameImage(before.windows[i].second, after.windows[i].second)) return false;
    }
    return true;
}

const std::vector<cv::Point> stroke{{20, 20}, {40, 30}, {45, 50}};

// The tool entered from the menu, a stroke drawn in each of its windows (so
// that a key that clears has something to clear), then keys pressed: what
// the user saw before the keys and after them.
std::pair<Seen, Seen> pressInTool(const ToolDescription& tool, const std::vector<int>& keys) {
    Session session;
    session.writeImage("fruit.jpg", sampleImage());
    // The mean-shift tool's three values, twice: it asks again after its 'z'.
    session.type("5 30 1").type("5 30 1");
    Seen before;
    Seen after;
    const auto look = [&session](Seen& seen) {
        return [&session, &seen]() -> std::optional<int> {
            seen = seenIn(session);
            return std::nullopt;
        };
    };
    session.windows.press(tool.key).step([&]() -> std::optional<int> {
        for (const std::string& window : session.windows.openWindows()) session.windows.userStrokes(window, stroke);
        return std::nullopt;
    });
    session.windows.step(look(before));
    for (const int key : keys) session.windows.press(key);
    session.windows.step(look(after));
    session.windows.escape().escape();
    session.run();
    return {before, after};
}

int codeOf(const ToolKey& key) { return key.key == "ENTER" ? key::enter : key.key.size() == 1 ? key.key[0] : 0; }

TEST(ToolKeys, EveryKeyAToolDeclaresActsAndNoOtherLetterDoes) {
    for (const ToolDescription* tool : toolDescriptions()) {
        std::string declared;
        for (const ToolKey& key : tool->keys) {
            const int code = codeOf(key);
            // A mouse button is no key.
            if (code == 0) continue;
            declared += static_cast<char>(code);
            const auto [before, after] = pressInTool(*tool, {code});
            EXPECT_FALSE(same(before, after)) << tool->command.name << ": '" << key.key << "' did nothing";
        }
        std::vector<int> others;
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            if (declared.find(letter) == std::string::npos) others.push_back(letter);
        }
        const auto [before, after] = pressInTool(*tool, others);
        EXPECT_TRUE(same(before, after)) << tool->command.name << ": a letter it does not declare acted";
    }
}

}  // namespace
}  // namespace wb::test
