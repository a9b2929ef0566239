#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace wb {

// The mean colour of each of clusterCount clusters, from the pixels of the
// 8-bit BGR image (row by row, left to right) and their labels (N x 1,
// 8-bit or 32-bit), as a running mean in pixel order: for the n-th member,
// centre = (n - 1) * centre / n + pixel / n, worked out in double precision
// and kept as float after each step. A cluster without members stays black.
std::vector<cv::Vec3f> runningMeanCentres(const cv::Mat& image, const cv::Mat& labels, int clusterCount);

// Paints every pixel of result (8-bit BGR, one pixel per label in the same
// order) in its cluster's centre, each channel truncated toward zero.
void paintClusters(const cv::Mat& labels, const std::vector<cv::Vec3f>& centres, cv::Mat& result);

}  // namespace wb
