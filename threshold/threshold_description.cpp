/*
 * Holds the two threshold computations and the description that offers them as a tool and as a
 * command. The interactive tool calls the computations directly with its own settings. A run from
 * parameter values goes through prepareThreshold, which settles the choices once and returns a
 * function to apply to a grey image.
 */
#include "threshold/threshold_description.h"

#include <opencv2/imgproc.hpp>

#include "shell/tool.h"

namespace wb {

void thresholdAdaptive(const ThresholdSettings& settings, const cv::Mat& grey, cv::Mat& result) {
    cv::adaptiveThreshold(grey, result, static_cast<double>(settings.maxValue), settings.method, settings.type,
                          settings.blockSize, static_cast<double>(settings.offset));
}

void thresholdOtsu(const cv::Mat& grey, cv::Mat& result) {
    cv::threshold(grey, result, 0.0, 255.0, cv::THRESH_BINARY | cv::THRESH_OTSU);
}

namespace {

Computation prepareThreshold(const ParameterValues& values) {
    ThresholdSettings settings = settingsFrom(values, thresholdSliders);
    // The rules follow the reading, so a block size of 20 becomes 21 before OpenCV, which refuses
    // even sizes, gets it.
    applyRules(settings, thresholdSliders);
    const bool otsu = values.flag(thresholdOtsuSwitch);
    // Captured by value, because the returned function outlives these locals.
    return [settings, otsu](const cv::Mat& grey) {
        Computed computed;
        if (otsu) {
            thresholdOtsu(grey, computed.image);
        } else {
            thresholdAdaptive(settings, grey, computed.image);
        }
        return computed;
    };
}

}  // namespace

const ToolDescription& thresholdDescription() {
    static const ToolDescription description{
        't',
        "spusteni prahovani",
        {"threshold", "adaptive thresholding of the grey image, or Otsu's threshold", ColourMode::grey,
         sliderParameters(thresholdSliders, {commandParameter(thresholdOtsuSwitch)}), "", prepareThreshold},
        {{"o", "Otsu's global threshold in place of the adaptive one, until a trackbar moves"}, saveKey}};
    return description;
}

}  // namespace wb
