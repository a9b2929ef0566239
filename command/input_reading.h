#pragma once

#include <string>

#include "command/apply_files.h"
#include "command/file_arguments.h"
#include "shell/result_recipe.h"

namespace wb {

// INPUT as the tool reads it: as a load in its mode gives it, or as
// --handed-on or --through say.
InputImage readInputAs(const std::string& name, ColourMode mode, const FileArguments& how, const ImageFiles& files);

// What the pixels of INPUT read so were made from, given what a load of it
// would be made from (see originOf): the step after it reads them from the
// recipe's result as the options made them, or, where no step of a recipe
// reads its input that way, the recipe says it cannot be made again.
ImageOrigin readingOrigin(ImageOrigin origin, const std::string& name, ColourMode mode, const FileArguments& how);

}  // namespace wb
