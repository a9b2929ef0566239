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
// The exit status, the same with one file and with a batch: 0 when every
// result was written; 2 when the command line itself is wrong (nothing is
// read or written then, and an existing OUTPUT stays as it was); 1 when a file
// failed: missing, unreadable, damaged, unwritable, the disk full (the other
// inputs of a batch are done all the same).
int runApplyCommand(const std::vector<std::string>& arguments, const std::vector<const ToolDescription*>& tools,
                    Console& out, Console& errors, const ImageFiles& files);

}  // namespace wb
