#pragma once

#include <opencv2/core.hpp>

#include "shell/tool.h"

namespace wb {

// Adaptive thresholding of the grey image with five live trackbars, and
// Otsu's global threshold on 'o'.
class ThresholdTool final : public Tool {
public:
    // The trackbar settings, kept from one visit to the next.
    struct Settings {
        int offset = 0;      // "Prah": subtracted from the local mean
        int method = 0;      // "Metoda": mean or Gaussian-weighted
        int type = 0;        // "Typ": binary or inverted
        int blockSize = 3;   // "Blok": odd, at least 3
        int maxValue = 255;  // "Konstanta": value of the pixels that pass
    };

    explicit ThresholdTool(const Platform& platform) : platform_(platform) {}

    ToolOutcome run(const std::string& workingImagePath) override;

    const Settings& settings() const { return settings_; }

private:
    void onThresholdChange();
    void computeAdaptive();

    Platform platform_;
    Settings settings_;
    cv::Mat source_;
    cv::Mat result_;
};

}  // namespace wb
