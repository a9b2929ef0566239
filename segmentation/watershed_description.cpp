#include "segmentation/watershed_description.h"

#include <memory>

#include <opencv2/imgproc.hpp>

#include "segmentation/watershed_colouring.h"
#include "segmentation/watershed_flood.h"

namespace wb {

bool floodFromMarkers(const cv::Mat& source, const MarkerOutlines& markers, cv::RNG& rng, cv::Mat& result,
                      WorkProgress* progress) {
    if (markers.empty()) return false;
    const cv::Mat colourTable = randomColourTable(rng, static_cast<int>(markers.size()));
    const bool inPlace = result.data == source.data;
    // Flooding the source itself halves the memory but costs the flood a
    // tenth to a fifth of its time; a caller that keeps its source has the
    // memory for labels beside it.
    if (inPlace && markers.size() <= static_cast<std::size_t>(mostWideMarkers) && source.isContinuous()) {
        cv::Mat flooded = source;
        const MarkerRows rows = markerRows(markers);
        if (markers.size() <= static_cast<std::size_t>(mostMarkers<std::uint16_t>)) {
            if (!floodInPlace(flooded, rows, progress)) return false;
            paintRegionsInPlace(colourTable, flooded);
        } else {
            cv::Mat grey;
            if (!floodInPlace(flooded, grey, rows, progress)) return false;
            paintRegionsInPlace(colourTable, grey, flooded);
        }
        result = flooded;
        return true;
    }
    cv::Mat labels;
    drawMarkers(markers, source.size(), labels);
    if (!floodWatershed(source, labels, progress)) return false;
    if (!inPlace) source.copyTo(result);
    paintRegions(labels, colourTable, cv::Mat(), result);
    return true;
}

namespace {

// Painted (255) wherever any channel is not zero, inside a margin for the
// contour finder; in one pass, without the three channels apart.
cv::Mat paintedMask(const cv::Mat& markers) {
    CV_Assert(markers.type() == CV_8UC3);
    cv::Mat mask = maskWithMargin(markers.size());
    for (int y = 0; y < markers.rows; ++y) {
        const uchar* pixel = markers.ptr<uchar>(y);
        uchar* painted = mask.ptr<uchar>(y + 1) + 1;
        for (int x = 0; x < markers.cols; ++x, pixel += 3) painted[x] = (pixel[0] | pixel[1] | pixel[2]) != 0 ? 255 : 0;
    }
    return mask;
}

Computation prepareWatershed(const ParameterValues& values) {
    const cv::Mat& markersImage = values.image(watershedMarkers);
    // The outlines alone are kept: a whole mask would stay beside every
    // image the computation floods.
    cv::Mat mask = paintedMask(markersImage);
    auto markers = std::make_shared<const MarkerOutlines>(markerOutlinesWithin(mask));
    const cv::Size size = markersImage.size();
    const std::uint64_t seed = values.seed(watershedColourSeed);
    return [markers = std::move(markers), size, seed](cv::Mat source) {
        Computed computed;
        if (size != source.size()) {
            computed.problem = "the markers image is not of the input's size";
            return computed;
        }
        cv::RNG rng(seed);
        // Flooded in the source itself, and painted over it.
        if (floodFromMarkers(source, *markers, rng, source)) {
            computed.image = std::move(source);
        } else {
            computed.problem = "the markers image has no marker (every pixel is black)";
        }
        return computed;
    };
}

}  // namespace

const ToolDescription& watershedDescription() {
    static const ToolDescription description{
        'w',
        "spusteni watershed",
        {"watershed",
         "marker-based watershed, the regions in random colours over the grey image",
         ColourMode::colour,
         {commandParameter(watershedMarkers), commandParameter(watershedColourSeed)},
         "",
         prepareWatershed},
        {{"left mouse button", "paints a marker where it is dragged"},
         {"ENTER", "floods the image from the markers painted"},
         {"c", "clears the markers and the result"}}};
    return description;
}

}  // namespace wb
