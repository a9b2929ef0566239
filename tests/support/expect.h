/*
 * Helpers for test assertions: one compares two images and reports how they differ, the other
 * counts a text within another.
 */
#pragma once

#include <string>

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
    // countNonZero takes a single channel, so the channels are laid out as separate values: a BGR
    // pixel that differs in all three counts as 3.
    const int differing = cv::countNonZero(difference.reshape(1));
    if (differing != 0) return ::testing::AssertionFailure() << differing << " values differ";
    return ::testing::AssertionSuccess();
}

// How often the part stands in the text, counted without overlaps.
inline int countOf(const std::string& text, const std::string& part) {
    // The part must not be empty, as the search moves on by its length. "aa" is found once in
    // "aaa".
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace wb::test
