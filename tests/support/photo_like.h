#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace wb::test {

// An 8-bit BGR image with what photographs have and drawings lack: smooth
// gradients, overlapping shapes with soft edges at every scale, fine texture
// and sensor noise, so that it holds hundreds of thousands of distinct
// colours. Deterministic for a given size and seed. Benchmarks measure on it
// beside the drawn samples, which flatter the tools that profit from flat areas.
cv::Mat photoLikeImage(cv::Size size, std::uint64_t seed = 1);

}  // namespace wb::test
