/*
 * Runs one tool of the workbench on image files from the command line. runApplyCommand has parse
 * turn the arguments into an Invocation, lets the tool prepare a computation from its values, and
 * applies that to one image or to a batch on several threads. Parsing gathers the texts by name
 * first and converts them later, because a choice decides which other parameters apply. A wrong
 * command is thrown as BadCommand wherever it is noticed and becomes one line and status 2 in
 * runApplyCommand. Folders, extensions and clashing names are checked before the first result is
 * computed.
 */
#include "app/apply_command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

namespace wb {

namespace {

namespace fs = std::filesystem;
using Kind = CommandParameter::Kind;

const std::string program = "workbench-apply";

// Something wrong with the command line, worded for its one line.
class BadCommand : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The seven spaces before the second form are as wide as "usage: ", so both forms line up. The
// tool may be a real name or the word TOOL, as in the general help.
std::string usage(const std::string& tool) {
    return "usage: " + program + " " + tool + " [--PARAMETER VALUE]... INPUT OUTPUT\n" + "       " + program + " " +
           tool + " [--PARAMETER VALUE]... --out-dir DIR INPUT...\n";
}

// A stream's default format gives six significant digits and no trailing zeros: 0.5 stays 0.5 and
// 100.0 becomes 100, where std::to_string would write 0.500000.
std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Turns a value back into what a user would type. A choice is stored as its index, so the kind
// must be looked at before the number is printed. Flags and images have no text and give an empty
// string, which toolHelp takes as a sign to leave out "initially".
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

// Serves both the help and the messages of parseValue, so the two word a range alike. A whole
// parameter from 1 to 9 gives "1..9"; a real one above 0 with highest 5 gives "above 0, at most
// 5".
std::string rangeText(const CommandParameter& parameter) {
    switch (parameter.kind) {
    case Kind::whole: return number(parameter.lowest) + ".." + number(parameter.highest);
    case Kind::real:
        // A highest value equal to the largest double means there is no upper bound, so none is
        // printed.
        return (parameter.lowestExcluded ? "above " : "from ") + number(parameter.lowest) +
               (parameter.highest < std::numeric_limits<double>::max() ? ", at most " + number(parameter.highest) : "");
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

// The leading space belongs to the placeholder, so that a flag, which takes no value, adds nothing
// after its name.
std::string placeholder(Kind kind) {
    switch (kind) {
    case Kind::whole:
    case Kind::seed: return " N";
    case Kind::real: return " X";
    case Kind::choice: return " N|NAME";
    case Kind::image: return " FILE";
    case Kind::flag: return "";
    }
    return "";
}

std::string toolList(const std::vector<const ToolDescription*>& tools) {
    std::string text = usage("TOOL") + "       " + program + " [TOOL] --help\n\n" +
                       "Applies one tool of the workbench to image files with stated settings, without a window.\n"
                       "OUTPUT's extension picks the format (PNG keeps every pixel). With --out-dir, every INPUT\n"
                       "is done, on all cores, and its result written into DIR under the input's own name.\n\n"
                       "Tools:\n";
    for (const ToolDescription* tool : tools) {
        std::string name = tool->command.name;
        // resize would cut a longer name, hence the maximum: short names are padded to 11
        // characters and longer ones keep their length.
        name.resize(std::max<std::size_t>(name.size(), 11), ' ');
        text += "  " + name + tool->command.summary + " (key '" + tool->key + "')\n";
    }
    return text;
}

// The text in lines of at most width characters, every line after the first
// indented as far as the first one's head.
std::string wrapped(const std::string& head, const std::string& text, std::size_t width = 100) {
    std::string result = head;
    std::size_t column = head.size();
    std::istringstream words(text);
    // The first word follows the head directly, with neither a space nor a break, however long it
    // is. Reading by words also turns line breaks and repeated spaces in the text into single
    // spaces.
    bool first = true;
    for (std::string word; words >> word;) {
        // The 1 counts the space before the word. With a head of 4 and a width of 10, "abc de fg"
        // puts abc at column 7, de just fits at 7 + 1 + 2 = 10, and fg would reach 13, so it
        // starts a new line at column 4.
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

// Changes a leading ASCII letter from a to z; a text that is empty or starts otherwise comes back
// as it was.
std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// Looks among the choice parameters alone: a parameter of this name but of another kind gives
// nullptr too. The pointer leads into command and lasts as long as its parameters do.
const CommandParameter* choiceNamed(const CommandDescription& command, const std::string& name) {
    for (const CommandParameter& parameter : command.parameters) {
        if (parameter.kind == Kind::choice && parameter.name == name) return &parameter;
    }
    return nullptr;
}

std::string toolHelp(const ToolDescription& tool) {
    const CommandDescription& command = tool.command;
    std::string text =
        usage(command.name) + "\n" +
        wrapped("", capitalised(command.summary) + ", as the workbench's tool on key '" + tool.key + "' computes it.") +
        "\nParameters (a parameter not given keeps its initial value):\n";
    for (const CommandParameter& parameter : command.parameters) {
        std::string head = "  --" + parameter.name + placeholder(parameter.kind);
        // Help texts start at column 24, or two spaces after a head too long for that: a head of
        // 12 characters is padded to 24, one of 26 to 28. wrapped then indents the following lines
        // by the same width.
        head.resize(std::max<std::size_t>(head.size() + 2, 24), ' ');
        std::string body;
        // A conditional parameter begins with its condition. onlyFor holds indices into the
        // controlling choice, which are printed as names, giving for instance "with --mode a or b:
        // ".
        if (!parameter.onlyWith.empty()) {
            const CommandParameter* choice = choiceNamed(command, parameter.onlyWith);
            body += "with --" + parameter.onlyWith;
            for (std::size_t i = 0; i < parameter.onlyFor.size(); ++i) {
                const int value = parameter.onlyFor[i];
                body += (i == 0 ? " " : " or ") + choice->choices[static_cast<std::size_t>(value)];
            }
            body += ": ";
        }
        const std::string range = rangeText(parameter);
        if (!range.empty()) body += range + "; ";
        // No initial value means that parse insists on the parameter. An initial value without a
        // text, such as a flag's, is neither announced as required nor printed.
        if (parameter.initial) {
            const std::string initial = valueText(*parameter.initial, parameter);
            if (!initial.empty()) body += "initially " + initial + "; ";
        } else {
            body += "required; ";
        }
        text += wrapped(head, body + parameter.help);
    }
    if (!command.notes.empty()) text += "\n" + wrapped("", command.notes);
    return text;
}

// Accepts the text only if from_chars consumes it to its end, so "12px", " 12" and "+12" fail, as
// does a number too large for Number. A minus sign is accepted for signed types alone, so a seed
// of -1 is refused.
template <class Number>
bool parseWhole(std::string_view text, Number& value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The type of the returned value matters as much as its content: whole numbers and choices give a
// long long, reals a double, seeds a std::uint64_t and flags a bool. Readers such as valueText
// tell the kinds apart by it.
ParameterValue parseValue(const CommandParameter& parameter, const std::string& text) {
    const std::string what = "--" + parameter.name + ": ";
    switch (parameter.kind) {
    case Kind::whole: {
        long long value = 0;
        if (!parseWhole(text, value)) throw BadCommand(what + "'" + text + "' is not a whole number");
        // The ranges are small whole numbers: as doubles they are exact.
        if (value < static_cast<long long>(parameter.lowest) || value > static_cast<long long>(parameter.highest)) {
            throw BadCommand(what + text + " is out of its range " + rangeText(parameter));
        }
        return value;
    }
    case Kind::real: {
        double value = 0.0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars also reads "inf" and "nan" as doubles; isfinite keeps them out, since a nan
        // would slip through range comparisons written as a test for being too large.
        if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value)) {
            throw BadCommand(what + "'" + text + "' is not a number");
        }
        const bool aboveLowest = parameter.lowestExcluded ? value > parameter.lowest : value >= parameter.lowest;
        if (!aboveLowest || value > parameter.highest) {
            throw BadCommand(what + text + " is out of its range, " + rangeText(parameter));
        }
        return value;
    }
    case Kind::choice: {
        long long index = 0;
        // An index is tried before a name. With three choices, "2" gives the third, while "3" is
        // no index and goes on to the search by name, whose failure lists the possible answers.
        if (parseWhole(text, index) && index >= 0 && index < static_cast<long long>(parameter.choices.size())) {
            return index;
        }
        const auto named = std::find(parameter.choices.begin(), parameter.choices.end(), text);
        if (named == parameter.choices.end()) {
            throw BadCommand(what + "'" + text + "' is none of " + rangeText(parameter));
        }
        // The cast turns the iterator difference into a long long, the same type the index branch
        // returns and the one parse asks for with std::get.
        return static_cast<long long>(named - parameter.choices.begin());
    }
    case Kind::seed: {
        std::uint64_t value = 0;
        const bool hexadecimal = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
        // from_chars does not take a 0x prefix even in base 16, so it is cut off first: "0xff" is
        // read as ff and gives 255. A bare "0x" leaves an empty text, which parseWhole refuses.
        if (!(hexadecimal ? parseWhole(std::string_view(text).substr(2), value, 16) : parseWhole(text, value))) {
            throw BadCommand(what + "'" + text + "' is not a seed (" + rangeText(parameter) + ")");
        }
        return value;
    }
    // A flag's presence is its value; the empty text that parse stores for it is not looked at.
    case Kind::flag: return true;
    case Kind::image: return cv::Mat();  // read once the whole command is known to be good
    }
    throw BadCommand(what + "cannot be read");
}

// What the command line says, before any file is touched.
struct Invocation {
    // Points into the caller's tool list and is not owned. Once parse has returned it is set, even
    // when help was asked for.
    const ToolDescription* tool = nullptr;
    ParameterValues values;
    std::map<std::string, std::string> images;  // image parameters: their files
    // In the order given on the command line; exactly one without outDir, at least one with it.
    std::vector<std::string> inputs;
    // Unless help is set, parse leaves exactly one of output and outDir filled, and
    // runApplyCommand picks the single image or the batch by that.
    std::optional<std::string> output;
    std::optional<std::string> outDir;
    // When this is true, just the tool is filled in besides; the values and files were not
    // examined.
    bool help = false;
};

// A parameter without a condition applies in every case. Otherwise the index chosen for onlyWith
// must be listed in onlyFor; a name missing from choices counts as -1, which is no index of a
// choice.
bool appliesWith(const CommandParameter& parameter, const std::map<std::string, long long>& choices) {
    if (parameter.onlyWith.empty()) return true;
    const auto chosen = choices.find(parameter.onlyWith);
    const long long value = chosen == choices.end() ? -1 : chosen->second;
    return std::find(parameter.onlyFor.begin(), parameter.onlyFor.end(), value) != parameter.onlyFor.end();
}

Invocation parse(const std::vector<std::string>& arguments, const std::vector<const ToolDescription*>& tools) {
    Invocation invocation;
    // Reads arguments.front(), so the list must not be empty; runApplyCommand has dealt with that
    // case before.
    const auto tool = std::find_if(tools.begin(), tools.end(),
                                   [&](const ToolDescription* t) { return t->command.name == arguments.front(); });
    if (tool == tools.end()) {
        std::string names;
        for (const ToolDescription* t : tools) names += (names.empty() ? "" : ", ") + t->command.name;
        throw BadCommand("unknown tool '" + arguments.front() + "'; the tools are " + names);
    }
    invocation.tool = *tool;
    const CommandDescription& command = invocation.tool->command;

    // Every --name with its text first: which parameters apply depends on the choices.
    std::map<std::string, std::string> given;
    std::vector<std::string> positional;
    bool onlyPositional = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Two dashes make a parameter, so "-5" or "-h" after the tool's name counts as a file.
        // After a lone "--" everything does, which allows file names that begin with dashes.
        if (onlyPositional || argument.rfind("--", 0) != 0) {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyPositional = true;
            continue;
        }
        // Ends the parsing at once, so missing files or values do not stand in the way of the
        // help. A mistake further left has already been thrown by then.
        if (argument == "--help") {
            invocation.help = true;
            return invocation;
        }
        const std::string name = argument.substr(2);
        const auto declared = std::find_if(command.parameters.begin(), command.parameters.end(),
                                           [&](const CommandParameter& p) { return p.name == name; });
        if (name != "out-dir" && declared == command.parameters.end()) {
            throw BadCommand("unknown parameter " + argument + " of " + command.name + " (see " + program + " " +
                             command.name + " --help)");
        }
        if (given.count(name) != 0) throw BadCommand(argument + " is given twice");
        // out-dir passes the check above without being declared, so declared may be the end
        // iterator here and has to be tested before it is dereferenced.
        if (declared != command.parameters.end() && declared->kind == Kind::flag) {
            given[name] = "";
            continue;
        }
        if (i + 1 == arguments.size()) throw BadCommand(argument + " needs a value");
        // The next argument is taken as the value whatever it looks like, so "--shift -3" works,
        // and advancing i keeps it from being read again as a file.
        given[name] = arguments[++i];
    }
    // Taken out of given because it is no parameter of the tool: the check for unused names
    // further down would otherwise refuse it.
    if (const auto outDir = given.find("out-dir"); outDir != given.end()) {
        invocation.outDir = outDir->second;
        given.erase(outDir);
    }

    // The choices are settled before anything else is converted, since appliesWith needs their
    // indices. One that was not given counts with its initial value, so conditions hold for
    // defaults as well.
    std::map<std::string, long long> choices;
    for (const CommandParameter& parameter : command.parameters) {
        if (parameter.kind != Kind::choice) continue;
        const auto text = given.find(parameter.name);
        const ParameterValue value = text != given.end() ? parseValue(parameter, text->second) : *parameter.initial;
        choices[parameter.name] = std::get<long long>(value);
    }
    std::set<std::string> used;
    for (const CommandParameter& parameter : command.parameters) {
        // A parameter that does not apply is skipped before the check for required ones: it is
        // neither demanded nor set to its initial value.
        if (!appliesWith(parameter, choices)) continue;
        const auto text = given.find(parameter.name);
        if (text == given.end()) {
            if (!parameter.initial) throw BadCommand("--" + parameter.name + " is required");
            invocation.values.set(parameter.name, *parameter.initial);
            continue;
        }
        used.insert(parameter.name);
        // Just the file name is kept. runApplyCommand loads the image later, so that a mistake
        // elsewhere in the command is found without reading a file.
        if (parameter.kind == Kind::image) {
            invocation.images[parameter.name] = text->second;
        } else {
            invocation.values.set(parameter.name, parseValue(parameter, text->second));
        }
    }
    // What was given but not used is declared, yet belongs to another choice. It is refused rather
    // than dropped, so that nobody believes a setting had an effect.
    for (const auto& [name, text] : given) {
        if (used.count(name) == 0) {
            throw BadCommand("--" + name + " does not go with the chosen " +
                             (choices.empty() ? std::string("settings") : "--" + choices.begin()->first));
        }
    }

    if (invocation.outDir) {
        if (positional.empty()) throw BadCommand("--out-dir needs at least one INPUT");
        invocation.inputs = std::move(positional);
    } else {
        if (positional.size() != 2) throw BadCommand("expected INPUT and OUTPUT (see " + program + " --help)");
        invocation.inputs = {positional[0]};
        invocation.output = positional[1];
    }
    return invocation;
}

// A file the results may be written to: its folder exists and takes files, and
// its extension names a format OpenCV writes.
void checkWritable(const fs::path& path, const std::string& what, const ImageFiles& files) {
    // OpenCV judges by the extension alone; the file need not exist.
    if (!cv::haveImageWriter(path.string())) {
        throw BadCommand(what + " " + path.string() + ": no image format is known by its extension");
    }
    // A bare name such as "result.png" has an empty parent path, which is no folder to look up, so
    // the current one is named instead. The messages show the folder as given, while the tests use
    // the resolved one.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const fs::path found = files.resolve(folder.string());
    std::error_code error;
    if (!fs::is_directory(found, error))
        throw BadCommand(what + " " + path.string() + ": no folder " + folder.string());
    if (::access(found.c_str(), W_OK) != 0) {
        throw BadCommand(what + " " + path.string() + ": the folder " + folder.string() + " is read-only");
    }
}

// One image: read, computed, written. The problem, if any.
std::optional<std::string> applyToFile(const Computation& computation, ColourMode input, const std::string& from,
                                       const fs::path& to, const ImageFiles& files) {
    const cv::Mat image = files.load(from, input);
    // An empty image is how a failed load shows itself, so it must be caught before the
    // computation gets it.
    if (image.empty()) return "cannot read " + from + " as an image";
    const Computed computed = computation(image);
    if (!computed.problem.empty()) return from + ": " + computed.problem;
    if (!files.save(to.string(), computed.image)) return "cannot write " + to.string();
    return std::nullopt;
}

// Several images on all cores, a line of progress on a terminal.
int applyToFiles(const Invocation& invocation, const Computation& computation, Console& errors,
                 const ImageFiles& files) {
    const fs::path outDir = *invocation.outDir;
    const fs::path foundOutDir = files.resolve(outDir.string());
    std::error_code error;
    if (!fs::is_directory(foundOutDir, error)) throw BadCommand("--out-dir " + outDir.string() + ": no such folder");
    if (::access(foundOutDir.c_str(), W_OK) != 0) throw BadCommand("--out-dir " + outDir.string() + " is read-only");
    // Stands index for index beside invocation.inputs, which is how the parallel loop finds the
    // result's path for an input.
    std::vector<fs::path> outputs;
    std::set<fs::path> names;
    for (const std::string& input : invocation.inputs) {
        const fs::path output = outDir / fs::path(input).filename();
        // Folders of the inputs are dropped, so a/x.png and b/x.png would both become x.png in the
        // output folder. This is thrown before the loop starts, while nothing has been written.
        if (!names.insert(output.filename()).second) {
            throw BadCommand("two inputs are named " + output.filename().string() + ": their results would collide");
        }
        checkWritable(output, "the result", files);
        outputs.push_back(output);
    }

    std::mutex reporting;
    std::size_t finished = 0;
    bool failed = false;
    const std::size_t count = invocation.inputs.size();
    // Called once for each input, from whichever thread handled it. The lock covers the counter,
    // the failure mark and the console together, so that lines do not mix and the count shown
    // rises by one.
    const auto report = [&](const std::optional<std::string>& problem) {
        const std::lock_guard<std::mutex> lock(reporting);
        ++finished;
        if (problem) {
            failed = true;
            // Empties the progress line first, so that the problem does not end up behind it; the
            // progress is then written anew below.
            errors.rewriteLine("");
            errors.print(program + ": " + *problem + "\n");
        }
        errors.rewriteLine(program + ": " + std::to_string(finished) + " of " + std::to_string(count) + " done");
    };
    // The last argument asks for as many stripes as there are images, so that threads take them in
    // small portions and one slow image does not hold up a long run of others.
    cv::parallel_for_(
        cv::Range(0, static_cast<int>(count)),
        [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i) {
                const std::string& input = invocation.inputs[static_cast<std::size_t>(i)];
                const fs::path& output = outputs[static_cast<std::size_t>(i)];
                std::error_code ignored;
                // The result would take the input's place: the input is worth more.
                if (fs::equivalent(files.resolve(input), files.resolve(output.string()), ignored)) {
                    report("the result of " + input + " would overwrite it; choose another --out-dir");
                    continue;
                }
                report(applyToFile(computation, invocation.tool->command.input, input, output, files));
            }
        },
        static_cast<double>(count));
    errors.rewriteLine("");
    return failed ? 1 : 0;
}

}  // namespace

int runApplyCommand(const std::vector<std::string>& arguments, const std::vector<const ToolDescription*>& tools,
                    Console& out, Console& errors, const ImageFiles& files) {
    if (arguments.empty()) {
        errors.print(usage("TOOL") + "(" + program + " --help lists the tools)\n");
        return 2;
    }
    // Looked at before parse, which would take the first argument for a tool's name. The short -h
    // is understood in this place alone.
    if (arguments.front() == "--help" || arguments.front() == "-h") {
        out.print(toolList(tools));
        return 0;
    }
    try {
        Invocation invocation = parse(arguments, tools);
        if (invocation.help) {
            out.print(toolHelp(*invocation.tool));
            return 0;
        }
        // Images that are parameters are read once, in colour, and join the other values before
        // prepare is called, which needs them complete.
        for (const auto& [name, file] : invocation.images) {
            cv::Mat image = files.load(file, ColourMode::colour);
            if (image.empty()) throw BadCommand("--" + name + ": cannot read " + file + " as an image");
            invocation.values.set(name, std::move(image));
        }
        // Prepared once and shared by the whole batch, where several threads call it at the same
        // time; a computation must therefore not change state of its own without protection.
        const Computation computation = invocation.tool->command.prepare(invocation.values);
        if (invocation.outDir) return applyToFiles(invocation, computation, errors, files);

        // Done before the image is read, so that a long computation is not spent on a result that
        // has nowhere to go.
        checkWritable(*invocation.output, "OUTPUT", files);
        if (const std::optional<std::string> problem = applyToFile(
                computation, invocation.tool->command.input, invocation.inputs.front(), *invocation.output, files)) {
            // With a single image a failure is the failure of the command, so it takes the path of
            // BadCommand to status 2; status 1 is left to batches.
            throw BadCommand(*problem);
        }
        return 0;
    } catch (const BadCommand& bad) {
        errors.print(program + ": " + bad.what() + "\n");
        return 2;
    }
}

}  // namespace wb
