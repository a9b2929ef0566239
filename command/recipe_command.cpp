#include "command/recipe_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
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

// A text inside a comment, where a line end would end the comment.
std::string commentText(std::string_view text) {
    std::string shown;
    for (const char c : text) shown += (c >= 0 && c < 0x20) || c == 0x7F ? '?' : c;
    return shown;
}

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
    errors.print(program + ": " + problem + "\n" + usage);
    status = 2;
    return std::nullopt;
}

// Where the script writes a step's result: beside FILE, named after it.
std::string stepOutput(const fs::path& file, const std::string& suffix, const std::string& extension) {
    return (file.parent_path() / (file.stem().string() + suffix + extension)).string();
}

// What the script says before a step's command: which step it is and what
// its input is.
std::string stepComment(const Recipe& recipe, std::size_t index, const std::vector<const ToolDescription*>& tools) {
    const RecipeStep& step = recipe.steps[index];
    std::string text = "# Step " + std::to_string(index + 1) + " of " + std::to_string(recipe.steps.size()) + ": " +
                       commentText(step.tool) + " on ";
    const bool decoded = step.input == RecipeStep::Input::decoded;
    if (index == 0) {
        text += "the source.\n";
        if (decoded) {
            text += "# (Its input was the source written into a " + commentText(step.inputFormat) +
                    " file and read back; the replay does that too.)\n";
        }
        return text;
    }
    const std::string previous = "step " + std::to_string(index) + "'s result";
    if (decoded) return text + previous + " as a " + commentText(step.inputFormat) + " file gives it.\n";
    text += previous + ".\n";
    // A tool's result has the channels of the image it reads: only a colour
    // tool's result is made grey on the way.
    const ToolDescription* tool = findTool(tools, step.tool);
    const ToolDescription* before = findTool(tools, recipe.steps[index - 1].tool);
    if (tool != nullptr && before != nullptr && tool->command.input == ColourMode::grey &&
        before->command.input == ColourMode::colour) {
        text +=
            "# (A colour result read from a file as grey can differ by one in a few pixels from the\n"
            "# grey the workbench handed on; the replay gives it exactly.)\n";
    }
    return text;
}

std::string script(const std::string& file, const Recipe& recipe, const std::vector<const ToolDescription*>& tools) {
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
                " OUTPUT checks the source and makes it again, pixel for pixel.\n";
    }
    text += "set -e\n";
    std::string input = recipe.source;
    for (std::size_t i = 0; i < count; ++i) {
        const RecipeStep& step = recipe.steps[i];
        const bool last = i + 1 == count;
        const RecipeStep* next = last ? nullptr : &recipe.steps[i + 1];
        const bool nextDecoded = next != nullptr && next->input == RecipeStep::Input::decoded;
        const std::string number = std::to_string(i + 1);
        const std::string output =
            stepOutput(file, last && recipe.unreplayable.empty() ? "-replayed" : std::string("-step") + number,
                       nextDecoded ? next->inputFormat : ".png");
        text += stepComment(recipe, i, tools);
        text += program + " " + shellWord(step.tool);
        // Word by word, as commentName says why.
        for (const std::string& argument : step.arguments) {
            text += ' ';
            text += shellWord(argument);
        }
        text += " -- ";
        text += shellWord(input);
        text += ' ';
        text += shellWord(output);
        text += '\n';
        input = output;
    }
    if (!recipe.unreplayable.empty()) {
        text += "echo " + shellWord(program + ": the image cannot be made again: " + recipe.unreplayable) +
                " >&2\nexit 1\n";
    }
    return text;
}

}  // namespace

CommandStep commandStep(const ToolDescription& tool, const ToolArguments& parsed,
                        const std::map<std::string, std::string>& imageSha256) {
    CommandStep made{&tool.command, parsed.values, {}, ""};
    for (const auto& [name, file] : parsed.imageFiles) {
        made.values.setImageFile({name.c_str(), ""}, file);
        const auto hash = imageSha256.find(name);
        if (hash == imageSha256.end() || hash->second.empty()) {
            made.unreplayable =
                "its --" + name + " file " + file + " could not be read again, for its SHA-256, once its image was";
        }
        made.imageFiles.push_back({file, hash == imageSha256.end() ? "" : hash->second});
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

int runRecipeCommand(const std::vector<std::string>& arguments, const std::vector<const ToolDescription*>& tools,
                     Console& out, Console& errors, const ImageFiles& files) {
    int status = 0;
    const std::optional<std::vector<std::string>> names =
        commandFiles(arguments, recipeCommandTexts()[0], {"FILE"}, out, errors, status);
    if (!names) return status;
    const ReadRecipe read = recipeOf(names->front(), files);
    if (!read.recipe) {
        errors.print(program + ": " + read.problem + "\n");
        return 1;
    }
    out.print(script(names->front(), *read.recipe, tools));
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
            errors.print(program + ": " + read.problem + "\n");
            return 1;
        }
        std::vector<std::string> readFrom{read.recipe->source};
        for (const RecipeStep& step : read.recipe->steps) {
            for (const RecipeStep::ImageFile& image : step.imageFiles) readFrom.push_back(image.name);
        }
        refuseOverwritingInputs(readFrom, {output}, "choose another OUTPUT", files);
        const Computed replayed = replayRecipe(*read.recipe, tools, files);
        if (!replayed.problem.empty()) {
            errors.print(program + ": cannot replay " + file + ": " + replayed.problem + "\n");
            return 1;
        }
        if (const std::optional<std::string> reason = files.write(output, replayed.image, encodeRecipe(*read.recipe))) {
            errors.print(program + ": cannot write " + output + ": " + *reason + "\n");
            return 1;
        }
        return 0;
    } catch (const CommandLineError& bad) {
        errors.print(program + ": " + bad.what() + "\n");
        return 2;
    }
}

const std::vector<RecipeCommandText>& recipeCommandTexts() {
    static const std::vector<RecipeCommandText> texts = {
        {"recipe FILE", "prints it as a shell script",
         "Prints the recipe that FILE carries (an image written by the workbench or by " + program +
             ") as a shell script of " + program +
             " commands, one for each step, that makes the image again from its source. Each step's result is "
             "written beside FILE under FILE's name with the step's number, the last one as NAME-replayed.png. "
             "Status 0 when the script was printed; 1, with one line that says why, when FILE is missing or "
             "cannot be read, or carries no recipe, or one that was changed or cut off; 2 when the command line "
             "is wrong."},
        {"replay FILE OUTPUT", "makes the image again from its source, pixel for pixel",
         "Makes the image FILE again from the recipe it carries: reads the source file the recipe names and every "
         "file a step read an image from (the watershed's --markers), checks that their bytes are the ones the "
         "recipe was made from, applies every step and writes exactly the pixels the last step computed, before "
         "any encoding, into OUTPUT (PNG keeps every pixel), with the same recipe. Status 0 when OUTPUT was "
         "written; 1, with one line that says why and nothing written, when FILE carries no recipe, the recipe "
         "says the image cannot be made again, the source or a step's file is missing or has changed, a step "
         "names a tool or a parameter this version does not know, or OUTPUT cannot be written; 2, nothing read or "
         "written, when the command line is wrong or OUTPUT is FILE, the source or a step's file."},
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
