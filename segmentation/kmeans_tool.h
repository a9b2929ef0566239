#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "segmentation/colour_kmeans.h"
#include "segmentation/kmeans_description.h"
#include "shell/tool.h"

namespace wb {

// K-means clustering of the pixel colours: every move of the trackbar
// reclusters the whole image and shows each pixel in its cluster's mean colour.
class KMeansTool final : public Tool {
public:
    explicit KMeansTool(const Platform& platform) : platform_(platform) {}

    const ToolDescription& description() const override { return kmeansDescription(); }
    ToolOutcome run(const std::string& workingImagePath) override;

    // Kept from one visit to the next.
    const KMeansSettings& settings() const { return settings_; }

private:
    struct Visit;

    void onClusterCountChange(Visit& visit);

    Platform platform_;
    KMeansSettings settings_ = initialSettings(kmeansSliders);
};

}  // namespace wb
