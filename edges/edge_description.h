#pragma once

#include <opencv2/core.hpp>

#include "edges/library_operators.h"
#include "shell/tool_description.h"

namespace wb {

// Nine edge operators on the grey image, picked by the selector "Filtr".
struct EdgeSettings {
    int operatorPosition;  // "Filtr": 0 to 8
    int edgeWindow;        // "Okno" of Sobel and Laplacian ABS; after a move, the aperture it gave
    int cannyThreshold1;   // "Prah 1"
    int cannyThreshold2;   // "Prah 2"
    int cannyWindow;       // "Okno" of Canny: aperture 3, 5 or 7
};

namespace edgePosition {
inline constexpr int logFilter = 3;
inline constexpr int laplacianOneEdge = 4;
inline constexpr int prewitt = 5;
inline constexpr int sobel = 6;
inline constexpr int laplacianAbs = 7;
inline constexpr int canny = 8;
}  // namespace edgePosition

// The operators' captions by selector position: what "Detekce Hran" shows.
inline constexpr const char* edgeCaptions[] = {
    "Bez filtru",      "1. derivace",   "2. derivace",   "LoG filtr",   "Laplacian ABS 1 hrana",
    "Prewitove filtr", "Sobeluv filtr", "Laplacian ABS", "Canny filtr",
};

inline constexpr Slider<EdgeSettings> edgeSelectorSlider[] = {
    {"Filtr", "filtr", &EdgeSettings::operatorPosition, 8, 0}};
inline constexpr Slider<EdgeSettings> edgeWindowSlider[] = {
    {"Okno", "okno", &EdgeSettings::edgeWindow, 21, 3, edgeApertureRule,
     "the aperture: the largest odd number below the value, the value raised to 3 first (so 3 gives 1, 21 gives "
     "19)"}};
// Canny's "Okno" shares its name with the one above: whichever is created
// later takes the slider over.
inline constexpr Slider<EdgeSettings> cannySliders[] = {
    {"Prah 1", "prah-1", &EdgeSettings::cannyThreshold1, 2500, 10, nullptr, "the first threshold"},
    {"Prah 2", "prah-2", &EdgeSettings::cannyThreshold2, 9999, 20, nullptr, "the second threshold"},
    {"Okno", "okno", &EdgeSettings::cannyWindow, 2, 0, nullptr,
     "the aperture: 0 gives 3, 1 gives 5, 2 gives 7 and both thresholds ten times"},
};

// Every trackbar at its value at program start.
EdgeSettings initialEdgeSettings();

// Positions 0 to 5 compute as soon as they are selected; 6 to 8 once one of
// their own trackbars moves.
constexpr bool computesWhenSelected(int position) { return position >= 0 && position <= edgePosition::prewitt; }

// The Laplacian operators stretch the source itself to 0..255 in place before
// they work on it; a stretched source stays as it is when stretched again.
constexpr bool stretchesSource(int position) {
    return position == edgePosition::laplacianOneEdge || position == edgePosition::laplacianAbs;
}

// The output of the operator at the position, from the settings as its
// trackbars leave them (the aperture of "Okno" already through its rule).
// The two Laplacian operators stretch the source itself in place first.
cv::Mat applyEdgeOperator(int position, const EdgeSettings& settings, cv::Mat& source);

const ToolDescription& edgeDescription();

}  // namespace wb
