/*
 * Carries a visit from its start to its saved result: beginVisit clears the console and loads the
 * image with its origin, waitForKeys blocks until a key ends the loop, and saving hands the result
 * and its recipe text to one save call. VisitWindows records window names and destroys those
 * windows in reverse order when it goes out of scope.
 */
#include "shell/tool.h"

#include <algorithm>

namespace wb {

VisitWindows::~VisitWindows() {
    for (auto window = opened_.rbegin(); window != opened_.rend(); ++window) windows_.destroyWindow(*window);
}

void VisitWindows::open(const std::string& window) {
    adopt(window);
    windows_.createWindow(window);
}

void VisitWindows::adopt(const std::string& window) {
    // A name taken in twice keeps its first place, so it is destroyed once.
    if (std::find(opened_.begin(), opened_.end(), window) == opened_.end()) opened_.push_back(window);
}

void saveScratchResult(const Platform& platform, const cv::Mat& result, const ResultRecipe& recipe,
                       std::string_view confirmation) {
    // Tested before recipe.text() is called, which can throw while nothing has been computed.
    if (result.empty()) {
        platform.console.print("\nNeni co ulozit!\n");
    } else if (platform.files.save(scratchResultFile, result, recipe.text())) {
        platform.console.print(confirmation);
    } else {
        platform.console.print("Image se nepodarilo ulozit!\n");
    }
}

cv::Mat beginVisit(const Platform& platform, std::string_view banner, const std::string& workingImagePath,
                   ColourMode mode, ImageOrigin& origin) {
    platform.console.clear();
    platform.console.print(banner);
    return loadWithOrigin(platform.files, workingImagePath, mode, origin);
}

int waitForKeys(WindowSystem& windows, const std::function<bool(int key)>& onKey) {
    for (;;) {
        const int key = windows.waitKey();
        if (key == key::escape || !onKey(key)) return key;
    }
}

void saveUntilEscape(const Platform& platform, const cv::Mat& result, const ResultRecipe& recipe,
                     std::string_view confirmation) {
    // The callback returns true for each key, so only ESC ends this loop.
    waitForKeys(platform.windows, [&](int key) {
        if (key == 's') saveScratchResult(platform, result, recipe, confirmation);
        return true;
    });
}

}  // namespace wb
