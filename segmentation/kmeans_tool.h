#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "segmentation/colour_kmeans.h"
#include "shell/tool.h"

namespace wb {

// K-means clustering of the pixel colours: every move of the trackbar
// reclusters the whole image and shows each pixel in its cluster's mean colour.
class KMeansTool final : public Tool {
public:
    // The trackbar setting, kept from one visit to the next.
    struct Settings {
        int clusterCount = 2;  // "Clusteru"; 0 counts as 1
    };

    explicit KMeansTool(const Platform& platform) : platform_(platform) {}

    ToolOutcome run(const std::string& workingImagePath) override;

    const Settings& settings() const { return settings_; }

private:
    void onClusterCountChange();

    Platform platform_;
    Settings settings_;
    cv::Mat source_;
    cv::Mat result_;                          // empty until the first clustering of a visit
    std::optional<ColourKMeans> clustering_;  // the source's colours, counted at the first clustering
    cv::Mat labels_;
};

}  // namespace wb
