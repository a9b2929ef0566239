/*
 * Sorts a tool's arguments into named texts and positional ones without converting values or
 * judging whether they fit together. splitArguments asks declared about each name, since whether
 * the next argument is a value depends on the parameter's kind or the option's takesValue.
 */
#include "app/argument_split.h"

#include <algorithm>

#include "app/command_help.h"

namespace wb {

namespace {

using Kind = CommandParameter::Kind;

// Whether --name is a parameter or an option, and whether it takes a value.
struct Declared {
    bool known = false;
    bool takesValue = false;
};

// Parameters are searched first, so one would hide an option of the same name. A flag is known but
// takes no value.
Declared declared(const CommandDescription& command, const std::vector<CommandOption>& options,
                  const std::string& name) {
    for (const CommandParameter& parameter : command.parameters) {
        if (parameter.name == name) return {true, parameter.kind != Kind::flag};
    }
    for (const CommandOption& option : options) {
        if (option.name == name) return {true, option.takesValue};
    }
    return {};
}

}  // namespace

SplitArguments splitArguments(const CommandDescription& command, const std::vector<std::string>& arguments,
                              const std::vector<CommandOption>& options) {
    SplitArguments split;
    bool onlyPositional = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A single dash does not make a name: "-5" is positional, and so is everything after a
        // lone "--".
        if (onlyPositional || argument.rfind("--", 0) != 0) {
            split.positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyPositional = true;
            continue;
        }
        // Returns at once with what was gathered so far; later arguments stay unchecked.
        if (argument == "--help") {
            split.help = true;
            return split;
        }
        const std::string name = argument.substr(2);
        const Declared found = declared(command, options, name);
        if (!found.known) {
            throw CommandLineError("unknown parameter " + argument + " of " + command.name + " (see " + applyProgram +
                                   " " + command.name + " --help)");
        }
        if (split.given.count(name) != 0) throw CommandLineError(argument + " is given twice");
        if (!found.takesValue) {
            split.given[name] = "";
            continue;
        }
        if (i + 1 == arguments.size()) throw CommandLineError(argument + " needs a value");
        // Takes the next argument even if it starts with dashes, and steps past it.
        split.given[name] = arguments[++i];
    }
    return split;
}

}  // namespace wb
