#include "shell/tool.h"

namespace wb {

void saveScratchResult(const Platform& platform, const cv::Mat& result, std::string_view confirmation) {
    if (result.empty()) {
        platform.console.print("\nNeni co ulozit!\n");
    } else if (platform.files.save(scratchResultFile, result)) {
        platform.console.print(confirmation);
    } else {
        platform.console.print("Image se nepodarilo ulozit!\n");
    }
}

}  // namespace wb
