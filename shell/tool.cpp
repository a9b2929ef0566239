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

cv::Mat beginVisit(const Platform& platform, std::string_view banner, const std::string& workingImagePath,
                   ColourMode mode) {
    platform.console.clear();
    platform.console.print(banner);
    return platform.files.load(workingImagePath, mode);
}

int waitForKeys(WindowSystem& windows, const std::function<bool(int key)>& onKey) {
    for (;;) {
        const int key = windows.waitKey();
        if (key == key::escape || !onKey(key)) return key;
    }
}

void saveUntilEscape(const Platform& platform, const cv::Mat& result, std::string_view confirmation) {
    waitForKeys(platform.windows, [&](int key) {
        if (key == 's') saveScratchResult(platform, result, confirmation);
        return true;
    });
}

}  // namespace wb
