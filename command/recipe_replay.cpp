#include "command/recipe_replay.h"

#include <filesystem>

#include <opencv2/imgcodecs.hpp>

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

const RecipeStep::ImageFile* recordedFile(const RecipeStep& step, const std::string& file) {
    for (const RecipeStep::ImageFile& image : step.imageFiles) {
        if (image.name == file) return &image;
    }
    return nullptr;
}

// Why a file the recipe names by its bytes is not the one it was made from;
// empty when it is. A size recorded is checked first, so that a file of
// another size is told without reading it (it may be huge).
std::string mismatch(const std::string& what, const std::string& file, const std::string& sha256,
                     const std::optional<std::uintmax_t>& size, const ImageFiles& files) {
    // A name as it was typed: from the folder the chain was made in.
    const std::string missing =
        what + " " + file + " is missing or cannot be read" +
        (std::filesystem::path(file).is_relative() ? " (its name is taken from the folder the command runs in)" : "");
    const std::string differs = what + " " + file + " is not the one the image was made from: ";
    if (size) {
        std::error_code error;
        const std::filesystem::path path = files.resolve(file);
        if (!std::filesystem::is_regular_file(path, error)) return missing;
        if (const std::uintmax_t found = std::filesystem::file_size(path, error); !error && found != *size) {
            return differs + "it holds " + std::to_string(found) + " bytes, not " + std::to_string(*size);
        }
    }
    const std::optional<ImageFiles::Digest> bytes = files.digest(file);
    if (!bytes) return missing;
    if (bytes->sha256 != sha256 || (size && bytes->size != *size)) return differs + "its bytes differ";
    return "";
}

// The step's computation, its image parameters read from their files, each
// checked by its bytes first.
Computation computationOf(const PreparedStep& prepared, const RecipeStep& step, const ImageFiles& disk,
                          std::string& problem) {
    ParameterValues values = prepared.parsed.values;
    for (const auto& [name, file] : prepared.parsed.imageFiles) {
        const RecipeStep::ImageFile& recorded = *recordedFile(step, file);
        problem = mismatch("its --" + name + " file", file, recorded.sha256, recorded.size, disk);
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

// Every step that can be computed checked against this version's tools
// before any file is read.
std::vector<PreparedStep> preparedSteps(const Recipe& recipe, const std::vector<const ToolDescription*>& tools,
                                        std::string& problem) {
    std::vector<PreparedStep> prepared;
    for (std::size_t i = 0; i < replayableSteps(recipe); ++i) {
        const RecipeStep& step = recipe.steps[i];
        const ToolDescription* tool = findTool(tools, step.tool);
        if (tool == nullptr) {
            problem = "step " + std::to_string(i + 1) + " names the tool '" + step.tool +
                      "', which this version does not know";
            return {};
        }
        try {
            // The format its input went through, which the script's files take too.
            if (step.input == RecipeStep::Input::decoded && !cv::haveImageWriter("x" + step.inputFormat)) {
                throw CommandLineError("its input went through a " + step.inputFormat +
                                       " file, a format this version does not write");
            }
            ToolArguments parsed = parseToolArguments(*tool, step.arguments);
            if (!parsed.positional.empty() || parsed.help) {
                throw CommandLineError("an argument that is no setting of the tool");
            }
            for (const auto& [name, file] : parsed.imageFiles) {
                if (recordedFile(step, file) == nullptr) {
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

std::string stepsProblem(const Recipe& recipe, const std::vector<const ToolDescription*>& tools) {
    std::string problem;
    preparedSteps(recipe, tools, problem);
    return problem;
}

Computed replayRecipe(const Recipe& recipe, const std::vector<const ToolDescription*>& tools, const ImageFiles& files) {
    if (!recipe.unreplayable.empty()) return {{}, "the image cannot be made again: " + recipe.unreplayable};
    std::string problem;
    const std::vector<PreparedStep> steps = preparedSteps(recipe, tools, problem);
    if (!problem.empty()) return {{}, problem};

    if (std::string wrong = mismatch("the source file", recipe.source, recipe.sourceSha256, recipe.sourceSize, files);
        !wrong.empty()) {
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
        cv::Mat input = computed.image;
        if (step.input == RecipeStep::Input::decoded) {
            input = throughFile(computed.image, step.inputFormat, mode);
        } else if (i > 0) {
            input = inMode(storedPixels(computed.image), mode);
        }
        if (input.empty()) return {{}, stepName(i, step) + ": no image can be written as " + step.inputFormat};
        computed = computations[i](input);
        if (!computed.problem.empty()) return {{}, stepName(i, step) + ": " + computed.problem};
    }
    return computed;
}

}  // namespace wb
