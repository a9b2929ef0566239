#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "filter/filter_description.h"
#include "shell/tool.h"

namespace wb {

// Smoothing and morphology filters on the colour image, chosen by "FILTER",
// with the filter's name written on the source.
class FilterTool final : public Tool {
public:
    explicit FilterTool(const Platform& platform) : platform_(platform) {}

    const ToolDescription& description() const override { return filterDescription(); }
    ToolOutcome run(const std::string& workingImagePath) override;

    // Kept from one visit to the next.
    const FilterSettings& settings() const { return settings_; }

private:
    struct Visit;

    void onFilterChange(Visit& visit);
    void showFilterCaption(const Visit& visit);

    Platform platform_;
    FilterSettings settings_ = initialSettings(filterSliders);
};

}  // namespace wb
