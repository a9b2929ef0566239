#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "segmentation/colour_kmeans.h"
#include "shell/tool_description.h"

namespace wb {

// K-means clustering of the pixel colours.
struct KMeansSettings {
    int clusterCount;  // "Clusteru"
};

constexpr int clusterCountRule(int count) { return count < 1 ? 1 : count; }

inline constexpr Slider<KMeansSettings> kmeansSliders[] = {
    {"Clusteru", "clusteru", &KMeansSettings::clusterCount, 32, 2, clusterCountRule,
     "the number of clusters; 0 counts as 1, and an image of fewer pixels gets one cluster per pixel"},
};

// The state of the random generator the clustering draws its first centres
// from, at the start of a run of the workbench.
inline constexpr Seed kmeansSeed{"seed", 0xFFFFFFFFull,
                                 "the random generator's state the first centres are drawn from; the initial value "
                                 "gives the first clustering of a fresh run of the workbench"};

// The clustering's image with every pixel in the mean colour of its cluster,
// the first centres drawn from rng. An image of fewer pixels than the
// settings ask for clusters gets one cluster per pixel. Empty, with labels
// empty, once the progress is cancelled.
cv::Mat clusterColours(ColourKMeans& clustering, const KMeansSettings& settings, cv::RNG& rng, cv::Mat& labels,
                       WorkProgress* progress = nullptr);

const ToolDescription& kmeansDescription();

}  // namespace wb
