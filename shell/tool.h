#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/platform.h"
#include "shell/result_recipe.h"
#include "shell/tool_description.h"

namespace wb {

// What a tool hands back to the menu: back to the menu after its own ESC, or
// the exit status the program ends with when the tool cannot load its image.
class ToolOutcome {
public:
    static ToolOutcome backToMenu() { return ToolOutcome(std::nullopt); }
    static ToolOutcome exitProgram(int status) { return ToolOutcome(status); }

    bool endsProgram() const { return status_.has_value(); }
    int exitStatus() const { return status_.value_or(0); }

private:
    explicit ToolOutcome(std::optional<int> status) : status_(status) {}
    std::optional<int> status_;
};

// A tool lives for the whole run: its settings survive from one visit to the
// next, its images and windows only from its entry to its ESC.
class Tool {
public:
    virtual ~Tool() = default;
    virtual const ToolDescription& description() const = 0;
    virtual ToolOutcome run(const std::string& workingImagePath) = 0;
};

// The tools in the order the main menu lists them.
using ToolSet = std::vector<std::unique_ptr<Tool>>;

// The windows of one visit: each one opened through it is closed when the
// visit ends, the last opened first, whichever way the visit ends.
class VisitWindows {
public:
    explicit VisitWindows(WindowSystem& windows) : windows_(windows) {}
    ~VisitWindows();
    VisitWindows(const VisitWindows&) = delete;
    VisitWindows& operator=(const VisitWindows&) = delete;

    // Creates the window (nothing when it is there already) and takes it in.
    void open(const std::string& window);
    // Takes in a window that showing an image into it will create.
    void adopt(const std::string& window);

private:
    WindowSystem& windows_;
    std::vector<std::string> opened_;
};

// The menu's window, open for the whole run.
inline const std::string mainWindow = "image";

// The file through which a tool hands its result to the menu's 'i'.
inline const std::string scratchResultFile = "acc_temp.jpg";

// The key of every tool that saves its result, as its description declares it.
inline const ToolKey saveKey{"s", "saves the result into " + scratchResultFile + ", for the menu's i"};

// A tool's 's': writes the image with its recipe into the scratch result
// file and prints the confirmation once the file is complete; says so when
// the write failed or when there is no result yet.
void saveScratchResult(const Platform& platform, const cv::Mat& result, const ResultRecipe& recipe,
                       std::string_view confirmation);

// The start of most visits: a clean console with the tool's banner, and the
// working image with what it was made from; empty when it cannot be read.
cv::Mat beginVisit(const Platform& platform, std::string_view banner, const std::string& workingImagePath,
                   ColourMode mode, ImageOrigin& origin);

// A tool's key loop. Every key but ESC goes to onKey, which says whether to
// keep waiting; returns the key that ended the loop (ESC, or the one onKey
// refused).
int waitForKeys(WindowSystem& windows, const std::function<bool(int key)>& onKey);

// A tool's key loop when its only key besides ESC is 's'.
void saveUntilEscape(const Platform& platform, const cv::Mat& result, const ResultRecipe& recipe,
                     std::string_view confirmation);

// A tool's computation, off the window thread while the windows go on: its
// result, or none when what the user did meanwhile drops it (the caller then
// leaves everything as it was). compute reports to the progress it is given
// and owns or shares, never to change them, the images it reads: it may run
// on unseen after the tool has ended.
template <class Compute>
auto computeAside(WindowSystem& windows, const WorkSight& sight, Compute compute)
    -> std::optional<std::invoke_result_t<Compute&, WorkProgress&>> {
    using Result = std::invoke_result_t<Compute&, WorkProgress&>;
    auto result = std::make_shared<std::optional<Result>>();
    const WorkEnd end = windows.runWork(sight, [result, compute = std::move(compute)](WorkProgress& progress) mutable {
        result->emplace(compute(progress));
    });
    if (end == WorkEnd::dropped) return std::nullopt;
    return std::move(*result);
}

// The buffer a computation may write its result into: the result before
// the last one, once nothing shares it any more (a window shows the last
// one), else none and the computation makes its own. Large images are
// costly to allocate afresh for every move.
inline cv::Mat reusableBuffer(cv::Mat& spare) {
    cv::Mat buffer = std::move(spare);
    spare = cv::Mat();
    if (buffer.u != nullptr && buffer.u->refcount > 1) return {};
    return buffer;
}

// A computation watched in the window, made stale by a later move of any of
// the sliders (whose callbacks compute afresh from all the settings).
template <class Settings, std::size_t count>
WorkSight sightOf(const std::string& window, const std::string& slidersWindow,
                  const Slider<Settings> (&sliders)[count]) {
    WorkSight sight{window, slidersWindow, {}};
    for (const Slider<Settings>& slider : sliders) sight.trackbars.emplace_back(slider.name);
    return sight;
}

template <class Settings, std::size_t count>
void createSliders(WindowSystem& windows, const std::string& window, Settings& settings,
                   const Slider<Settings> (&sliders)[count], const TrackbarCallback& onChange) {
    for (const Slider<Settings>& slider : sliders) {
        windows.createTrackbar(slider.name, window, &(settings.*slider.setting), slider.maximum, onChange);
    }
}

}  // namespace wb
