#pragma once

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/image_files.h"
#include "shell/tool_description.h"

namespace wb {

// workbench-apply: one tool with stated settings on one image or many, no
// window. Results go out as files; help goes to out; problems, one line each,
// and the progress of a batch (on a terminal) go to errors.
//
// The exit status: 0 when everything was done; 2 when the command itself is
// wrong (nothing is read or written then, and an existing OUTPUT stays as it
// was); 1 when some inputs of a batch failed while the others were done.
int runApplyCommand(const std::vector<std::string>& arguments, const std::vector<const ToolDescription*>& tools,
                    Console& out, Console& errors, const ImageFiles& files);

}  // namespace wb
