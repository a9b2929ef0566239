#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "shell/tool.h"

namespace wb {

// Nine edge operators on the grey image, picked with the selector "Filtr";
// Sobel, Laplacian ABS and Canny bring trackbars of their own and compute
// only when those move.
class EdgeTool final : public Tool {
public:
    // The trackbar settings, kept from one visit to the next.
    struct Settings {
        int operatorPosition = 0;  // "Filtr": 0 to 8
        int edgeWindow = 3;        // "Okno" of Sobel and Laplacian ABS; after a move, the aperture it gave
        int cannyThreshold1 = 10;  // "Prah 1"
        int cannyThreshold2 = 20;  // "Prah 2"
        int cannyWindow = 0;       // "Okno" of Canny: aperture 3, 5 or 7
    };

    explicit EdgeTool(const Platform& platform) : platform_(platform) {}

    ToolOutcome run(const std::string& workingImagePath) override;

private:
    void onEdgeOperatorChange(int position);
    void onEdgeWindowChange();
    void onCannyChange();
    void resetCaptionWindow();
    void createSelector();
    void showEdgeCaption(const char* caption);
    // The output of the operator that ran last: shown in "Filtr" and kept for 's'.
    void showResult(cv::Mat output);

    Platform platform_;
    Settings settings_;
    // Both survive a visit, as the settings do: a later visit starts where
    // this one left the selector and its trackbars.
    int edgeOperator_ = 0;
    bool trackbarsAdded_ = false;  // the caption window carries parameter trackbars
    cv::Mat source_;               // the grey image; the Laplacian operators stretch it in place
    cv::Mat captionSource_;        // the source as the caption window shows it, apart from those stretches
    cv::Mat result_;
};

}  // namespace wb
