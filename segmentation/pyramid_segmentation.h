#pragma once

#include <optional>

#include <opencv2/core.hpp>

namespace wb {

struct PyramidSegmentation {
    cv::Mat image;       // same size and type as the input
    int components = 0;  // regions left after the clustering
};

// Pyramid-linking segmentation: every pixel links up a pyramid of Gaussian
// reductions to the nearest of its four candidate parents while that parent is
// nearer than threshold1 (largest channel difference; grey images link at a
// distance of at most threshold1); the roots are then clustered greedily,
// joining the later ones strictly nearer than threshold2 to each seed, and
// every pixel takes the mean colour of its cluster. threshold2 below 1
// leaves the roots unclustered. Both thresholds are rounded to the nearest
// integer, halves to even.
//
// Takes 8-bit images with 3 channels (BGR) or 1. Refuses, with std::nullopt,
// any other type, a level below 1, a width or height that is not a positive
// multiple of 2^level, and thresholds that are not numbers.
std::optional<PyramidSegmentation> segmentPyramid(const cv::Mat& image, int level, double threshold1,
                                                  double threshold2);

}  // namespace wb
