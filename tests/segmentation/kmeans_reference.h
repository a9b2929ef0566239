#pragma once

#include <vector>

#include <opencv2/core.hpp>

// What the k-means tool did before it clustered the colours itself, kept as
// the reference its tests compare with and its benchmark measures against.
namespace wb::test {

// Every pixel of the 8-bit BGR image as one sample (N x 1, three floats),
// row by row, left to right: the library's input.
cv::Mat pixelSamples(const cv::Mat& image);

// The library's clustering of the samples with the tool's arguments: one
// attempt, random centres from cv::theRNG().
void libraryClustering(const cv::Mat& samples, int clusterCount, const cv::TermCriteria& stop, cv::Mat& labels);

// The running mean centres, one pass over all samples for each cluster.
std::vector<cv::Vec3f> runningMeanCentresOfSamples(const cv::Mat& samples, const cv::Mat& labels, int clusterCount);

}  // namespace wb::test
