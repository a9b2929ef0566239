#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wb {

// How an image was made: the file the chain started from and every tool
// applied since, in order, each as the workbench-apply command that computes
// its result from the one before. It travels inside the image files the
// workbench and workbench-apply write.
struct RecipeStep {
    // How this step's input came from the one before it (the source file for
    // the first step).
    enum class Input {
        exact,    // the pixels as computed, as the menu's 'i' hands them on
        decoded,  // written into a file of inputFormat and read back from it
    };

    // A file an image parameter was read from ("--markers=m.png" among the
    // arguments), checked by its bytes as the source is.
    struct ImageFile {
        std::string name;
        std::string sha256;                                 // hexadecimal
        std::optional<std::uintmax_t> size = std::nullopt;  // of its bytes; unknown in recipes of version 1 and 2
    };

    std::string tool;                    // the command's TOOL
    std::vector<std::string> arguments;  // "--name=value", every parameter written out
    Input input = Input::exact;
    std::string inputFormat;  // decoded: the extension, ".jpg"
    std::vector<ImageFile> imageFiles;
};

struct Recipe {
    std::string source;        // the file's name as typed or loaded
    std::string sourceSha256;  // hexadecimal, of the file's bytes; empty when unknown (then unreplayable)
    std::vector<RecipeStep> steps;
    // Not empty when the image cannot be computed again, and why: the
    // steps up to that point are still told, but a replay is refused.
    std::string unreplayable;
    // Of the source's bytes: a file of another size is told at once, before
    // it is read. Unknown in recipes of version 1 and 2.
    std::optional<std::uintmax_t> sourceSize = std::nullopt;
    // The first step that cannot be computed: the ones before it can. Unset
    // while unreplayable is being found out: after every step so far.
    std::optional<std::size_t> unreplayableFrom = std::nullopt;
};

// The first step that cannot be computed again; steps.size() when all can.
std::size_t replayableSteps(const Recipe& recipe);

// The recipe as it is stored in a file's metadata.
std::string encodeRecipe(const Recipe& recipe);
// The stored text read back; empty, with problem set to one line, when it is
// not a recipe this version can read (edited, cut off, random bytes).
std::optional<Recipe> decodeRecipe(std::string_view text, std::string& problem);

// A message line that holds names and values from a file or a recipe, with
// every byte written as the recipe writes it inside its double quotes (\\,
// \n, \t and \xHH for every other byte outside printable ASCII; a double
// quote stays as it is), so that none of them acts on a terminal; cut to at
// most limit bytes and a mark that says so.
std::string escapedText(std::string_view text, std::size_t limit = 400);

}  // namespace wb
