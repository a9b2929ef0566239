#include "app/recipe_replay.h"

#include <filesystem>

#include "app/tool_arguments.h"

namespace wb {

namespace {

struct PreparedStep {
    const ToolDescription* tool;
    Computation computation;
};

std::string stepName(std::size_t index, const RecipeStep& step) {
    return "step " + std::to_string(index + 1) + " (" + step.tool + ")";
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
            const ToolArguments parsed = parseToolArguments(*tool, step.arguments);
            if (!parsed.positional.empty() || !parsed.imageFiles.empty() || parsed.help) {
                throw CommandLineError("an argument that is no setting of the tool");
            }
            prepared.push_back({tool, tool->command.prepare(parsed.values)});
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

    const std::optional<std::string> hash = files.sha256(recipe.source);
    if (!hash) {
        // A name as it was typed: from the folder the chain was made in.
        const bool relative = std::filesystem::path(recipe.source).is_relative();
        return {{},
                "the source file " + recipe.source + " is missing or cannot be read" +
                    (relative ? " (its name is taken from the folder the command runs in)" : "")};
    }
    if (*hash != recipe.sourceSha256) {
        return {{}, "the source file " + recipe.source + " is not the one the image was made from: its bytes differ"};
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
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const RecipeStep& step = recipe.steps[i];
        const ColourMode mode = steps[i].tool->command.input;
        cv::Mat input = computed.image;
        if (step.input == RecipeStep::Input::decoded) {
            input = throughFile(computed.image, step.inputFormat, mode);
        } else if (i > 0) {
            input = inMode(storedPixels(computed.image), mode);
        }
        if (input.empty()) return {{}, stepName(i, step) + ": no image can be written as " + step.inputFormat};
        computed = steps[i].computation(input);
        if (!computed.problem.empty()) return {{}, stepName(i, step) + ": " + computed.problem};
    }
    return computed;
}

}  // namespace wb
