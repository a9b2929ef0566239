/*
 * Tests the two halves of the watershed colouring without any window: turning painted strokes into
 * numbered markers, and turning a label image into a coloured picture over a grey one. The marker
 * tests draw masks with strokes() and look up labels at chosen points. The colour table is checked
 * against a hand-written copy of the generator's step, and the painting against the blend computed
 * pixel by pixel.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "segmentation/watershed_colouring.h"

namespace wb {
namespace {

cv::Mat strokes(const std::vector<std::vector<cv::Point>>& lines, cv::Size size = {60, 50}) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    for (const auto& line : lines) {
        for (std::size_t i = 0; i + 1 < line.size(); ++i) cv::line(mask, line[i], line[i + 1], 255, 4, cv::LINE_8);
    }
    return mask;
}

std::vector<int> labelsAt(const cv::Mat& labels, const std::vector<cv::Point>& points) {
    std::vector<int> found;
    for (const cv::Point& p : points) found.push_back(labels.at<int>(p));
    return found;
}

TEST(LabelMarkers, EachConnectedGroupOfStrokesIsOneLabelInTheContourFindersOrder) {
    // Two crossing strokes at the top, one stroke apart at the bottom.
    const cv::Mat mask = strokes({{{5, 5}, {30, 15}}, {{5, 15}, {30, 5}}, {{10, 40}, {50, 40}}});
    cv::Mat labels(mask.size(), CV_32SC1, cv::Scalar(77));  // left over from an earlier ENTER
    ASSERT_EQ(labelMarkers(mask, labels), 2);

    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
    const int bottomLabel = labels.at<int>(40, 30);
    // Labels follow the order of the contours, so whichever group cv::findContours lists first
    // must be 1. Its first point lies below y = 25 only if it is the bottom stroke.
    EXPECT_EQ(bottomLabel, contours[0][0].y > 25 ? 1 : 2);
    const std::vector<int> top = labelsAt(labels, {{5, 5}, {30, 15}, {5, 15}, {30, 5}, {17, 10}});
    // With two labels, 3 minus one of them is the other.
    EXPECT_EQ(top, std::vector<int>(5, 3 - bottomLabel));
    // Exactly the stroke pixels are marked.
    cv::Mat marked = labels != 0;
    // An OpenCV comparison gives 255 where it holds, the value the strokes are drawn with, so the
    // two masks can be compared directly.
    EXPECT_EQ(cv::countNonZero(marked != mask), 0);
}

TEST(LabelMarkers, RingIsFilledAndNoStrokesGiveNoLabel) {
    const cv::Mat ring = strokes({{{10, 10}, {45, 10}, {45, 40}, {10, 40}, {10, 10}}});
    cv::Mat labels;
    ASSERT_EQ(labelMarkers(ring, labels), 1);
    // The point (27, 25) lies in the hole. It carries the ring's label, and the hole's own contour
    // adds no second label.
    EXPECT_EQ(labelsAt(labels, {{27, 25}, {12, 12}, {43, 38}}), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(labels.at<int>(5, 5), 0);
    EXPECT_EQ(labels.type(), CV_32SC1);

    // labels still holds the ring here, so this also checks that old labels are wiped when nothing
    // is found.
    EXPECT_EQ(labelMarkers(cv::Mat::zeros(ring.size(), CV_8UC1), labels), 0);
    EXPECT_EQ(cv::countNonZero(labels), 0);
}

TEST(RandomColourTable, DrawsEachByteAsTheGeneratorsNextValueModOneEightyPlusSeventyFive) {
    // The multiply-with-carry step of OpenCV's generator, from the all-ones state.
    std::uint64_t state = 0xFFFFFFFFFFFFFFFFull;
    auto next = [&state] {
        // The low half is multiplied and the high half is the carry. The first step leaves
        // 130063605 in the low half; modulo 180 that is 105, so the first byte is 105 + 75 = 180.
        state = static_cast<std::uint64_t>(static_cast<std::uint32_t>(state)) * 4164903690u + (state >> 32);
        return static_cast<std::uint32_t>(state);
    };
    cv::RNG rng(0xFFFFFFFFFFFFFFFFull);
    const cv::Mat first = randomColourTable(rng, 2);
    // Drawn from the same generator, so the second table must go on exactly where the first
    // stopped, one draw for each byte.
    const cv::Mat second = randomColourTable(rng, 300);
    ASSERT_EQ(first.type(), CV_8UC3);
    ASSERT_EQ(first.size(), cv::Size(2, 1));
    ASSERT_EQ(second.size(), cv::Size(300, 1));
    for (const cv::Mat* table : {&first, &second}) {
        const uchar* byte = table->ptr<uchar>(0);
        for (int i = 0; i < table->cols * 3; ++i) {
            ASSERT_EQ(byte[i], next() % 180 + 75) << i;
            ASSERT_GE(byte[i], 75);
            ASSERT_LE(byte[i], 254);
        }
    }
}

TEST(PaintRegions, BoundariesWhiteLabelsInTheirColoursTheRestBlackBlendedOverGrey) {
    const cv::Mat table = (cv::Mat_<cv::Vec3b>(1, 2) << cv::Vec3b(75, 200, 254), cv::Vec3b(100, 101, 102));
    // A view into a wider label image: rows do not follow each other in memory.
    cv::Mat wide(4, 9, CV_32SC1, cv::Scalar(1));
    cv::Mat labels = wide(cv::Rect(1, 0, 6, 4));
    // The table has two colours, so 3 lies beyond it and must come out black, like 0. Of the
    // negative labels only -1 is a boundary; -7 is black too.
    const int row[] = {-1, 0, 1, 2, 3, -7};
    for (int y = 0; y < labels.rows; ++y) {
        for (int x = 0; x < labels.cols; ++x) labels.at<int>(y, x) = row[x];
    }
    cv::Mat grey(labels.size(), CV_8UC3);
    for (int y = 0; y < grey.rows; ++y) {
        for (int x = 0; x < grey.cols; ++x) {
            // The largest value is 3 * 70 + 5 * 9 = 255, which still fits a byte.
            grey.at<cv::Vec3b>(y, x) = cv::Vec3b::all(static_cast<uchar>(y * 70 + x * 9));
        }
    }
    cv::Mat result;
    paintRegions(labels, table, grey, result);
    ASSERT_EQ(result.type(), CV_8UC3);
    ASSERT_EQ(result.size(), labels.size());

    const cv::Vec3b white(255, 255, 255);
    const cv::Vec3b black(0, 0, 0);
    const cv::Vec3b colourOf[] = {white, black, table.at<cv::Vec3b>(0), table.at<cv::Vec3b>(1), black, black};
    for (int y = 0; y < labels.rows; ++y) {
        for (int x = 0; x < labels.cols; ++x) {
            // For label 1 at y = 0, x = 2 the grey is 18 and the first channel of the colour is
            // 75: (4 * 75 + 18) / 5 = 63.6, so 64 is expected.
            const int g = grey.at<cv::Vec3b>(y, x)[0];
            for (int c = 0; c < 3; ++c) {
                // 0.8 c + 0.2 g is never halfway between two integers.
                const long expected = std::lround((4.0 * colourOf[x][c] + g) / 5.0);
                EXPECT_EQ(result.at<cv::Vec3b>(y, x)[c], expected) << "label " << row[x] << " grey " << g;
            }
        }
    }
}

}  // namespace
}  // namespace wb
