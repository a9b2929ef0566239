#include "edges/edge_tool.h"

namespace wb {

namespace {

const std::string captionWindow = "Detekce Hran";
const std::string resultWindow = "Filtr";

constexpr const char* banner =
    "\nJednotlive nastaveni se vybira posuvnikem.\n\nFunkcni klavesy: \n\ts   - ulozeni upraveneho image\n"
    "\tESC - navrat do hlavniho menu\n";
// What stays on the console after the Prewitt operator has run; it is worded
// a little differently from the banner on entry.
constexpr const char* bannerAfterPrewitt =
    "\nJednotlive nastaveni se vybira posuvnikem.\n\nFunkcni klavesy: \n\ts   - ulozeni upravene image\n"
    "\tESC - navrat do hlavniho menu \n";

}  // namespace

// From the entry to ESC.
struct EdgeTool::Visit {
    VisitWindows windows;
    cv::Mat source;         // the grey image; the Laplacian operators stretch it in place
    cv::Mat captionSource;  // the source as the caption window shows it, apart from those stretches
    cv::Mat result;
    ResultRecipe recipe;
    bool stretched = false;      // a Laplacian operator has stretched the source
    bool sourceChanged = false;  // and that changed it
};

ToolOutcome EdgeTool::run(const std::string& workingImagePath) {
    WindowSystem& windows = platform_.windows;
    ImageOrigin origin;
    cv::Mat source = beginVisit(platform_, banner, workingImagePath, ColourMode::grey, origin);
    if (source.empty()) return ToolOutcome::exitProgram(0);
    Visit visit{
        VisitWindows(windows), std::move(source), {}, {}, ResultRecipe(std::move(origin), description().command)};

    visit.windows.open(resultWindow);
    visit.windows.adopt(captionWindow);
    windows.showImage(captionWindow, visit.source);
    onEdgeOperatorChange(visit, settings_.operatorPosition);
    // After the first selection: the trackbars that one adds stand before the
    // selector, unless it rebuilt the window (which puts the selector first).
    createSelector(visit);

    saveUntilEscape(platform_, visit.result, visit.recipe, "\nImage ulozen\n");
    return ToolOutcome::backToMenu();
}

void EdgeTool::createSelector(Visit& visit) {
    createSliders(platform_.windows, captionWindow, settings_, edgeSelectorSlider,
                  [this, &visit](int selected) { onEdgeOperatorChange(visit, selected); });
}

void EdgeTool::onEdgeOperatorChange(Visit& visit, int selected) {
    edgeOperator_ = selected;
    const bool dropsTrackbars =
        selected == edgePosition::prewitt || selected == edgePosition::laplacianAbs || selected == edgePosition::canny;
    if (dropsTrackbars && trackbarsAdded_) resetCaptionWindow(visit);

    if (computesWhenSelected(selected)) {
        // Prewitt rewrites the console: a note while it runs, then the banner
        // in its own wording, which stays.
        if (selected == edgePosition::prewitt) {
            platform_.console.clear();
            platform_.console.print("\nVypocet...\n\n");
        }
        // The caption is drawn on the source after the operator, so position 4 shows it stretched.
        std::optional<cv::Mat> output = runOperator(visit, selected);
        if (!output) return;
        showResult(visit, std::move(*output));
        showEdgeCaption(visit, edgeCaptions[selected]);
        if (selected == edgePosition::prewitt) {
            platform_.console.clear();
            platform_.console.print(bannerAfterPrewitt);
        }
        return;
    }
    WindowSystem& windows = platform_.windows;
    if (selected == edgePosition::sobel || selected == edgePosition::laplacianAbs) {
        createSliders(windows, captionWindow, settings_, edgeWindowSlider,
                      [this, &visit](int) { onEdgeWindowChange(visit); });
        showEdgeCaption(visit, edgeCaptions[selected]);
        trackbarsAdded_ = true;
    } else if (selected == edgePosition::canny) {
        createSliders(windows, captionWindow, settings_, cannySliders, [this, &visit](int) { onCannyChange(visit); });
        trackbarsAdded_ = true;
        showEdgeCaption(visit, edgeCaptions[selected]);
    }
}

// The trackbars of Sobel, Laplacian ABS and Canny go only with the window;
// the layer rebuilds it after the selector's callback when that is where the
// selector was moved.
void EdgeTool::resetCaptionWindow(Visit& visit) {
    platform_.windows.destroyWindow(captionWindow);
    platform_.windows.createWindow(captionWindow);
    trackbarsAdded_ = false;
    createSelector(visit);
}

// "Okno" may outlive Sobel and Laplacian ABS: then it only rewrites the aperture.
void EdgeTool::onEdgeWindowChange(Visit& visit) {
    applyRules(settings_, edgeWindowSlider);
    if (edgeOperator_ != edgePosition::sobel && edgeOperator_ != edgePosition::laplacianAbs) return;
    if (std::optional<cv::Mat> output = runOperator(visit, edgeOperator_)) showResult(visit, std::move(*output));
}

// The Canny trackbars may outlive position 8 and keep running Canny whatever
// the selector shows.
void EdgeTool::onCannyChange(Visit& visit) {
    if (std::optional<cv::Mat> output = runOperator(visit, edgePosition::canny)) showResult(visit, std::move(*output));
}

// A Laplacian operator stretches a copy of the source, which becomes the
// source once its result is there: a dropped one, still running, changes
// nothing the window thread reads. Some moves of the selector and of "Okno"
// compute nothing: no move makes a result stale.
std::optional<cv::Mat> EdgeTool::runOperator(Visit& visit, int position) {
    struct Ran {
        cv::Mat output;
        cv::Mat source;
        bool sourceChanged;
    };
    const bool stretches = stretchesSource(position);
    // Only the first stretch of a visit can change the source.
    const bool firstStretch = stretches && !visit.stretched;
    std::optional<Ran> ran =
        computeAside(platform_.windows, WorkSight{resultWindow},
                     [settings = settings_, source = stretches ? visit.source.clone() : visit.source, position,
                      firstStretch](WorkProgress&) mutable {
                         const bool changed = firstStretch && !stretchLeavesAsIs(source);
                         cv::Mat output = applyEdgeOperator(position, settings, source);
                         return Ran{std::move(output), source, changed};
                     });
    if (!ran) return std::nullopt;
    if (stretches) visit.source = ran->source;
    if (firstStretch) {
        visit.stretched = true;
        visit.sourceChanged = ran->sourceChanged;
    }
    noteOperator(visit, position);
    return std::move(ran->output);
}

// A Laplacian operator works on the source stretched, as the command does:
// only the other operators, after a stretch that changed the source, work
// on an image that no command gives.
void EdgeTool::noteOperator(Visit& visit, int position) const {
    if (visit.sourceChanged && !stretchesSource(position)) {
        visit.recipe.cannotReplay(
            std::string(edgeCaptions[position]) +
            " ran on the source as a Laplacian operator had stretched it in place, which no command gives");
        return;
    }
    // The Canny trackbars run Canny whatever the selector shows.
    EdgeSettings ran = settings_;
    ran.operatorPosition = position;
    ParameterValues values;
    writeSettings(ran, edgeSelectorSlider, values);
    if (position == edgePosition::sobel || position == edgePosition::laplacianAbs) {
        visit.recipe.computedWith(ran, edgeWindowSlider, std::move(values));
    } else if (position == edgePosition::canny) {
        visit.recipe.computedWith(ran, cannySliders, std::move(values));
    } else {
        visit.recipe.computedWith(std::move(values));
    }
}

// The window writes the red caption over the grey source, in colour. It
// shows a copy: "Okno" under Laplacian ABS stretches the source later
// without a new caption, and the window may read what it shows again.
void EdgeTool::showEdgeCaption(Visit& visit, const char* caption) {
    visit.source.copyTo(visit.captionSource);
    platform_.windows.showImage(captionWindow, visit.captionSource, Caption{caption, {20, 150}, {0, 0, 255}});
}

void EdgeTool::showResult(Visit& visit, cv::Mat output) {
    visit.result = std::move(output);
    platform_.windows.showImage(resultWindow, visit.result);
}

}  // namespace wb
