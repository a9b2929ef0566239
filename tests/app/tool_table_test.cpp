// The table of tools: every tool reachable by a key of its own in the main
// menu, and by a name of its own on the command line.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/tool_table.h"

namespace wb {
namespace {

TEST(ToolTable, KeysAndCommandNamesAreDistinctAndNoKeyIsTheMenusOwn) {
    // The menu's own keys: default image, load, reload result, keep, clear.
    const std::string menuKeys = "dlisc";
    std::set<char> keys;
    std::set<std::string> names;
    for (const ToolDescription* tool : toolDescriptions()) {
        EXPECT_TRUE(keys.insert(tool->key).second) << "key '" << tool->key << "' twice";
        EXPECT_EQ(menuKeys.find(tool->key), std::string::npos) << "key '" << tool->key << "' is the menu's";
        EXPECT_TRUE(names.insert(tool->command.name).second) << tool->command.name << " twice";
        EXPECT_FALSE(tool->command.name.empty());
    }
    EXPECT_EQ(keys.size(), 7u);
}

}  // namespace
}  // namespace wb
