#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace wb::test {

// Working images of the kinds students bring: tiny, odd-sized, grey, 16-bit,
// with alpha, other formats. The bytes are what a file of that kind holds.
struct OddInput {
    std::string what;
    std::vector<uchar> bytes;
};

std::vector<OddInput> oddInputs();

}  // namespace wb::test
