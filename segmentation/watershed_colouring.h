#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "segmentation/watershed_flood.h"

namespace wb {

// The outer outline of each connected group of marker strokes, in the order
// in which the contour finder lists them: marker k + 1 is outline k filled.
// Far smaller than the mask they come from, for a mask of strokes.
using MarkerOutlines = std::vector<std::vector<cv::Point>>;

// Of the strokes' mask: 8-bit, non-zero where painted.
MarkerOutlines markerOutlines(const cv::Mat& markerMask);

// The same from a mask of the image's size plus a margin of one pixel all
// round, which the contour finder needs: given it, no copy of the mask is
// made (as the finder otherwise makes one with the margin). Everything but
// the margin is the strokes' mask on entry; the mask is changed.
MarkerOutlines markerOutlinesWithin(cv::Mat& maskWithMargin);
// Such a mask: all zero, or the strokes' mask copied inside its margin.
cv::Mat maskWithMargin(cv::Size imageSize);
cv::Mat maskWithMargin(const cv::Mat& markerMask);

// Gives each marker its own label 1..n, each outline filled without its holes
// so that a ring marks its whole inside; everything else of the labels (of
// the given size) becomes 0. The labels are as narrow as n allows: 8-bit or
// 16-bit, boundaries as the flood writes them there (see boundaryLabel), and
// 32-bit only past mostMarkers<std::uint16_t>. Returns n.
int drawMarkers(const MarkerOutlines& outlines, cv::Size size, cv::Mat& markerLabels);

// The same labels a band of rows at a time, for the flood in place (see
// MarkerRows): each outline's k + 1 drawn where its filled shape crosses the
// band. At most mostWideMarkers outlines; kept by reference.
MarkerRows markerRows(const MarkerOutlines& outlines);

// Both of the above, from the strokes' mask.
int labelMarkers(const cv::Mat& markerMask, cv::Mat& markerLabels);

// One colour per label (1 row, labelCount columns, 8-bit BGR), every byte
// drawn from rng as its next value mod 180 plus 75, so that no region comes
// out too dark or white.
cv::Mat randomColourTable(cv::RNG& rng, int labelCount);

// The flooded labels, of any of those widths, as the user sees them:
// boundaries white, labels 1..n in their table colours, anything else black,
// blended 80 % over 20 % of the grey backdrop (8-bit BGR of the labels' size)
// into result. An empty backdrop stands for the grey of result itself, which
// then holds the 8-bit BGR source on entry: each band of rows takes its grey
// before it is painted.
void paintRegions(const cv::Mat& labels, const cv::Mat& colourTable, const cv::Mat& greyBackdrop, cv::Mat& result);

// The same from what the flood in place left in image (see floodInPlace),
// each pixel's grey and label, into image itself.
void paintRegionsInPlace(const cv::Mat& colourTable, cv::Mat& image);
// And from the wide labels in the pixels, with their grey apart.
void paintRegionsInPlace(const cv::Mat& colourTable, const cv::Mat& grey, cv::Mat& image);

}  // namespace wb
