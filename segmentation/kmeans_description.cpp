#include "segmentation/kmeans_description.h"

#include <algorithm>

#include "segmentation/kmeans_colouring.h"
#include "shell/tool.h"

namespace wb {

namespace {

const cv::TermCriteria stopAfter(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10, 1.0);

}  // namespace

cv::Mat clusterColours(ColourKMeans& clustering, const KMeansSettings& settings, cv::RNG& rng, cv::Mat& labels,
                       WorkProgress* progress) {
    const cv::Mat& source = clustering.image();
    // The clustering needs at least as many pixels as clusters; the setting
    // itself stays as chosen for the next image.
    const int clusters = std::min(settings.clusterCount, static_cast<int>(source.total()));
    clustering.cluster(clusters, stopAfter, rng, labels, progress);
    if (workCancelled(progress)) return {};
    cv::Mat result(source.size(), source.type());
    paintClusters(labels, runningMeanCentres(source, labels, clusters), result);
    return result;
}

namespace {

Computation prepareKMeans(const ParameterValues& values) {
    KMeansSettings settings = settingsFrom(values, kmeansSliders);
    applyRules(settings, kmeansSliders);
    const std::uint64_t seed = values.seed(kmeansSeed);
    return [settings, seed](const cv::Mat& source) {
        ColourKMeans clustering(source);
        cv::RNG rng(seed);
        cv::Mat labels;
        return Computed{clusterColours(clustering, settings, rng, labels), {}};
    };
}

}  // namespace

const ToolDescription& kmeansDescription() {
    static const ToolDescription description{
        'k',
        "spusteni K-mean",
        {"kmeans", "k-means clustering of the colours, each pixel in its cluster's mean colour", ColourMode::colour,
         sliderParameters(kmeansSliders, {commandParameter(kmeansSeed)}), "", prepareKMeans},
        {saveKey}};
    return description;
}

}  // namespace wb
