#include "shell/result_recipe.h"

#include "shell/tool.h"

namespace wb {

namespace {

Recipe freshRecipe(const ImageFiles& files, const std::string& name) {
    Recipe recipe;
    recipe.source = name;
    // Gone or unreadable since its pixels were read (moved away, replaced
    // by a folder, a read error): no replay could check the source.
    if (const std::optional<ImageFiles::Digest> bytes = files.digest(name)) {
        recipe.sourceSha256 = bytes->sha256;
        recipe.sourceSize = bytes->size;
    } else {
        recipe.unreplayable =
            "the source file " + name + " could not be read again, for its SHA-256, once its image was";
    }
    return recipe;
}

std::optional<Recipe> storedRecipe(const ImageFiles& files, const std::string& name) {
    const std::optional<std::string> text = files.recipeText(name);
    if (!text) return std::nullopt;
    std::string problem;
    // The problem text is dropped: a recipe that does not decode counts the same as no recipe.
    return decodeRecipe(*text, problem);
}

}  // namespace

cv::Mat loadWithOrigin(const ImageFiles& files, const std::string& name, ColourMode mode, ImageOrigin& origin) {
    LoadedImage loaded = files.read(name, mode);
    origin = loaded.image.empty()
                 ? ImageOrigin{}
                 : originOf(files, name, loaded.recalled ? ImageFiles::Origin::recalled : ImageFiles::Origin::decoded,
                            loaded.damaged);
    return loaded.image;
}

ImageOrigin originOf(const ImageFiles& files, const std::string& name, ImageFiles::Origin loaded, bool damaged) {
    ImageOrigin origin;
    if (damaged) {
        origin.recipe = freshRecipe(files, name);
        return origin;
    }
    std::optional<Recipe> stored;
    if (loaded == ImageFiles::Origin::recalled || name != scratchResultFile) stored = storedRecipe(files, name);
    if (loaded == ImageFiles::Origin::recalled) {
        // Every image this run writes carries its recipe: one without it
        // cannot be told from the file on disk by a replay.
        origin.recipe = stored ? *stored : freshRecipe(files, name);
        // Replaces the reason freshRecipe may have set about the SHA-256.
        if (!stored) origin.recipe.unreplayable = name + " was read as written in this run, without its recipe";
    } else if (stored) {
        origin.recipe = *stored;
        origin.input = RecipeStep::Input::decoded;
        origin.inputFormat = files.textFieldFormat(name).value_or("");
    } else {
        origin.recipe = freshRecipe(files, name);
    }
    return origin;
}

void ResultRecipe::computedWith(ParameterValues values) {
    values_ = std::move(values);
    unreplayable_.clear();
}

void ResultRecipe::cannotReplay(std::string why) {
    values_ = ParameterValues();
    unreplayable_ = std::move(why);
}

Recipe ResultRecipe::recipe() const {
    Recipe recipe = origin_.recipe;
    // Found out before this step: the ones so far can be computed.
    if (!recipe.unreplayable.empty() && !recipe.unreplayableFrom) recipe.unreplayableFrom = recipe.steps.size();
    RecipeStep step;
    step.tool = command_.name;
    if (unreplayable_.empty()) {
        step.arguments = commandArguments(command_, values_);
    } else if (recipe.unreplayable.empty()) {
        recipe.unreplayable = unreplayable_;
        recipe.unreplayableFrom = recipe.steps.size();
    }
    step.input = origin_.input;
    step.inputFormat = origin_.inputFormat;
    recipe.steps.push_back(std::move(step));
    return recipe;
}

}  // namespace wb
