#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace wb::test {

// Image files whose samples are deeper than 8 bits (floating point, 16 bits),
// in every format the library writes them in.
struct DeepFile {
    std::string name;  // its extension names the format
    int type;          // of the pixels it is written from
    // How far a sample of the 8-bit load may be from the rule's value of the
    // pixels written: the format keeps them only so far.
    double tolerance;
};
const std::vector<DeepFile>& deepFiles();

// The pixels a deep file is written from: floating point from 0 to 1.25 (a
// little beyond the 8-bit range), 16 bits over their whole range.
cv::Mat deepPixels(int type, cv::Size size);

// The file written by the library itself from deepPixels; false when it
// could not be.
bool writeDeepFile(const std::string& path, const DeepFile& file, cv::Size size);

}  // namespace wb::test
