#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "shell/tool.h"

namespace wb {

// Smoothing and morphology filters on the colour image, chosen by "FILTER",
// with the filter's name written on the source.
class FilterTool final : public Tool {
public:
    // Kept from one visit to the next.
    struct Settings {
        int type = 0;        // "FILTER": the filter, see filter_operations.h
        int level = 3;       // "Uroven": the slider writes its position, the callback the kernel size
        int iterations = 0;  // erosion and dilation: what level held before the kernel-size rule
    };

    explicit FilterTool(const Platform& platform) : platform_(platform) {}

    ToolOutcome run(const std::string& workingImagePath) override;

    const Settings& settings() const { return settings_; }

private:
    void onFilterChange();
    void showFilterCaption();

    Platform platform_;
    Settings settings_;
    cv::Mat source_;
    cv::Mat result_;
};

}  // namespace wb
