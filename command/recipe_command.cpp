#include "command/recipe_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>

#include "command/command_help.h"
#include "command/file_arguments.h"
#include "command/recipe_replay.h"

namespace wb {

namespace {

namespace fs = std::filesystem;

const std::string program = applyProgram;

// A word the shell takes as it is: in single quotes unless it needs none.
std::string shellWord(std::string_view word) {
    constexpr std::string_view plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./=:,+-@%";
    if (!word.empty() && word.find_first_not_of(plain) == std::string_view::npos) return std::string(word);
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A text inside a comment, where a line end would end the comment and a
// control byte act on the terminal of whoever reads the script.
std::string commentText(std::string_view text) { return escapedText(text, 1000); }

bool printableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// The words of the script's commands. A name or an argument that holds a
// byte outside printable ASCII would reach the terminal of whoever reads
// the script: it is set into a variable at the top by printf, from octal
// escapes, and the command takes the variable.
class ScriptWords {
public:
    std::string word(std::string_view text) {
        if (printableAscii(text)) return shellWord(text);
        auto [variable, added] = variables_.try_emplace(std::string(text), "");
        if (added) {
            variable->second = "name" + std::to_string(variables_.size());
            const std::string& name = variable->second;
            // The '_' keeps line ends at the end, which $(...) would drop.
            definitions_ += name + "=$(printf -- '" + printfFormat(text) + "_'); " + name + "=${" + name + "%_}\n";
        }
        return "\"$" + variable->second + "\"";
    }
    const std::string& definitions() const { return definitions_; }

private:
    static std::string printfFormat(std::string_view text) {
        std::string format;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '%') {
                format += "%%";
            } else if (c == '\\') {
                format += "\\\\";
            } else if (c == '\'') {
                format += "'\\''";
            } else if (byte >= 0x20 && byte <= 0x7E) {
                format += c;
            } else {
                format += '\\';
                for (const int shift : {6, 3, 0}) format += static_cast<char>('0' + ((byte >> shift) & 7));
            }
        }
        return format;
    }

    std::map<std::string, std::string> variables_;
    std::string definitions_;
};

// Appended piece by piece: g++ 12 at -O3 takes a literal put before a
// temporary string for an overlapping copy (-Wrestrict).
std::string commentName(std::string_view name) {
    std::string quoted(1, '\'');
    quoted += commentText(name);
    quoted += '\'';
    return quoted;
}

// Why a file cannot be read, in the system's words.
std::string readProblem(const std::string& name, const ImageFiles& files) {
    struct stat status {};
    if (::stat(files.resolve(name).c_str(), &status) != 0) return "cannot read " + name + ": " + fileErrorText(errno);
    if (S_ISDIR(status.st_mode)) return "cannot read " + name + ": " + fileErrorText(EISDIR);
    if (!S_ISREG(status.st_mode)) return "cannot read " + name + ": not a regular file";
    if (::access(files.resolve(name).c_str(), R_OK) != 0) return "cannot read " + name + ": " + fileErrorText(errno);
    return "cannot read " + name;
}

struct ReadRecipe {
    std::optional<Recipe> recipe;
    std::string problem;
};

ReadRecipe recipeOf(const std::string& file, const ImageFiles& files) {
    const std::optional<std::string> text = files.recipeText(file);
    if (!text) {
        std::error_code error;
        return {std::nullopt, fs::is_regular_file(files.resolve(file), error) ? file + " carries no recipe"
                                                                              : readProblem(file, files)};
    }
    std::string problem;
    std::optional<Recipe> recipe = decodeRecipe(*text, problem);
    return {std::move(recipe), file + ": " + problem};
}

bool wantsHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") return false;
        if (isHelpArgument(argument)) return true;
    }
    return false;
}

// The files a recipe command names, after an optional "--", one for each of
// expected; none when the command is done already: its help printed, or the
// command line found wrong (status 2).
std::optional<std::vector<std::string>> commandFiles(const std::vector<std::string>& arguments,
                                                     const RecipeCommandText& text,
                                                     const std::vector<std::string>& expected, Console& out,
                                                     Console& errors, int& status) {
    const std::string usage = "usage: " + program + " " + text.synopsis + "\n";
    if (wantsHelp(arguments)) {
        out.print(usage + "\n" + wrapped("", text.description, out.columns()));
        status = 0;
        return std::nullopt;
    }
    std::vector<std::string> names;
    bool onlyNames = false;
    std::string problem;
    for (const std::string& argument : arguments) {
        if (!onlyNames && argument == "--") {
            onlyNames = true;
        } else if (!onlyNames && argument.size() > 1 && argument[0] == '-') {
            problem = "unknown option " + argument;
            break;
        } else {
            names.push_back(argument);
        }
    }
    if (problem.empty() && names.size() != expected.size()) {
        problem = "expected";
        for (std::size_t i = 0; i < expected.size(); ++i) {
            problem += (i == 0 ? " " : " and ") + expected[i];
        }
    }
    if (problem.empty()) return names;
    errors.print(program + ": " + escapedText(problem) + "\n" + usage);
    status = 2;
    return std::nullopt;
}

// The line of a problem, escaped: names and values in it come from a file
// or a recipe.
void tell(Console& errors, const std::string& line) { errors.print(program + ": " + escapedText(line) + "\n"); }

// How the script reads a step's input so that it gets exactly the replay's:
// a first step decoded from the source goes through a file of that format;
// a grey tool takes a result handed on as the menu's 'i' hands it on.
std::string readingOption(const Recipe& recipe, std::size_t index, const std::vector<const ToolDescription*>& tools) {
    const RecipeStep& step = recipe.steps[index];
    if (step.input == RecipeStep::Input::decoded) return index == 0 ? "--through=" + step.inputFormat.substr(1) : "";
    const ToolDescription* tool = findTool(tools, step.tool);
    return index > 0 && tool != nullptr && tool->command.input == ColourMode::grey ? "--handed-on" : "";
}

// What the script says before a step's command: which step it is and what
// its input is.
std::string stepComment(const Recipe& recipe, std::size_t index) {
    const RecipeStep& step = recipe.steps[index];
    std::string text = "# Step " + std::to_string(index + 1) + " of " + std::to_string(recipe.steps.size()) + ": " +
                       commentText(step.tool) + " on ";
    const bool decoded = step.input == RecipeStep::Input::decoded;
    if (index == 0) {
        return text + (decoded ? "the source as a " + commentText(step.inputFormat) + " file of it gives it.\n"
                               : "the source.\n");
    }
    const std::string previous = "step " + std::to_string(index) + "'s result";
    if (decoded) return text + previous + " as a " + commentText(step.inputFormat) + " file gives it.\n";
    return text + previous + ", as the workbench hands it on.\n";
}

// The names the script's files must not take: the files it reads, FILE and
// the ones it writes before. Compared as the paths they resolve to, and as
// files where they exist (a link, "./").
class TakenNames {
public:
    explicit TakenNames(const ImageFiles& files) : files_(files) {}

    void take(const std::string& name) {
        const fs::path path = files_.resolve(name);
        taken_.push_back({path, comparable(path)});
    }
    bool isTaken(const std::string& name) const {
        const fs::path path = files_.resolve(name);
        const fs::path normal = comparable(path);
        return std::any_of(taken_.begin(), taken_.end(), [&](const Taken& taken) {
            std::error_code absent;
            return taken.normal == normal || fs::equivalent(taken.path, path, absent);
        });
    }

private:
    // Links followed where the path exists; as written where it cannot be
    // (too long a name, a folder that cannot be searched), which still tells
    // two names apart.
    static fs::path comparable(const fs::path& path) {
        std::error_code error;
        fs::path normal = fs::weakly_canonical(path, error);
        return error ? path.lexically_normal() : normal;
    }

    struct Taken {
        fs::path path;
        fs::path normal;
    };
    const ImageFiles& files_;
    std::vector<Taken> taken_;
};

// Where the script writes a step's result: beside FILE, named after it,
// under a name not taken yet.
std::string stepOutput(const fs::path& file, const std::string& suffix, const std::string& extension,
                       TakenNames& taken) {
    std::string name = (file.parent_path() / (file.stem().string() + suffix + extension)).string();
    for (int other = 2; taken.isTaken(name); ++other) {
        name =
            (file.parent_path() / (file.stem().string() + suffix + "-" + std::to_string(other) + extension)).string();
    }
    taken.take(name);
    return name;
}

std::string commandLine(const RecipeStep& step, const std::string& option, const std::string& input,
                        const std::string& output, ScriptWords& words) {
    std::string text = program + " " + words.word(step.tool);
    // Word by word, as commentName says why.
    if (!option.empty()) {
        text += ' ';
        text += option;
    }
    for (const std::string& argument : step.arguments) {
        text += ' ';
        text += words.word(argument);
    }
    text += " -- ";
    text += words.word(input);
    text += ' ';
    text += words.word(output);
    return text;
}

std::string script(const std::string& file, const Recipe& recipe, const std::vector<const ToolDescription*>& tools,
                   const ImageFiles& files) {
    const std::size_t count = recipe.steps.size();
    std::string text = "#!/bin/sh\n";
    const std::string sourceBytes =
        recipe.sourceSha256.empty() ? "its bytes unknown" : "SHA-256 " + recipe.sourceSha256;
    const std::string cannot =
        recipe.unreplayable.empty() ? "" : "# It cannot be made again: " + commentText(recipe.unreplayable) + ".\n";
    if (count == 0) {
        return text + "# " + commentName(file) + " is " + commentName(recipe.source) + " (" + sourceBytes +
               ")\n# as loaded, with no tool applied.\n" + cannot;
    }
    text += "# How " + commentName(file) + " was made, in " + std::to_string(count) +
            (count == 1 ? " step" : " steps") + " from " + commentName(recipe.source) + "\n# (" + sourceBytes + ").\n";
    if (!cannot.empty()) {
        text += cannot;
    } else {
        text += "# " + program + " replay " + commentText(shellWord(file)) +
                " OUTPUT checks the source and makes it again, pixel for pixel;\n# " + program + " verify " +
                commentText(shellWord(file)) + " checks that the recipe makes the file's own pixels.\n";
    }
    text += "set -e\n";
    std::string steps;
    ScriptWords words;
    TakenNames taken(files);
    taken.take(file);
    taken.take(recipe.source);
    for (const RecipeStep& step : recipe.steps) {
        for (const RecipeStep::ImageFile& image : step.imageFiles) taken.take(image.name);
    }
    const std::size_t replayable = replayableSteps(recipe);
    std::string input = recipe.source;
    for (std::size_t i = 0; i < replayable; ++i) {
        const RecipeStep* next = i + 1 == count ? nullptr : &recipe.steps[i + 1];
        const bool nextDecoded = next != nullptr && next->input == RecipeStep::Input::decoded;
        const bool last = i + 1 == count && recipe.unreplayable.empty();
        const std::string output = stepOutput(file, last ? "-replayed" : "-step" + std::to_string(i + 1),
                                              nextDecoded ? next->inputFormat : ".png", taken);
        steps += stepComment(recipe, i);
        steps += commandLine(recipe.steps[i], readingOption(recipe, i, tools), input, output, words) + "\n";
        input = output;
    }
    if (recipe.unreplayable.empty()) return text + words.definitions() + steps;
    // The step that cannot be made, and the ones after it, are told but not run.
    const std::string where =
        replayable == count ? "the image" : "step " + std::to_string(replayable + 1) + " of " + std::to_string(count);
    if (replayable < count) steps += stepComment(recipe, replayable);
    steps += "printf '%s\\n' " +
             shellWord(program + ": " + where + " cannot be made again: " + escapedText(recipe.unreplayable)) +
             " >&2\nexit 1\n";
    ScriptWords told;  // of commands that are not run: nothing to set for them
    for (std::size_t i = replayable; i < count; ++i) {
        if (i > replayable) steps += stepComment(recipe, i);
        steps += "#   " + commentText(commandLine(recipe.steps[i], "", "...", "...", told)) + "\n";
    }
    return text + words.definitions() + steps;
}

// How far a file's pixels are from what its recipe makes of them: empty
// when they are the same.
std::string pixelsDifference(const cv::Mat& made, const cv::Mat& own) {
    const std::string differ = "its recipe does not make these pixels: ";
    if (made.size() != own.size()) {
        return differ + "it makes " + std::to_string(made.cols) + " x " + std::to_string(made.rows) +
               " pixels, the file holds " + std::to_string(own.cols) + " x " + std::to_string(own.rows);
    }
    cv::Mat difference;
    cv::absdiff(made, own, difference);
    const int differing = cv::countNonZero(difference.reshape(1));
    if (differing == 0) return "";
    return differ + std::to_string(differing) + " of " + std::to_string(made.total() * made.channels()) +
           " values differ";
}

// The image FILE's recipe makes, checked against FILE's own pixels: the
// replay's result, or why there is none: differs when the pixels are not
// the recipe's, else what could not be done.
struct Verified {
    cv::Mat image;
    std::string problem;
    std::string differs;
};
Verified verified(const std::string& file, const Recipe& recipe, const std::vector<const ToolDescription*>& tools,
                  const ImageFiles& files) {
    const Computed replayed = replayRecipe(recipe, tools, files);
    if (!replayed.problem.empty()) return {{}, replayed.problem, ""};
    const ImageFiles disk(files.resolve(""), ImageFiles::Recall::none);
    const std::string format = disk.textFieldFormat(file).value_or(".png");
    // The image as the file was written from it, through its format and
    // read back: a grey result is also kept in colour (the menu's 's' keeps
    // the working image, which is shown in colour).
    std::vector<ColourMode> written = {replayed.image.channels() == 1 ? ColourMode::grey : ColourMode::colour};
    if (written.front() == ColourMode::grey) written.push_back(ColourMode::colour);
    std::string differs;
    for (const ColourMode mode : written) {
        const LoadedImage own = disk.read(file, mode);
        if (own.damaged)
            return {{}, "it is damaged (" + own.problem + "): its pixels are not all there to compare", ""};
        if (own.image.empty()) return {{}, "its pixels cannot be read: " + own.problem, ""};
        const std::string difference =
            pixelsDifference(throughFile(inMode(replayed.image, mode), format, mode), own.image);
        if (difference.empty()) return {replayed.image, "", ""};
        if (differs.empty()) differs = difference;
    }
    return {{}, "", differs};
}

}  // namespace

CommandStep commandStep(const ToolDescription& tool, const ToolArguments& parsed,
                        const std::map<std::string, std::optional<ImageFiles::Digest>>& imageBytes) {
    CommandStep made{&tool.command, parsed.values, {}, ""};
    for (const auto& [name, file] : parsed.imageFiles) {
        made.values.setImageFile({name.c_str(), ""}, file);
        const auto bytes = imageBytes.find(name);
        if (bytes == imageBytes.end() || !bytes->second) {
            made.unreplayable =
                "its --" + name + " file " + file + " could not be read again, for its SHA-256, once its image was";
            made.imageFiles.push_back({file, "", std::nullopt});
        } else {
            made.imageFiles.push_back({file, bytes->second->sha256, bytes->second->size});
        }
    }
    return made;
}

std::string resultRecipe(const CommandStep& step, ImageOrigin origin) {
    ResultRecipe result(std::move(origin), *step.command);
    if (step.unreplayable.empty()) {
        result.computedWith(step.values);
    } else {
        result.cannotReplay(step.unreplayable);
    }
    Recipe recipe = result.recipe();
    if (step.unreplayable.empty()) recipe.steps.back().imageFiles = step.imageFiles;
    return encodeRecipe(recipe);
}

namespace {

// The recipe of the one FILE a command names; none when the command is done
// already (its help printed, the command line wrong, FILE without a recipe
// to read), with its status.
struct NamedRecipe {
    std::string file;
    Recipe recipe;
};
std::optional<NamedRecipe> namedRecipe(const std::vector<std::string>& arguments, const RecipeCommandText& text,
                                       Console& out, Console& errors, const ImageFiles& files, int& status) {
    const std::optional<std::vector<std::string>> names = commandFiles(arguments, text, {"FILE"}, out, errors, status);
    if (!names) return std::nullopt;
    ReadRecipe read = recipeOf(names->front(), files);
    if (!read.recipe) {
        tell(errors, read.problem);
        status = 1;
        return std::nullopt;
    }
    return NamedRecipe{names->front(), std::move(*read.recipe)};
}

}  // namespace

int runRecipeCommand(const std::vector<std::string>& arguments, const std::vector<const ToolDescription*>& tools,
                     Console& out, Console& errors, const ImageFiles& files) {
    int status = 0;
    const std::optional<NamedRecipe> named =
        namedRecipe(arguments, recipeCommandTexts()[0], out, errors, files, status);
    if (!named) return status;
    // Nothing a replay would refuse is printed to be run.
    if (const std::string problem = stepsProblem(named->recipe, tools); !problem.empty()) {
        tell(errors, "no script for " + named->file + ": " + problem);
        return 1;
    }
    out.print(script(named->file, named->recipe, tools, files));
    return 0;
}

int runReplayCommand(const std::vector<std::string>& arguments, const std::vector<const ToolDescription*>& tools,
                     Console& out, Console& errors, const ImageFiles& files) {
    int status = 0;
    const std::optional<std::vector<std::string>> names =
        commandFiles(arguments, recipeCommandTexts()[1], {"FILE", "OUTPUT"}, out, errors, status);
    if (!names) return status;
    const std::string& file = (*names)[0];
    const std::string& output = (*names)[1];
    try {
        // FILE and OUTPUT as a tool's INPUT and OUTPUT: the same checks of OUTPUT.
        ToolArguments asTool;
        asTool.positional = *names;
        fileArguments(asTool);
        refuseOverwritingInputs({file}, {output}, "choose another OUTPUT", files);
        const ReadRecipe read = recipeOf(file, files);
        if (!read.recipe) {
            tell(errors, read.problem);
            return 1;
        }
        std::vector<std::string> readFrom{read.recipe->source};
        for (const RecipeStep& step : read.recipe->steps) {
            for (const RecipeStep::ImageFile& image : step.imageFiles) readFrom.push_back(image.name);
        }
        refuseOverwritingInputs(readFrom, {output}, "choose another OUTPUT", files);
        const Verified replayed = verified(file, *read.recipe, tools, files);
        if (!replayed.problem.empty() || !replayed.differs.empty()) {
            tell(errors, "cannot replay " + file + ": " + replayed.problem + replayed.differs);
            return 1;
        }
        if (const std::optional<std::string> reason = files.write(output, replayed.image, encodeRecipe(*read.recipe))) {
            tell(errors, "cannot write " + output + ": " + *reason);
            return 1;
        }
        return 0;
    } catch (const CommandLineError& bad) {
        tell(errors, bad.what());
        return 2;
    }
}

int runVerifyCommand(const std::vector<std::string>& arguments, const std::vector<const ToolDescription*>& tools,
                     Console& out, Console& errors, const ImageFiles& files) {
    int status = 0;
    const std::optional<NamedRecipe> named =
        namedRecipe(arguments, recipeCommandTexts()[2], out, errors, files, status);
    if (!named) return status;
    const Verified checked = verified(named->file, named->recipe, tools, files);
    if (!checked.problem.empty()) {
        tell(errors, "cannot verify " + named->file + ": " + checked.problem);
        return 1;
    }
    if (!checked.differs.empty()) {
        tell(errors, named->file + ": " + checked.differs);
        return 1;
    }
    const std::size_t steps = named->recipe.steps.size();
    out.print(escapedText(named->file + ": its recipe makes exactly these pixels, in " + std::to_string(steps) +
                          (steps == 1 ? " step" : " steps") + " from " + named->recipe.source) +
              "\n");
    return 0;
}

const std::vector<RecipeCommandText>& recipeCommandTexts() {
    static const std::vector<RecipeCommandText> texts = {
        {"recipe FILE", "prints it as a shell script",
         "Prints the recipe that FILE carries (an image written by the workbench or by " + program +
             ") as a shell script of " + program +
             " commands, one for each step, that makes exactly the image the replay makes from the same source. "
             "Each step's result is written beside FILE under FILE's name with the step's number, the last one as "
             "NAME-replayed.png, never under the name of a file the script reads or of FILE. Where a step cannot be "
             "made again, the script says so and ends with status 1 before it. Status 0 when the script was "
             "printed; 1, with one line that says why and nothing printed, when FILE is missing or cannot be read, "
             "carries no recipe, or one that was changed or cut off, or a step names a tool, a parameter or a value "
             "this version does not take; 2 when the command line is wrong."},
        {"replay FILE OUTPUT", "makes the image again from its source, pixel for pixel",
         "Makes the image FILE again from the recipe it carries: reads the source file the recipe names and every "
         "file a step read an image from (the watershed's --markers), checks that their sizes and bytes are the "
         "ones the recipe was made from, applies every step, checks the result against FILE's own pixels as verify "
         "does and writes exactly the pixels the last step computed, before any encoding, into OUTPUT (PNG keeps "
         "every pixel), with the same recipe. Status 0 when OUTPUT was written; 1, with one line that says why and "
         "nothing written, when FILE carries no recipe, the recipe says the image cannot be made again, the source "
         "or a step's file is missing or has changed, a step names a tool or a parameter this version does not "
         "know, the result is not FILE's pixels, or OUTPUT cannot be written; 2, nothing read or written, when the "
         "command line is wrong or OUTPUT is FILE, the source or a step's file."},
        {"verify FILE", "checks that its recipe makes its pixels",
         "Makes the image FILE again from the recipe it carries, as replay does, and compares the result with "
         "FILE's own pixels (for a JPEG file, the result written as " +
             program +
             " writes JPEG files and read back): a recipe moved onto other pixels, or written by hand, does not "
             "make them. Status 0 when it makes exactly these pixels, with one line that says so; 1, with one line "
             "that says why, when they differ (how many of their values) or for any reason replay gives; 2 when the "
             "command line is wrong."},
    };
    return texts;
}

std::string recipeCommandsUsage(std::size_t width) {
    std::string text = "\nThe recipe an image carries, how it was made:\n";
    for (const RecipeCommandText& command : recipeCommandTexts()) {
        std::string head = "  " + program + " " + command.synopsis;
        head.resize(std::max<std::size_t>(head.size() + 3, 39), ' ');
        text += wrapped(head, command.summary, width);
    }
    return text;
}

}  // namespace wb
