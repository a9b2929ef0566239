#include "segmentation/meanshift_tool.h"

#include <limits>
#include <sstream>
#include <string>

namespace wb {

namespace {

const std::string sourceWindow = "Image";
const std::string resultWindow = "Mean-shift";

constexpr const char* banner =
    "\nSegmentacni metoda Mean-shift\n\nDoporucene hodnoty jsou:\nRO: 20.0\nRB: 40.0\nUroven: 2\n";
constexpr const char* waiting = "Spusteni segmentace mean-shift cekej... \n";
constexpr const char* doneBanner =
    "\nVypocet metody Mean-shift ukoncen!\n\nFunkcni klavesy: \n"
    "\ts   - ulozit upraveny image pro dalsi pouziti\n\tz   - opetovne zadani parametru\n"
    "\tESC - navrat do hlavniho menu\n";

std::string numberText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// What the refusal of a value adds, so that the user learns what to type:
// "(0 az 8)", "(vetsi nez 0, nejvyse 100)", "(nejmene 0)".
std::string acceptedRange(const TypedNumber& number) {
    const bool bounded = number.highest < std::numeric_limits<double>::max();
    const std::string lowest = numberText(number.lowest);
    const std::string highest = numberText(number.highest);
    if (number.lowestExcluded) return "(vetsi nez " + lowest + (bounded ? ", nejvyse " + highest : "") + ")";
    return bounded ? "(" + lowest + " az " + highest + ")" : "(nejmene " + lowest + ")";
}

}  // namespace

ToolOutcome MeanShiftTool::run(const std::string& workingImagePath) {
    for (;;) {
        switch (runPass(workingImagePath)) {
        case PassEnd::newPass: break;
        case PassEnd::backToMenu: return ToolOutcome::backToMenu();
        case PassEnd::loadFailed: return ToolOutcome::exitProgram(0);
        }
    }
}

MeanShiftTool::PassEnd MeanShiftTool::runPass(const std::string& workingImagePath) {
    Console& console = platform_.console;
    console.clear();
    console.print(banner);
    MeanShiftParameters parameters{};
    if (!askParameters(parameters)) return PassEnd::backToMenu;

    console.clear();
    console.print(waiting);
    // Loaded afresh at every pass: after 's' the working image may be the
    // result just saved.
    ImageOrigin origin;
    const cv::Mat source = loadWithOrigin(platform_.files, workingImagePath, ColourMode::colour, origin);
    if (source.empty()) return PassEnd::loadFailed;
    // Its windows open only once it is done: the menu's window shows how far it is.
    const std::optional<cv::Mat> computed = computeAside(
        platform_.windows, WorkSight{mainWindow},
        [source, parameters](WorkProgress& progress) { return meanShiftFilter(source, parameters, &progress); });
    if (!computed) {
        // An ESC or a close of a window dropped it: the key the pass's
        // windows would have read.
        platform_.windows.waitKey();
        return PassEnd::backToMenu;
    }
    const cv::Mat& result = *computed;
    ResultRecipe recipe(std::move(origin), description().command);
    ParameterValues values;
    values.set(meanShiftSpatialRadius, parameters.spatialRadius);
    values.set(meanShiftColourRadius, parameters.colourRadius);
    values.set(meanShiftLevels, parameters.levels);
    recipe.computedWith(std::move(values));
    console.clear();
    console.print(doneBanner);

    // The pass's windows close when it ends, with 'z' as with ESC.
    WindowSystem& windows = platform_.windows;
    VisitWindows passWindows(windows);
    passWindows.open(resultWindow);
    windows.showImage(resultWindow, result);
    passWindows.open(sourceWindow);
    windows.showImage(sourceWindow, source);
    const int ending = waitForKeys(windows, [this, &result, &recipe](int key) {
        if (key == 's') saveScratchResult(platform_, result, recipe, "Image ulozen\n");
        return key != 'z';
    });
    return ending == 'z' ? PassEnd::newPass : PassEnd::backToMenu;
}

bool MeanShiftTool::askParameters(MeanShiftParameters& parameters) {
    const bool answered = ask(meanShiftSpatialRadius, parameters.spatialRadius) &&
                          ask(meanShiftColourRadius, parameters.colourRadius) &&
                          ask(meanShiftLevels, parameters.levels);
    // Whatever follows the third value on its line is not an answer to a
    // later prompt (the image-name prompt reads whole lines).
    if (answered) platform_.console.discardRestOfLine();
    return answered;
}

template <class Number>
bool MeanShiftTool::ask(const TypedNumber& number, Number& value) {
    Console& console = platform_.console;
    for (;;) {
        console.print(number.prompt);
        switch (console.readNumber(value)) {
        case Console::Read::endOfInput: return false;
        case Console::Read::ok:
            if (number.accepts(static_cast<double>(value))) return true;
            // The values typed after a refused one were meant for the prompts
            // that follow it, not for this prompt asked again.
            console.discardRestOfLine();
            break;
        case Console::Read::invalid: break;
        }
        console.print("Neplatna hodnota! " + acceptedRange(number) + "\n");
    }
}

}  // namespace wb
