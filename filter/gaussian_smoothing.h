#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace wb {

// The library's exact 8-bit Gaussian smoothing (cv::GaussianBlur of a whole
// image, sigmas derived from the kernel size, edges replicated), byte for
// byte, but of any rectangle of the result read straight from the image: a
// tile needs no copy of what its kernel reaches and no rows filtered twice.
class GaussianSmoothing {
public:
    // An odd kernelSize of at least 3.
    explicit GaussianSmoothing(int kernelSize);

    int reach() const { return static_cast<int>(taps_.size()) - 1; }

    // The area of the result of smoothing the whole 8-bit image (of any
    // number of channels) into result, which has the area's size and shares no pixels with the image;
    // on every core, each with one row of 16-bit sums of its own.
    void smoothArea(const cv::Mat& image, const cv::Rect& area, cv::Mat& result) const;

private:
    // The kernel's weights in 1/256ths, from its centre outwards; they sum
    // to 256 over the whole (symmetric) kernel.
    std::vector<std::uint16_t> taps_;
};

// The whole image smoothed into result, which keeps its buffer when it
// already has the source's size and type; the source may be the result.
void gaussianSmoothing(const cv::Mat& source, cv::Mat& result, int kernelSize);

}  // namespace wb
