/*
 * Reads an input in the way the options ask and works out what its pixels then count as in a
 * recipe. readInputAs makes the pixels and readingOrigin describes them, so the two follow the
 * same options and must be changed together.
 */
#include "command/input_reading.h"

namespace wb {

InputImage readInputAs(const std::string& name, ColourMode mode, const FileArguments& how, const ImageFiles& files) {
    if (!how.handedOn && how.through.empty()) return readInput(name, mode, how.acceptDamaged, files);
    // Both options start from colour, whatever mode the tool wants; the mode is applied in the
    // step after.
    InputImage read = readInput(name, ColourMode::colour, how.acceptDamaged, files);
    // Without pixels there is nothing to convert, and the outcome from readInput goes back
    // unchanged.
    if (read.image.empty()) return read;
    // fileArguments refuses the two options together, so when handedOn is false here, through is
    // set.
    read.image = how.handedOn ? inMode(read.image, mode) : throughFile(read.image, how.through, mode);
    if (read.image.empty()) {
        read.outcome.lines.push_back(name + ": its image cannot be written as a " + how.through + " file");
        read.outcome.failed = true;
    }
    return read;
}

ImageOrigin readingOrigin(ImageOrigin origin, const std::string& name, ColourMode mode, const FileArguments& how) {
    Recipe& recipe = origin.recipe;
    const auto cannot = [&](const std::string& why) {
        // The first reason stays: a recipe that could already not be replayed keeps its own
        // explanation.
        if (recipe.unreplayable.empty()) recipe.unreplayable = why;
    };
    const bool decoded = origin.input == RecipeStep::Input::decoded;
    if (!how.through.empty()) {
        // Pixels as computed, through a file: what a step decoded from one reads.
        if (!decoded) {
            // Pixels as computed that go through ".jpg" are now what a reader decodes from a .jpg
            // file, which a recipe can state. Pixels decoded once already would need two decodings
            // in a row, hence the refusal below.
            origin.input = RecipeStep::Input::decoded;
            origin.inputFormat = how.through;
        } else {
            cannot("--through read " + name + " through a " + how.through + " file after its own " +
                   origin.inputFormat + " decoding, which no step of a recipe reads");
        }
    } else if (how.handedOn && mode == ColourMode::grey) {
        // In colour and made grey: the pixels as computed, when the file
        // keeps them all; no other input of a step is read so.
        if (decoded && origin.inputFormat == ".png") {
            // PNG loses nothing, so its decoded pixels equal the computed ones and the step can
            // take those directly; an exact input has no format to name.
            origin.input = RecipeStep::Input::exact;
            origin.inputFormat.clear();
        } else if (decoded) {
            cannot("--handed-on made grey the " + origin.inputFormat + " decoding of " + name +
                   ", which no step of a recipe reads");
        } else if (recipe.steps.empty()) {
            // Without steps the image is the source file itself. After a step, pixels that were
            // not decoded keep their origin as it came in.
            cannot("--handed-on made grey the source " + name + " itself, which no first step of a recipe reads");
        }
    }
    return origin;
}

}  // namespace wb
