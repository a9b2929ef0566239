#include "segmentation/kmeans_description.h"

#include <algorithm>
#include <vector>

#include "segmentation/kmeans_colouring.h"
#include "shell/tool.h"

namespace wb {

namespace {

const cv::TermCriteria stopAfter(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10, 1.0);

// The clustering's labels and the running mean centres of its clusters;
// none, labels empty, once the progress is cancelled.
std::vector<cv::Vec3f> clusterCentres(ColourKMeans& clustering, const KMeansSettings& settings, cv::RNG& rng,
                                      cv::Mat& labels, WorkProgress* progress = nullptr) {
    const cv::Mat& source = clustering.image();
    // The clustering needs at least as many pixels as clusters; the setting
    // itself stays as chosen for the next image.
    const int clusters = std::min(settings.clusterCount, static_cast<int>(source.total()));
    clustering.cluster(clusters, stopAfter, rng, labels, progress);
    if (workCancelled(progress)) return {};
    return runningMeanCentres(source, labels, clusters);
}

cv::Mat paintedClusters(const cv::Mat& labels, const std::vector<cv::Vec3f>& centres, cv::Size size) {
    cv::Mat result(size, CV_8UC3);
    paintClusters(labels, centres, result);
    return result;
}

}  // namespace

cv::Mat clusterColours(ColourKMeans& clustering, const KMeansSettings& settings, cv::RNG& rng, cv::Mat& labels,
                       WorkProgress* progress) {
    const std::vector<cv::Vec3f> centres = clusterCentres(clustering, settings, rng, labels, progress);
    if (workCancelled(progress)) return {};
    return paintedClusters(labels, centres, clustering.image().size());
}

namespace {

Computation prepareKMeans(const ParameterValues& values) {
    KMeansSettings settings = settingsFrom(values, kmeansSliders);
    applyRules(settings, kmeansSliders);
    const std::uint64_t seed = values.seed(kmeansSeed);
    return [settings, seed](const cv::Mat& source) {
        cv::Mat labels;
        std::vector<cv::Vec3f> centres;
        {
            ColourKMeans clustering(source);
            cv::RNG rng(seed);
            centres = clusterCentres(clustering, settings, rng, labels);
        }  // the clustering's tables go before the result is made
        return Computed{paintedClusters(labels, centres, source.size()), {}};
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
