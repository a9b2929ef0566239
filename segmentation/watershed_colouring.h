#pragma once

#include <opencv2/core.hpp>

namespace wb {

// Gives each connected group of marker strokes (non-zero pixels of the 8-bit
// mask) its own label 1..n, in the order in which the contour finder lists
// the outer contours, each filled without its holes so that a ring marks its
// whole inside. Everything else of the 32-bit labels becomes 0. Returns n.
int labelMarkers(const cv::Mat& markerMask, cv::Mat& markerLabels);

// One colour per label (1 row, labelCount columns, 8-bit BGR), every byte
// drawn from rng as its next value mod 180 plus 75, so that no region comes
// out too dark or white.
cv::Mat randomColourTable(cv::RNG& rng, int labelCount);

// The flooded labels as the user sees them: boundaries (-1) white, labels
// 1..n in their table colours, anything else black, blended 80 % over 20 % of
// the grey backdrop (8-bit BGR of the labels' size) into result. An empty
// backdrop stands for the grey of result itself, which then holds the 8-bit
// BGR source on entry: each band of rows takes its grey before it is painted.
void paintRegions(const cv::Mat& labels, const cv::Mat& colourTable, const cv::Mat& greyBackdrop, cv::Mat& result);

}  // namespace wb
