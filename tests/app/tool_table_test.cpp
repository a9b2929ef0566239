// The table of tools: every tool reachable by a key of its own in the main
// menu, and by a name of its own on the command line.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/tool_table.h"
#include "platform/image_files.h"
#include "tests/support/photo_like.h"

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

// What the recipe's script tells of a step's input rests on this: a tool's
// result has the channels of the image it reads, whatever its settings.
TEST(ToolTable, EveryToolsResultHasTheChannelsOfTheImageItReads) {
    using Kind = CommandParameter::Kind;
    const cv::Mat photo = test::photoLikeImage({64, 48});
    cv::Mat markers(photo.size(), CV_8UC3, cv::Scalar::all(0));
    markers(cv::Rect(4, 4, 6, 6)).setTo(cv::Scalar(0, 0, 255));
    markers(cv::Rect(40, 30, 6, 6)).setTo(cv::Scalar(0, 255, 0));
    for (const ToolDescription* tool : toolDescriptions()) {
        const CommandDescription& command = tool->command;
        const CommandParameter* choice = nullptr;
        for (const CommandParameter& parameter : command.parameters) {
            if (parameter.kind == Kind::choice) choice = &parameter;
        }
        const std::size_t choices = choice == nullptr ? 1 : choice->choices.size();
        for (std::size_t value = 0; value < choices; ++value) {
            SCOPED_TRACE(command.name + " choice " + std::to_string(value));
            ParameterValues values;
            for (const CommandParameter& parameter : command.parameters) {
                if (parameter.initial) values.set(parameter.name, *parameter.initial);
                if (parameter.kind == Kind::image) values.set(parameter.name, markers);
            }
            if (choice != nullptr) values.set(choice->name, static_cast<long long>(value));
            const Computed computed = command.prepare(values)(inMode(photo, command.input));
            ASSERT_EQ(computed.problem, "");
            EXPECT_EQ(computed.image.channels(), command.input == ColourMode::grey ? 1 : 3);
        }
    }
}

}  // namespace
}  // namespace wb
