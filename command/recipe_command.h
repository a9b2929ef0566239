#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "command/tool_arguments.h"
#include "platform/console.h"
#include "platform/image_files.h"
#include "shell/recipe.h"
#include "shell/result_recipe.h"

namespace wb {

// The step that a workbench-apply command adds to the recipe of every image
// it computes: the tool's command with its values and the files of its image
// parameters, or why the result cannot be made again, when it cannot.
struct CommandStep {
    const CommandDescription* command;
    ParameterValues values;
    std::vector<RecipeStep::ImageFile> imageFiles;
    std::string unreplayable;
};
// imageBytes: the SHA-256 and size of each image parameter's file, by the
// parameter's name, as readImageParameters took them; none when it could not.
CommandStep commandStep(const ToolDescription& tool, const ToolArguments& parsed,
                        const std::map<std::string, std::optional<ImageFiles::Digest>>& imageBytes);

// The recipe text of the step's result on an input made as origin tells
// (see originOf): the recipe the input carries with the step after it, or a
// recipe that starts from the input file when it carries none or is damaged
// (its pixels are then not what its recipe made, but its bytes decode again
// the same).
std::string resultRecipe(const CommandStep& step, ImageOrigin origin);

// workbench-apply recipe FILE, replay FILE OUTPUT and verify FILE, given
// the arguments after their name; the exit status, as for the tools: 0 done,
// 1 a file failed, 2 a wrong command line.
int runRecipeCommand(const std::vector<std::string>& arguments, const std::vector<const ToolDescription*>& tools,
                     Console& out, Console& errors, const ImageFiles& files);
int runReplayCommand(const std::vector<std::string>& arguments, const std::vector<const ToolDescription*>& tools,
                     Console& out, Console& errors, const ImageFiles& files);
int runVerifyCommand(const std::vector<std::string>& arguments, const std::vector<const ToolDescription*>& tools,
                     Console& out, Console& errors, const ImageFiles& files);

// What the help and the manual page say of recipe, replay and verify, in this order.
struct RecipeCommandText {
    std::string synopsis;     // after "workbench-apply "
    std::string summary;      // a few words, for the list of commands
    std::string description;  // their --help
};
const std::vector<RecipeCommandText>& recipeCommandTexts();

// Their lines for workbench-apply --help, in lines of at most width characters.
std::string recipeCommandsUsage(std::size_t width);

}  // namespace wb
