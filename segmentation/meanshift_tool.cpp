#include "segmentation/meanshift_tool.h"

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
    MeanShiftParameters parameters;
    if (!askParameters(parameters)) return PassEnd::backToMenu;

    console.clear();
    console.print(waiting);
    // Loaded afresh at every pass: after 's' the working image may be the
    // result just saved.
    source_ = platform_.files.load(workingImagePath, ColourMode::colour);
    if (source_.empty()) return PassEnd::loadFailed;
    result_ = meanShiftFilter(source_, parameters);
    console.clear();
    console.print(doneBanner);

    WindowSystem& windows = platform_.windows;
    windows.createWindow(resultWindow);
    windows.showImage(resultWindow, result_);
    windows.createWindow(sourceWindow);
    windows.showImage(sourceWindow, source_);
    const int ending = waitForKeys(windows, [this](int key) {
        if (key == 's') saveScratchResult(platform_, result_, "Image ulozen\n");
        return key != 'z';
    });
    if (ending == 'z') {
        closePass(sourceWindow, resultWindow);
        return PassEnd::newPass;
    }
    closePass(resultWindow, sourceWindow);
    return PassEnd::backToMenu;
}

bool MeanShiftTool::askParameters(MeanShiftParameters& parameters) {
    const bool answered = ask("Prosim vlozte radius okna: ", parameters.spatialRadius, acceptsSpatialRadius) &&
                          ask("Prosim vlozte radius barvy: ", parameters.colourRadius, acceptsColourRadius) &&
                          ask("Prosim vlozte uroven: ", parameters.levels, acceptsMeanShiftLevels);
    // Whatever follows the third value on its line is not an answer to a
    // later prompt (the image-name prompt reads whole lines).
    if (answered) platform_.console.discardRestOfLine();
    return answered;
}

template <class Number, class Accepts>
bool MeanShiftTool::ask(const char* prompt, Number& value, Accepts accepts) {
    Console& console = platform_.console;
    for (;;) {
        console.print(prompt);
        switch (console.readNumber(value)) {
        case Console::Read::endOfInput: return false;
        case Console::Read::ok:
            if (accepts(value)) return true;
            // The values typed after a refused one were meant for the prompts
            // that follow it, not for this prompt asked again.
            console.discardRestOfLine();
            break;
        case Console::Read::invalid: break;
        }
        console.print("Neplatna hodnota!\n");
    }
}

void MeanShiftTool::closePass(const std::string& firstWindow, const std::string& secondWindow) {
    platform_.windows.destroyWindow(firstWindow);
    platform_.windows.destroyWindow(secondWindow);
    source_.release();
    result_.release();
}

}  // namespace wb
