#include "segmentation/kmeans_description.h"

#include <algorithm>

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

}  // namespace

cv::Mat clusterColours(ColourKMeans& clustering, const KMeansSettings& settings, cv::RNG& rng, cv::Mat& labels,
                       WorkProgress* progress) {
    const std::vector<cv::Vec3f> centres = clusterCentres(clustering, settings, rng, labels, progress);
    if (workCancelled(progress)) return {};
    cv::Mat result(clustering.image().size(), clustering.image().type());
    paintClusters(labels, centres, result);
    return result;
}

namespace {

Computation prepareKMeans(const ParameterValues& values) {
    KMeansSettings settings = settingsFrom(values, kmeansSliders);
    applyRules(settings, kmeansSliders);
    const std::uint64_t seed = values.seed(kmeansSeed);
    return [settings, seed](cv::Mat image) {
        cv::Mat labels;
        std::vector<cv::Vec3f> centres;
        {
            ColourKMeans clustering(image);
            cv::RNG rng(seed);
            centres = clusterCentres(clustering, settings, rng, labels);
        }
        // The clustering's colour index is gone and the image is read no
        // more: the result takes its buffer.
        paintClusters(labels, centres, image);
        return Computed{std::move(image), {}};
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
