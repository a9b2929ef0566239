#pragma once

#include <cstdint>
#include <functional>
#include <limits>

#include <opencv2/core.hpp>

#include "platform/work_progress.h"

namespace wb {

// Unsigned labels of 8 or 16 bits: 0 where no marker is, markers 1 up to
// mostMarkers, boundaryLabel (the type's largest value) where regions meet.
// The value between them marks a pixel waiting in the flood's queue and is
// never left behind.
template <class Label>
inline constexpr Label boundaryLabel = std::numeric_limits<Label>::max();
template <class Label>
inline constexpr int mostMarkers = boundaryLabel<Label> - 2;

// The marker-based flood of an 8-bit BGR image, label for label the
// library's watershed: a pixel next to a marker waits at the lowest of the
// largest channel differences to its marked neighbours, the lowest level is
// flooded first, first in first out within a level, each pixel taking the
// label of its labelled neighbours or becoming a boundary where they
// disagree; the image's outermost rows and columns are boundaries whatever
// they held. labels (of the image's size) holds the markers on entry and the
// regions on return: 32-bit signed as the library takes them (boundaries
// -1), or 8- or 16-bit unsigned as above, a quarter or half the memory. The
// queue holds 4 bytes for each pixel waiting.
//
// Returns false, the labels then partly flooded, when progress is
// cancelled: it is asked every few milliseconds.
bool floodWatershed(const cv::Mat& image, cv::Mat& labels, WorkProgress* progress = nullptr);

// Draws into labels (of the image's width, 16-bit, or 32-bit signed for wide
// labels) the markers, 1 up to mostMarkers<std::uint16_t> or
// mostWideMarkers, of as many image rows as it has from firstRow on; it is
// all 0 on entry.
using MarkerRows = std::function<void(int firstRow, cv::Mat& labels)>;

// Labels of 24 bits in a pixel's three bytes: boundaries widePixelBoundary,
// markers 1 up to mostWideMarkers.
inline constexpr std::uint32_t widePixelBoundary = (1u << 24) - 1;
inline constexpr int mostWideMarkers = static_cast<int>(widePixelBoundary) - 2;

// The same flood with no image of labels beside the image: each pixel, once
// the flood reads its colour no more, holds its grey instead (byte 0, the
// library's BGR to grey) and its 16-bit label (bytes 1 and 2, low byte
// first): 0 where no marker reached, boundaryLabel<std::uint16_t> for
// boundaries, and so on return every pixel. Two bits per pixel and the
// queue are all it holds besides. The image (8-bit BGR) must be continuous.
// Returns false, the image then part colours and part labels, when progress
// is cancelled.
bool floodInPlace(cv::Mat& image, const MarkerRows& markers, WorkProgress* progress = nullptr);
// The same past mostMarkers<std::uint16_t>: each pixel then holds its label
// in all three bytes (low byte first; boundaries widePixelBoundary), and its
// grey goes into grey (8-bit, made of the image's size).
bool floodInPlace(cv::Mat& image, cv::Mat& grey, const MarkerRows& markers, WorkProgress* progress = nullptr);

}  // namespace wb
