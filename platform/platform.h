#pragma once

#include "platform/console.h"
#include "platform/image_files.h"
#include "platform/window_system.h"

namespace wb {

// Everything a tool may touch outside its own memory.
struct Platform {
    WindowSystem& windows;
    Console& console;
    ImageFiles& files;
};

}  // namespace wb
