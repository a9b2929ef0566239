#pragma once

#include <opencv2/core.hpp>

#include "shell/tool.h"
#include "threshold/threshold_description.h"

namespace wb {

// Adaptive thresholding of the grey image with five live trackbars, and
// Otsu's global threshold on 'o'.
class ThresholdTool final : public Tool {
public:
    explicit ThresholdTool(const Platform& platform) : platform_(platform) {}

    const ToolDescription& description() const override { return thresholdDescription(); }
    ToolOutcome run(const std::string& workingImagePath) override;

    // Kept from one visit to the next.
    const ThresholdSettings& settings() const { return settings_; }

private:
    struct Visit;

    void onThresholdChange(Visit& visit);
    // Otsu's threshold or the adaptive one with the settings, off the window
    // thread; true when it is the result now.
    bool computeThreshold(Visit& visit, bool otsu);
    // The result shown now is Otsu's, or the adaptive one with the settings.
    void noteThreshold(Visit& visit, bool otsu) const;

    Platform platform_;
    ThresholdSettings settings_ = initialSettings(thresholdSliders);
};

}  // namespace wb
