#pragma once

#include <memory>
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

// The same segmentation, image after image in the same memory: what segments
// on every trackbar move keeps one.
class PyramidSegmenter {
public:
    struct Workspace;

    PyramidSegmenter();
    ~PyramidSegmenter();
    PyramidSegmenter(PyramidSegmenter&&) noexcept;
    PyramidSegmenter& operator=(PyramidSegmenter&&) noexcept;

    // Writes the segmentation into `result` (given the image's size and type;
    // it may be the image itself) and hands back the number of components;
    // std::nullopt, with `result` untouched, where segmentPyramid refuses.
    std::optional<int> segment(const cv::Mat& image, int level, double threshold1, double threshold2, cv::Mat& result);

private:
    std::unique_ptr<Workspace> workspace_;
};

}  // namespace wb
