#pragma once

#include <string>

#include "platform/console.h"
#include "platform/image_files.h"

namespace wb {

// Main-menu 'l': asks for an image name until one loads or the user gives up.
// True when a typed name loaded (workingImagePath then holds it); otherwise
// workingImagePath is as it was. The end of input counts as giving up.
bool promptImageName(Console& console, const ImageFiles& files, std::string& workingImagePath);

}  // namespace wb
