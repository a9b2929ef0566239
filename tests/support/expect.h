#pragma once

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace wb::test {

// Same size, type and pixels.
inline ::testing::AssertionResult sameImage(const cv::Mat& actual, const cv::Mat& expected) {
    if (actual.size() != expected.size() || actual.type() != expected.type()) {
        return ::testing::AssertionFailure() << "size/type " << actual.size() << "/" << actual.type() << " instead of "
                                             << expected.size() << "/" << expected.type();
    }
    cv::Mat difference;
    cv::absdiff(actual, expected, difference);
    const int differing = cv::countNonZero(difference.reshape(1));
    if (differing != 0) return ::testing::AssertionFailure() << differing << " values differ";
    return ::testing::AssertionSuccess();
}

}  // namespace wb::test
