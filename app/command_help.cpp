/*
 * Builds the help texts of the command: the usage lines, the list of tools and the page of a
 * single tool. toolHelp writes a line head for each parameter and lets parameterSummary join
 * condition, range, initial value and help text, leaving out parts that are empty. wrapped then
 * breaks the result to the width the caller passes. The functions return strings and print
 * nothing, so the smaller ones can serve other messages too.
 */
#include "app/command_help.h"

#include <algorithm>
#include <sstream>

namespace wb {

namespace {

using Kind = CommandParameter::Kind;

// Gives up to six significant digits without trailing zeros, so 2.0 is shown as 2 and 0.25 as
// 0.25.
std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// A parameter of the right name but of another kind is passed over, and nullptr is returned if no
// choice matches.
const CommandParameter* choiceNamed(const CommandDescription& command, const std::string& name) {
    for (const CommandParameter& parameter : command.parameters) {
        if (parameter.kind == Kind::choice && parameter.name == name) return &parameter;
    }
    return nullptr;
}

}  // namespace

const char* const applyProgram = "workbench-apply";

std::string usage(const std::string& tool) {
    // Made a std::string because + cannot join a literal to a plain character pointer.
    const std::string program = applyProgram;
    return "usage: " + program + " " + tool + " [--PARAMETER VALUE]... INPUT OUTPUT\n" + "       " + program + " " +
           tool + " [--PARAMETER VALUE]... --out-dir DIR INPUT...\n";
}

// A choice holds an index and is shown by its name; a seed is shown in hexadecimal, so 255 becomes
// 0xff. Other values, such as flags and images, give an empty text, which parameterSummary leaves
// out.
std::string valueText(const ParameterValue& value, const CommandParameter& parameter) {
    if (const auto* whole = std::get_if<long long>(&value)) {
        if (parameter.kind == Kind::choice) return parameter.choices[static_cast<std::size_t>(*whole)];
        return std::to_string(*whole);
    }
    if (const auto* real = std::get_if<double>(&value)) return number(*real);
    if (const auto* seed = std::get_if<std::uint64_t>(&value)) {
        std::ostringstream text;
        text << "0x" << std::hex << *seed;
        return text.str();
    }
    return "";
}

// An empty text means there is no range to speak of. Choices are listed with the index before the
// name, as in "0 a, 1 b", since the placeholder offers both ways.
std::string parameterRange(const CommandParameter& parameter) {
    switch (parameter.kind) {
    case Kind::whole: return number(parameter.lowest) + ".." + number(parameter.highest);
    case Kind::real:
        return (parameter.lowestExcluded ? "above " : "from ") + number(parameter.lowest) + ", at most " +
               number(parameter.highest);
    case Kind::choice: {
        std::string names;
        for (std::size_t i = 0; i < parameter.choices.size(); ++i) {
            names += (i == 0 ? "" : ", ") + std::to_string(i) + " " + parameter.choices[i];
        }
        return names;
    }
    case Kind::seed: return "a whole number from 0 to 2^64 - 1, decimal or 0x hexadecimal";
    case Kind::flag:
    case Kind::image: return "";
    }
    return "";
}

// Empty in two cases, a missing initial value and one without a text, so parameterSummary has to
// look at initial itself to tell which parameters are required.
std::string parameterInitial(const CommandParameter& parameter) {
    return parameter.initial ? valueText(*parameter.initial, parameter) : "";
}

// onlyFor holds indices into the choice named by onlyWith; they are turned into names, as in "with
// --mode a or b". A parameter that applies in every case gives an empty text.
std::string parameterCondition(const CommandDescription& command, const CommandParameter& parameter) {
    if (parameter.onlyWith.empty()) return "";
    const CommandParameter* choice = choiceNamed(command, parameter.onlyWith);
    std::string text = "with --" + parameter.onlyWith;
    for (std::size_t i = 0; i < parameter.onlyFor.size(); ++i) {
        text += (i == 0 ? " " : " or ") + choice->choices[static_cast<std::size_t>(parameter.onlyFor[i])];
    }
    return text;
}

// Brings its own leading space, so that a flag's name is followed by nothing.
std::string parameterPlaceholder(const CommandParameter& parameter) {
    switch (parameter.kind) {
    case Kind::whole:
    case Kind::seed: return " N";
    case Kind::real: return " X";
    case Kind::choice: return " N|NAME";
    case Kind::image: return " FILE";
    case Kind::flag: return "";
    }
    return "";
}

std::string parameterSummary(const CommandDescription& command, const CommandParameter& parameter) {
    std::string text;
    if (const std::string condition = parameterCondition(command, parameter); !condition.empty()) {
        text += condition + ": ";
    }
    if (const std::string range = parameterRange(parameter); !range.empty()) text += range + "; ";
    // Tested before the text of the initial value: a flag with an initial value has no text, yet
    // must not be called required.
    if (!parameter.initial) {
        text += "required; ";
    } else if (const std::string initial = parameterInitial(parameter); !initial.empty()) {
        text += "initially " + initial + "; ";
    }
    return text + parameter.help;
}

std::string wrapped(const std::string& head, const std::string& text, std::size_t width) {
    std::string result = head;
    std::size_t column = head.size();
    std::istringstream words(text);
    bool first = true;
    for (std::string word; words >> word;) {
        // A word goes to the next line when it and the space before it would pass the width: at
        // column 95 with width 100, four letters still fit and five do not. A first word is
        // exempt, so a head is not left alone on its line.
        if (!first && column + 1 + word.size() > width) {
            result += "\n" + std::string(head.size(), ' ');
            column = head.size();
        } else if (!first) {
            result += ' ';
            ++column;
        }
        result += word;
        column += word.size();
        first = false;
    }
    return result + "\n";
}

std::string toolListHelp(const std::vector<const ToolDescription*>& tools, std::size_t width) {
    std::string text = usage("TOOL") + "       " + applyProgram + " [TOOL] --help\n\n" +
                       wrapped("",
                               "Applies one tool of the workbench to image files with stated settings, without a "
                               "window. OUTPUT's extension picks the format (PNG keeps every pixel). With --out-dir, "
                               "every INPUT is done, on all cores, and its result written into DIR under the input's "
                               "own name.",
                               width) +
                       "\nTools:\n";
    for (const ToolDescription* tool : tools) {
        std::string name = "  " + tool->command.name;
        // The name with its indent fills 13 columns, or one more than its own length if that is
        // greater, so at least one space stands before the summary: a name of 11 letters takes 2 +
        // 11 + 1 = 14.
        name.resize(std::max<std::size_t>(name.size() + 1, 13), ' ');
        text += wrapped(name, tool->command.summary + " (key '" + tool->key + "')", width);
    }
    return text;
}

std::string toolHelp(const ToolDescription& tool, std::size_t width) {
    const CommandDescription& command = tool.command;
    std::string text =
        usage(command.name) + "\n" +
        wrapped("", capitalised(command.summary) + ", as the workbench's tool on key '" + tool.key + "' computes it.",
                width) +
        "\nParameters (a parameter not given keeps its initial value):\n";
    for (const CommandParameter& parameter : command.parameters) {
        std::string head = "  --" + parameter.name + parameterPlaceholder(parameter);
        // Starts the descriptions at column 24, or two spaces behind a longer head. The padding
        // also sets the indent of the lines that follow, because wrapped measures the head.
        head.resize(std::max<std::size_t>(head.size() + 2, 24), ' ');
        text += wrapped(head, parameterSummary(command, parameter), width);
    }
    if (!command.notes.empty()) text += "\n" + wrapped("", command.notes, width);
    return text;
}

}  // namespace wb
