/*
 * Builds the help screens of workbench-apply and of the workbench out of the tools' descriptions.
 * toolListHelp and toolHelp join a usage block, an introduction and a list, and both end with
 * optionsAndStatus. A list line comes from entry, which pads its head to a column and lets wrapped
 * break the text beside it. The text for a parameter is put together in parameterSummary from its
 * condition, range, initial value and own help. Nothing here keeps state or prints: each function
 * returns its string, so the manual pages can ask for the same texts at another width.
 */
#include "command/command_help.h"

#include <algorithm>
#include <limits>
#include <sstream>

#include "command/file_arguments.h"

namespace wb {

namespace {

using Kind = CommandParameter::Kind;

// The stream's default format drops trailing zeros, so 199.0 reads "199" and 0.5 reads "0.5". It
// keeps six significant digits, and from 1000000 up it turns to an exponent, "1e+06".
std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string capitalised(std::string text) {
    // Works on the letters a to z alone and asks no locale; the test for an empty text comes
    // first, since text[0] is read after it.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// The pointer leads into command.parameters and is good only as long as that list stands
// unchanged. A parameter of the same name but another kind is passed over, and null means no such
// choice.
const CommandParameter* choiceNamed(const CommandDescription& command, const std::string& name) {
    for (const CommandParameter& parameter : command.parameters) {
        if (parameter.kind == Kind::choice && parameter.name == name) return &parameter;
    }
    return nullptr;
}

}  // namespace

const char* const applyProgram = "workbench-apply";

std::string usage(const std::string& tool, std::size_t width) {
    const std::string program = std::string(applyProgram) + " ";
    const std::string usageHead = "usage: ";
    const std::string indent(usageHead.size(), ' ');
    // A line too long goes on under the program's arguments.
    const std::string command = tool + " [--PARAMETER VALUE]... [OPTION]...";
    // The whole head counts as indentation for the lines that follow, here 7 + 16 = 23 columns.
    // The two short lines at the end are joined by hand and do not look at width.
    return wrapped(usageHead + program, command + " INPUT OUTPUT", width) +
           wrapped(indent + program, command + " --out-dir DIR INPUT...", width) + indent + program +
           "[TOOL] --help\n" + indent + program + "--version\n";
}

std::string exitStatusText() {
    return "0 when every result was written; 1 when a file failed (missing, unreadable, damaged, unwritable, the "
           "disk full), the other inputs of a batch done all the same, or what it prints could not be written out; "
           "2 when the command line is wrong: nothing is read or written then, and an existing OUTPUT stays as it "
           "was. Ended by SIGINT, SIGTERM or SIGHUP, it removes its temporary files first: the shell's status is "
           "then 128 + the signal's number.";
}

// The type held in the value decides the format, and the parameter's kind is asked only for whole
// numbers, where a choice is stored as an index. That index must lie within choices, since it is
// not checked here. A value of none of the three number types gives an empty text.
std::string valueText(const ParameterValue& value, const CommandParameter& parameter) {
    if (const auto* whole = std::get_if<long long>(&value)) {
        if (parameter.kind == Kind::choice) return parameter.choices[static_cast<std::size_t>(*whole)];
        return std::to_string(*whole);
    }
    if (const auto* real = std::get_if<double>(&value)) return number(*real);
    if (const auto* seed = std::get_if<std::uint64_t>(&value)) {
        std::ostringstream text;
        // No padding with zeros: 255 is written 0xff.
        text << "0x" << std::hex << *seed;
        return text.str();
    }
    return "";
}

std::string parameterRange(const CommandParameter& parameter) {
    switch (parameter.kind) {
    case Kind::whole: return number(parameter.lowest) + ".." + number(parameter.highest);
    case Kind::real:
        // A highest value equal to the largest double means that there is no upper limit, and the
        // text then stops after the lower one: a lowest of 1 gives "from 1".
        return (parameter.lowestExcluded ? "above " : "from ") + number(parameter.lowest) +
               (parameter.highest < std::numeric_limits<double>::max() ? ", at most " + number(parameter.highest) : "");
    case Kind::choice: {
        std::string names;
        for (std::size_t i = 0; i < parameter.choices.size(); ++i) {
            // The number before a name is its index in choices, the same number that a value of
            // this kind holds, so the order of choices is part of what the user sees.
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

// A missing initial value and one without text both come out empty, so parameterSummary looks at
// parameter.initial itself to tell a required parameter from a switch.
std::string parameterInitial(const CommandParameter& parameter) {
    return parameter.initial ? valueText(*parameter.initial, parameter) : "";
}

// When onlyFor is not empty, onlyWith must name a choice of the same command, and onlyFor must
// hold indices into its choices; neither is checked here. With onlyWith "mode", choices a, b, c
// and onlyFor 0 and 2, the text is "with --mode a or c".
std::string parameterCondition(const CommandDescription& command, const CommandParameter& parameter) {
    if (parameter.onlyWith.empty()) return "";
    const CommandParameter* choice = choiceNamed(command, parameter.onlyWith);
    std::string text = "with --" + parameter.onlyWith;
    for (std::size_t i = 0; i < parameter.onlyFor.size(); ++i) {
        text += (i == 0 ? " " : " or ") + choice->choices[static_cast<std::size_t>(parameter.onlyFor[i])];
    }
    return text;
}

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

// Parts that are empty leave no separator behind. A whole parameter from 0 to 199, initially 10,
// with the help "the limit" gives "0..199; initially 10; the limit".
std::string parameterSummary(const CommandDescription& command, const CommandParameter& parameter) {
    std::string text;
    if (const std::string condition = parameterCondition(command, parameter); !condition.empty()) {
        text += condition + ": ";
    }
    if (const std::string range = parameterRange(parameter); !range.empty()) text += range + "; ";
    // The missing value is tested before its text: a switch has an initial value with nothing to
    // show and must not be called required.
    if (!parameter.initial) {
        text += "required; ";
    } else if (const std::string initial = parameterInitial(parameter); !initial.empty()) {
        text += "initially " + initial + "; ";
    }
    return text + parameter.help;
}

// Fills lines greedily. Text is read word by word, so line breaks and runs of spaces in it become
// single spaces; manual_pages.cpp relies on this when it takes two spaces as the end of an entry's
// head. Lengths are counted in bytes. The result ends with one newline, even when text is empty.
std::string wrapped(const std::string& head, const std::string& text, std::size_t width) {
    std::string result = head;
    std::size_t column = head.size();
    std::istringstream words(text);
    bool first = true;
    for (std::string word; words >> word;) {
        // The 1 is the space before the word. With a head of 2, a width of 10 and the words "abcd
        // efgh", the column is 6 after the first word and 6 + 1 + 4 = 11 is too much, so "efgh"
        // starts a new line. The first word stays beside the head however long it is, and a word
        // longer than the width is not cut.
        if (!first && column + 1 + word.size() > width) {
            result += '\n';
            result.append(head.size(), ' ');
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

namespace {

// An entry of a two-column list: the head padded to column, the text wrapped
// beside it.
std::string entry(std::string head, std::size_t column, const std::string& text, std::size_t width) {
    // At least two spaces follow the head, even when it is wider than the column: "  -h, --help"
    // grows from 12 to 24 characters, while a head of 23 becomes 25 and moves only its own text to
    // the right. helpEntry in manual_pages.cpp finds the end of the head by these two spaces.
    head.resize(std::max<std::size_t>(head.size() + 2, column), ' ');
    return wrapped(head, text, width);
}

// The shared end of both help screens. --help and --version are not among fileOptions, so they are
// listed by hand; an option's placeholder brings its own leading space.
std::string optionsAndStatus(std::size_t width) {
    std::string text = "\nOptions:\n";
    for (const CommandOption& option : fileOptions()) {
        text += entry("  --" + option.name + option.placeholder, 24, option.help, width);
    }
    text += entry("  -h, --help", 24, "this help, wherever it stands", width);
    text += entry("  --version", 24, "the version", width);
    return text + "\nExit status:\n" + wrapped("  ", exitStatusText(), width);
}

}  // namespace

std::string workbenchHelp(std::size_t width) {
    return "usage: workbench\n       workbench --help\n       workbench --version\n\n" +
           wrapped("",
                   "Opens fruit.jpg of the current folder in the window \"image\", prints a menu of one-letter "
                   "commands on the console and lets you try one classic method of image processing at a time on "
                   "it, recomputed as its trackbars move. Keys are read in its windows, image names typed on the "
                   "console. --help prints this and --version the version, without a window; any other argument "
                   "is ignored.",
                   width) +
           "\n" +
           wrapped("",
                   "The manual, man workbench, tells every key, file and exit status; " + std::string(applyProgram) +
                       " computes the same tools on image files without a window.",
                   width);
}

// applyManual takes this text apart again by its layout: the usage lines must be the first block,
// an empty line must part the blocks, and a heading must start at the margin and end with a colon.
std::string toolListHelp(const std::vector<const ToolDescription*>& tools, std::size_t width) {
    std::string text = usage("TOOL", width) + "\n" +
                       wrapped("",
                               "Applies one tool of the workbench to image files with stated settings, without a "
                               "window. OUTPUT's extension picks the format (PNG keeps every pixel). An INPUT the "
                               "decoder warned about (cut off, a wrong checksum) is named and not computed from.",
                               width) +
                       "\nTools:\n";
    for (const ToolDescription* tool : tools) {
        // Names of up to 9 characters line up, as 2 + 9 + 2 = 13; a longer one shifts the text of
        // its own entry.
        text += entry("  " + tool->command.name, 13, tool->command.summary + " (key '" + tool->key + "')", width);
    }
    return text + optionsAndStatus(width);
}

std::string toolHelp(const ToolDescription& tool, std::size_t width) {
    const CommandDescription& command = tool.command;
    // The summary opens a sentence here and so gets a capital; the tool list and the manual pages
    // use it as it stands.
    std::string text =
        usage(command.name, width) + "\n" +
        wrapped("", capitalised(command.summary) + ", as the workbench's tool on key '" + tool.key + "' computes it.",
                width) +
        "\nParameters (a parameter not given keeps its initial value):\n";
    for (const CommandParameter& parameter : command.parameters) {
        text += entry("  --" + parameter.name + parameterPlaceholder(parameter), 24,
                      parameterSummary(command, parameter), width);
    }
    // The empty line ends the parameter list; without notes it is left out too, because
    // optionsAndStatus begins with one of its own.
    if (!command.notes.empty()) {
        text += '\n';
        text += wrapped("", command.notes, width);
    }
    return text + optionsAndStatus(width);
}

}  // namespace wb
