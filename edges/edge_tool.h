#pragma once

#include <string>

#include <optional>

#include <opencv2/core.hpp>

#include "edges/edge_description.h"
#include "shell/tool.h"

namespace wb {

// Nine edge operators on the grey image, picked with the selector "Filtr";
// Sobel, Laplacian ABS and Canny bring trackbars of their own and compute
// only when those move.
class EdgeTool final : public Tool {
public:
    explicit EdgeTool(const Platform& platform) : platform_(platform) {}

    const ToolDescription& description() const override { return edgeDescription(); }
    ToolOutcome run(const std::string& workingImagePath) override;

private:
    struct Visit;

    void onEdgeOperatorChange(Visit& visit, int position);
    void onEdgeWindowChange(Visit& visit);
    void onCannyChange(Visit& visit);
    void resetCaptionWindow(Visit& visit);
    void createSelector(Visit& visit);
    void showEdgeCaption(Visit& visit, const char* caption);
    // The operator's output from the visit's source (which the Laplacian
    // operators stretch), its step noted in the visit's recipe.
    // Off the window thread; none when what the user did meanwhile drops it.
    std::optional<cv::Mat> runOperator(Visit& visit, int position);
    void noteOperator(Visit& visit, int position) const;
    // The output of the operator that ran last: shown in "Filtr" and kept for 's'.
    void showResult(Visit& visit, cv::Mat output);

    Platform platform_;
    // All three survive a visit: a later visit starts where this one left the
    // selector and its trackbars.
    EdgeSettings settings_ = initialEdgeSettings();
    int edgeOperator_ = 0;
    bool trackbarsAdded_ = false;  // the caption window carries parameter trackbars
};

}  // namespace wb
