#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "platform/image_files.h"
#include "shell/recipe.h"
#include "shell/tool_description.h"

namespace wb {

// What the pixels of a load were made from: the recipe so far, and how the
// next step takes them from it.
struct ImageOrigin {
    Recipe recipe;
    RecipeStep::Input input = RecipeStep::Input::exact;
    std::string inputFormat;  // decoded: the file's format
};

// The image file read in the mode, and what its pixels were made from:
// pixels written in this run come with the recipe written with them; a
// file decoded from disk brings the recipe it carries, unless it is the
// scratch result file (changed from outside: the file as it is now is the
// source of a new recipe) or it carries none (it is the source itself).
cv::Mat loadWithOrigin(const ImageFiles& files, const std::string& name, ColourMode mode, ImageOrigin& origin);
// What the pixels of a load of that file were made from, given where the
// load took them from and whether the decoder found the file damaged (then
// its pixels are not what its recipe made, but its bytes decode again the
// same: it is the source of a new recipe).
ImageOrigin originOf(const ImageFiles& files, const std::string& name, ImageFiles::Origin loaded, bool damaged);

// The recipe of the result a tool shows: the recipe of the visit's input
// and the tool's step since, written from the tool's description with the
// values of the computation whose result is shown now.
class ResultRecipe {
public:
    ResultRecipe(ImageOrigin origin, const CommandDescription& command)
        : origin_(std::move(origin)), command_(command) {}

    // The result shown now was computed with these values.
    void computedWith(ParameterValues values);
    // ... with these settings, their trackbars written out as the positions
    // that give them, and the other values.
    template <class Settings, std::size_t count>
    void computedWith(const Settings& settings, const Slider<Settings> (&sliders)[count], ParameterValues others,
                      SliderValues held = SliderValues::settled) {
        if (writeSettings(settings, sliders, others, held)) {
            computedWith(std::move(others));
        } else {
            cannotReplay("a trackbar of " + command_.name + " holds a value that no position of it gives");
        }
    }
    // The result shown now is what no command computes from the input.
    void cannotReplay(std::string why);

    // The recipe of the result, and as it is stored with it.
    Recipe recipe() const;
    std::string text() const { return encodeRecipe(recipe()); }

private:
    ImageOrigin origin_;
    const CommandDescription& command_;
    ParameterValues values_;
    std::string unreplayable_;
};

}  // namespace wb
