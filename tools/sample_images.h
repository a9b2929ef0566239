#pragma once

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace wb {

// A sample image and the file name the workbench offers it under.
using NamedImage = std::pair<std::string, cv::Mat>;

// The workbench's sample images, drawn rather than photographed so that every
// picture in the repository is our own. Each is 8-bit BGR; every call gives
// the same pixels.
std::vector<NamedImage> renderSampleImages();

}  // namespace wb
