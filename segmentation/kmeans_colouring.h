#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace wb {

// Every pixel of the 8-bit BGR image as one sample (N x 1, three floats),
// row by row, left to right.
cv::Mat pixelSamples(const cv::Mat& image);

// The mean colour of each of clusterCount clusters, from the samples and
// their labels (N x 1, 32-bit), as a running mean in sample order: for the
// n-th member, centre = (n - 1) * centre / n + sample / n, worked out in
// double precision and kept as float after each step. A cluster without
// members stays black.
std::vector<cv::Vec3f> runningMeanCentres(const cv::Mat& samples, const cv::Mat& labels, int clusterCount);

// Paints every pixel of result (8-bit BGR, one pixel per label in the same
// order) in its cluster's centre, each channel truncated toward zero.
void paintClusters(const cv::Mat& labels, const std::vector<cv::Vec3f>& centres, cv::Mat& result);

}  // namespace wb
