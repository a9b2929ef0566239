/*
 * Sorts a tool's arguments into positional texts and named values, without judging whether a value
 * suits its parameter. Each --name is looked up with declared, which tells whether a value belongs
 * to it. The first mistake throws CommandLineError, so unless help was asked for, a split that is
 * returned has known names only, each given once.
 */
#include "command/argument_split.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "command/command_help.h"

namespace wb {

namespace {

using Kind = CommandParameter::Kind;

// What the command knows of a --name.
struct Declared {
    bool known = false;
    bool takesValue = false;
    bool takesFile = false;
};

Declared declared(const CommandDescription& command, const std::vector<CommandOption>& options,
                  const std::string& name) {
    for (const CommandParameter& parameter : command.parameters) {
        if (parameter.name == name) return {true, parameter.kind != Kind::flag, parameter.kind == Kind::image};
    }
    // Reached only when no parameter has the name, so a parameter hides an option called the same.
    // Options count as taking files, so a value such as "a/b" is accepted for them.
    for (const CommandOption& option : options) {
        if (option.name == name) return {true, option.takesValue, true};
    }
    return {};
}

// No value of a number or a choice has a path or an extension of letters:
// such a text is the file the value was forgotten before.
bool looksLikeFile(const std::string& text) {
    // "0.5" has the extension ".5" and passes as a value; "cat.png" and "a/b" are files. The size
    // test keeps "5.", whose extension is a lone dot, from counting as letters.
    if (text.find('/') != std::string::npos) return true;
    const std::string extension = std::filesystem::path(text).extension().string();
    return extension.size() > 1 &&
           std::all_of(extension.begin() + 1, extension.end(), [](unsigned char c) { return std::isalpha(c) != 0; });
}

}  // namespace

SplitArguments splitArguments(const CommandDescription& command, const std::vector<std::string>& arguments,
                              const std::vector<CommandOption>& options) {
    SplitArguments split;
    const auto end = std::find(arguments.begin(), arguments.end(), "--");
    // Help is asked for wherever it stands, whatever else is wrong.
    if (std::any_of(arguments.begin(), end, isHelpArgument)) {
        split.help = true;
        return split;
    }
    bool onlyPositional = false;
    std::string previousSwitch;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (onlyPositional || argument.rfind("--", 0) != 0) {
            // The key is the index the text is about to get: "--s 5" as the first arguments, with
            // s a switch, gives afterSwitch[0] = "--s" and positional[0] = "5".
            if (!previousSwitch.empty()) split.afterSwitch[split.positional.size()] = previousSwitch;
            split.positional.push_back(argument);
            previousSwitch.clear();
            continue;
        }
        previousSwitch.clear();
        if (argument == "--") {
            onlyPositional = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        // For "--size=5" equals is 6 and the name is the 4 characters from index 2. The first "="
        // counts, so a value may hold others.
        const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const std::string written = "--" + name;
        const Declared found = declared(command, options, name);
        if (!found.known) {
            throw CommandLineError("unknown parameter " + written + " of " + command.name + " (see " + applyProgram +
                                   " " + command.name + " --help)");
        }
        if (split.given.count(name) != 0) throw CommandLineError(written + " is given twice");
        if (!found.takesValue) {
            if (equals != std::string::npos) {
                throw CommandLineError(written + " is a switch and takes no value ('" + argument.substr(equals + 1) +
                                       "' given)");
            }
            split.given[name] = "";
            previousSwitch = written;
            continue;
        }
        // An empty text is no value, whatever the option: "--out-dir=" is no
        // folder and "--markers=" no file.
        if (equals != std::string::npos) {
            if (equals + 1 == argument.size()) throw CommandLineError(written + " needs a value");
            split.given[name] = argument.substr(equals + 1);
            continue;
        }
        // A next argument "-5" is taken, "--x" is not. The form with "=" skips these tests, so it
        // can carry a value that starts with "--" or looks like a file.
        if (i + 1 == arguments.size() || arguments[i + 1].empty() || arguments[i + 1].rfind("--", 0) == 0 ||
            (!found.takesFile && looksLikeFile(arguments[i + 1]))) {
            throw CommandLineError(written + " needs a value");
        }
        // Steps over the value, which the loop would otherwise read again as positional.
        split.given[name] = arguments[++i];
    }
    return split;
}

}  // namespace wb
