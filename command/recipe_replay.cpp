#include "command/recipe_replay.h"

#include <filesystem>

#include "command/tool_arguments.h"

namespace wb {

namespace {

struct PreparedStep {
    const ToolDescription* tool;
    ToolArguments parsed;
};

std::string stepName(std::size_t index, const RecipeStep& step) {
    return "step " + std::to_string(index + 1) + " (" + step.tool + ")";
}

const std::string* recordedSha256(const RecipeStep& step, const std::string& file) {
    for (const RecipeStep::ImageFile& image : step.imageFiles) {
        if (image.name == file) return &image.sha256;
    }
    return nullptr;
}

// Why a file the recipe names by its bytes is not the one it was made from;
// empty when it is.
std::string mismatch(const std::string& what, const std::string& file, const std::string& sha256,
                     const ImageFiles& files) {
    const std::optional<std::string> hash = files.sha256(file);
    if (!hash) {
        // A name as it was typed: from the folder the chain was made in.
        const bool relative = std::filesystem::path(file).is_relative();
        return what + " " + file + " is missing or cannot be read" +
               (relative ? " (its name is taken from the folder the command runs in)" : "");
    }
    if (*hash != sha256) return what + " " + file + " is not the one the image was made from: its bytes differ";
    return "";
}

// The step's computation, its image parameters read from their files, each
// checked by its bytes first.
Computation computationOf(const PreparedStep& prepared, const RecipeStep& step, const ImageFiles& disk,
                          std::string& problem) {
    ParameterValues values = prepared.parsed.values;
    for (const auto& [name, file] : prepared.parsed.imageFiles) {
        problem = mismatch("its --" + name + " file", file, *recordedSha256(step, file), disk);
        if (!problem.empty()) return nullptr;
        // As the command read it, damaged or not: the same bytes decode the same.
        cv::Mat image = disk.load(file, ColourMode::colour);
        if (image.empty()) {
            problem = "its --" + name + " file " + file + " cannot be read as an image";
            return nullptr;
        }
        values.set(name, std::move(image));
    }
    return prepared.tool->command.prepare(values);
}

// Every step checked against this version's tools before any file is read.
std::vector<PreparedStep> preparedSteps(const Recipe& recipe, const std::vector<const ToolDescription*>& tools,
                                        std::string& problem) {
    std::vector<PreparedStep> prepared;
    for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
        const RecipeStep& step = recipe.steps[i];
        const ToolDescription* tool = findTool(tools, step.tool);
        if (tool == nullptr) {
            problem = "step " + std::to_string(i + 1) + " names the tool '" + step.tool +
                      "', which this version does not know";
            return {};
        }
        try {
            ToolArguments parsed = parseToolArguments(*tool, step.arguments);
            if (!parsed.positional.empty() || parsed.help) {
                throw CommandLineError("an argument that is no setting of the tool");
            }
            for (const auto& [name, file] : parsed.imageFiles) {
                if (recordedSha256(step, file) == nullptr) {
                    throw CommandLineError("its --" + name + " file " + file + " has no SHA-256 in the recipe");
                }
            }
            prepared.push_back({tool, std::move(parsed)});
        } catch (const CommandLineError& bad) {
            problem = stepName(i, step) + ": " + bad.what();
            return {};
        }
    }
    return prepared;
}

}  // namespace

Computed replayRecipe(const Recipe& recipe, const std::vector<const ToolDescription*>& tools, const ImageFiles& files) {
    if (!recipe.unreplayable.empty()) return {{}, "the image cannot be made again: " + recipe.unreplayable};
    std::string problem;
    const std::vector<PreparedStep> steps = preparedSteps(recipe, tools, problem);
    if (!problem.empty()) return {{}, problem};

    if (std::string wrong = mismatch("the source file", recipe.source, recipe.sourceSha256, files); !wrong.empty()) {
        return {{}, std::move(wrong)};
    }
    // The source as every load decodes it, even should these files have
    // written it themselves. Without a step, the image is the source as the
    // menu loads it, in colour; a first step that reads a file of it (the
    // menu's 's' wrote one) reads that image written into the file.
    const ImageFiles disk(files.resolve(""), ImageFiles::Recall::none);
    const bool fromSource = !steps.empty() && recipe.steps.front().input == RecipeStep::Input::exact;
    Computed computed{disk.load(recipe.source, fromSource ? steps.front().tool->command.input : ColourMode::colour),
                      ""};
    if (computed.image.empty()) return {{}, "the source file " + recipe.source + " cannot be read as an image"};
    std::vector<Computation> computations;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        computations.push_back(computationOf(steps[i], recipe.steps[i], disk, problem));
        if (!problem.empty()) return {{}, stepName(i, recipe.steps[i]) + ": " + problem};
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const RecipeStep& step = recipe.steps[i];
        const ColourMode mode = steps[i].tool->command.input;
        cv::Mat input = std::move(computed.image);
        if (step.input == RecipeStep::Input::decoded) {
            input = throughFile(input, step.inputFormat, mode);
        } else if (i > 0) {
            input = inMode(storedPixels(input), mode);
        }
        if (input.empty()) return {{}, stepName(i, step) + ": no image can be written as " + step.inputFormat};
        computed = computations[i](std::move(input));
        if (!computed.problem.empty()) return {{}, stepName(i, step) + ": " + computed.problem};
    }
    return computed;
}

}  // namespace wb
