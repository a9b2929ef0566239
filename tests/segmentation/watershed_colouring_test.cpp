/*
 * Checks the way from a mask of strokes to painted regions, partly against OpenCV's own contour
 * finder and partly against values worked out in the tests. Outlines found in a mask are numbered
 * from 1 in the finder's order and drawn into a label image, whole or in bands of rows. A label
 * then picks its colour from a one-row table, label 1 taking entry 0, and the colour is blended
 * over a grey picture. Random inputs come from generators with fixed seeds, so a failure repeats
 * on the next run.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "segmentation/watershed_colouring.h"
#include "segmentation/watershed_flood.h"

namespace wb {
namespace {

// Each inner list is a polyline. Writing the bound as i + 1 keeps an empty list from wrapping the
// unsigned size, and a single point draws nothing.
cv::Mat strokes(const std::vector<std::vector<cv::Point>>& lines, cv::Size size = {60, 50}) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    for (const auto& line : lines) {
        for (std::size_t i = 0; i + 1 < line.size(); ++i) cv::line(mask, line[i], line[i + 1], 255, 4, cv::LINE_8);
    }
    return mask;
}

// Label images come in 8, 16 or 32 bits depending on the number of markers, so they are widened
// first: at<int> on a narrower image would read the wrong bytes.
std::vector<int> labelsAt(const cv::Mat& labels, const std::vector<cv::Point>& points) {
    cv::Mat wide;
    labels.convertTo(wide, CV_32S);
    std::vector<int> found;
    for (const cv::Point& p : points) found.push_back(wide.at<int>(p));
    return found;
}

TEST(LabelMarkers, EachConnectedGroupOfStrokesIsOneLabelInTheContourFindersOrder) {
    // Two crossing strokes at the top, one stroke apart at the bottom.
    const cv::Mat mask = strokes({{{5, 5}, {30, 15}}, {{5, 15}, {30, 5}}, {{10, 40}, {50, 40}}});
    cv::Mat labels(mask.size(), CV_8UC1, cv::Scalar(77));  // left over from an earlier ENTER
    ASSERT_EQ(labelMarkers(mask, labels), 2);

    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
    const int bottomLabel = labelsAt(labels, {{30, 40}}).front();
    // The finder's order is asked for rather than assumed. The crossing strokes stay near rows 5
    // to 15 and the other near row 40, so a first contour below row 25 is the bottom stroke and
    // must have label 1.
    EXPECT_EQ(bottomLabel, contours[0][0].y > 25 ? 1 : 2);
    const std::vector<int> top = labelsAt(labels, {{5, 5}, {30, 15}, {5, 15}, {30, 5}, {17, 10}});
    // With two labels, 3 minus one gives the other: 1 gives 2 and 2 gives 1.
    EXPECT_EQ(top, std::vector<int>(5, 3 - bottomLabel));
    // Exactly the stroke pixels are marked.
    cv::Mat marked = labels != 0;
    // The comparison yields 0 or 255, the same two values the mask holds, so the two can be
    // compared directly.
    EXPECT_EQ(cv::countNonZero(marked != mask), 0);
}

TEST(LabelMarkers, RingIsFilledAndNoStrokesGiveNoLabel) {
    const cv::Mat ring = strokes({{{10, 10}, {45, 10}, {45, 40}, {10, 40}, {10, 10}}});
    cv::Mat labels;
    ASSERT_EQ(labelMarkers(ring, labels), 1);
    // The first point lies in the hollow of the ring, where the mask is 0, and still gets the
    // label.
    EXPECT_EQ(labelsAt(labels, {{27, 25}, {12, 12}, {43, 38}}), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(labelsAt(labels, {{5, 5}}).front(), 0);

    // The labels still hold the ring from above, so this also shows that an empty mask wipes an
    // earlier result.
    EXPECT_EQ(labelMarkers(cv::Mat::zeros(ring.size(), CV_8UC1), labels), 0);
    EXPECT_EQ(cv::countNonZero(labels), 0);
}

TEST(MarkerOutlines, AreTheOuterContoursOfTheLibrarysFinderInItsOrderAlsoAtTheImagesEdges) {
    cv::RNG rng(26);
    for (int trial = 0; trial < 40; ++trial) {
        const cv::Size size(rng.uniform(1, 70), rng.uniform(1, 50));
        // Strokes that leave the image, rings, and specks in every corner.
        cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
        for (int i = rng.uniform(0, 9); i > 0; --i) {
            const cv::Point from(rng.uniform(-5, size.width + 5), rng.uniform(-5, size.height + 5));
            const cv::Point to(rng.uniform(-5, size.width + 5), rng.uniform(-5, size.height + 5));
            cv::line(mask, from, to, 255, rng.uniform(1, 5), cv::LINE_8);
            // Stroke values from 1 to 255 are drawn, as any pixel other than 0 counts as part of a
            // stroke.
            cv::circle(mask, to, rng.uniform(3, 12), rng.uniform(1, 256), 2);
        }
        if (trial % 2 == 0) mask.at<uchar>(0, 0) = mask.at<uchar>(size.height - 1, size.width - 1) = 9;

        std::vector<std::vector<cv::Point>> contours;
        std::vector<cv::Vec4i> hierarchy;
        cv::findContours(mask, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
        MarkerOutlines expected;
        // Element 0 of a hierarchy entry is the next contour on the same level, or -1 after the
        // last. Starting at contour 0 this visits the outer contours and passes over the holes.
        // With no contours the hierarchy has no entry to read, hence the start at -1.
        for (int i = contours.empty() ? -1 : 0; i >= 0; i = hierarchy[i][0]) expected.push_back(contours[i]);
        EXPECT_EQ(markerOutlines(mask), expected) << "trial " << trial;
    }
}

TEST(DrawMarkers, KeepsEveryLabelInTheNarrowestWidthThatHoldsIt) {
    const cv::Size size(300, 300);
    // Counts on both sides of each change of width. 253 labels leave 254 and 255 free in 8 bits,
    // and 65533 leave 65534 and 65535 free in 16.
    const struct {
        int markers;
        int type;
    } cases[] = {{253, CV_8UC1}, {254, CV_16UC1}, {65533, CV_16UC1}, {65534, CV_32SC1}};
    for (const auto& c : cases) {
        // One pixel each, row by row.
        MarkerOutlines outlines;
        // Marker k = 301 lands on column 1 of row 1. The 300 x 300 image has 90000 pixels, enough
        // for the largest case.
        for (int k = 0; k < c.markers; ++k) outlines.push_back({cv::Point(k % size.width, k / size.width)});
        cv::Mat labels;
        ASSERT_EQ(drawMarkers(outlines, size, labels), c.markers);
        ASSERT_EQ(labels.type(), c.type) << c.markers;
        cv::Mat wide;
        labels.convertTo(wide, CV_32S);
        // The converted image is newly allocated without gaps between rows, so one pointer can run
        // through all of it.
        const int* label = wide.ptr<int>(0);
        for (int k = 0; k < size.area(); ++k) ASSERT_EQ(label[k], k < c.markers ? k + 1 : 0) << c.markers;
    }
}

TEST(MarkerRows, DrawEveryBandOfRowsAsTheWholeImageHasThem) {
    // Rings, long thin strokes and large shapes across the rows where one band
    // ends and the next begins, and shapes reaching past the image.
    const cv::Size size(90, 200);
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    cv::RNG rng(31);
    for (int i = 0; i < 16; ++i) {
        const cv::Point from(rng.uniform(-10, size.width + 10), rng.uniform(-10, size.height + 10));
        const cv::Point to = from + cv::Point(rng.uniform(-20, 20), rng.uniform(-60, 60));
        cv::line(mask, from, to, 255, rng.uniform(1, 3), cv::LINE_8);
        cv::circle(mask, to, rng.uniform(2, 30), 255, 1);
    }
    const MarkerOutlines outlines = markerOutlines(mask);
    // Shapes that merged into a few outlines would make the comparison below too weak.
    ASSERT_GT(outlines.size(), 5u);
    cv::Mat whole;
    drawMarkers(outlines, size, whole);
    // The bands are 16-bit, and images must have the same type to be compared.
    whole.convertTo(whole, CV_16U);
    const MarkerRows rows = markerRows(outlines);
    for (const int bandRows : {1, 7, 64, 66}) {
        for (int first = 0; first < size.height; first += bandRows) {
            // The last band may be shorter: 200 rows in bands of 7 end with one of 4.
            cv::Mat band = cv::Mat::zeros(std::min(bandRows, size.height - first), size.width, CV_16UC1);
            rows(first, band);
            ASSERT_EQ(cv::countNonZero(band != whole.rowRange(first, first + band.rows)), 0)
                << bandRows << " rows from " << first;
        }
    }
}

TEST(RandomColourTable, DrawsEachByteAsTheGeneratorsNextValueModOneEightyPlusSeventyFive) {
    // The multiply-with-carry step of OpenCV's generator, from the all-ones state.
    std::uint64_t state = 0xFFFFFFFFFFFFFFFFull;
    // The low half of the state is multiplied and the high half added as carry. The first step
    // from all ones gives 130063605, which is 105 mod 180, so the first byte is 180.
    auto next = [&state] {
        state = static_cast<std::uint64_t>(static_cast<std::uint32_t>(state)) * 4164903690u + (state >> 32);
        return static_cast<std::uint32_t>(state);
    };
    cv::RNG rng(0xFFFFFFFFFFFFFFFFull);
    const cv::Mat first = randomColourTable(rng, 2);
    // Drawn from the same generator, so it must carry on after the six bytes of the first table;
    // the loop below never restarts its own sequence.
    const cv::Mat second = randomColourTable(rng, 300);
    ASSERT_EQ(first.type(), CV_8UC3);
    ASSERT_EQ(first.size(), cv::Size(2, 1));
    ASSERT_EQ(second.size(), cv::Size(300, 1));
    for (const cv::Mat* table : {&first, &second}) {
        const uchar* byte = table->ptr<uchar>(0);
        for (int i = 0; i < table->cols * 3; ++i) {
            ASSERT_EQ(byte[i], next() % 180 + 75) << i;
            ASSERT_GE(byte[i], 75);
            // 179 + 75 is 254, so no table colour can equal the white of the boundaries.
            ASSERT_LE(byte[i], 254);
        }
    }
}

TEST(PaintRegions, BoundariesWhiteLabelsInTheirColoursTheRestBlackBlendedOverGreyInEveryWidth) {
    const cv::Mat table = (cv::Mat_<cv::Vec3b>(1, 2) << cv::Vec3b(75, 200, 254), cv::Vec3b(100, 101, 102));
    cv::Mat grey(4, 6, CV_8UC3);
    for (int y = 0; y < grey.rows; ++y) {
        for (int x = 0; x < grey.cols; ++x) {
            // The largest value is 3 * 70 + 5 * 9 = 255, which just fits a byte.
            grey.at<cv::Vec3b>(y, x) = cv::Vec3b::all(static_cast<uchar>(y * 70 + x * 9));
        }
    }
    const cv::Vec3b white(255, 255, 255);
    const cv::Vec3b black(0, 0, 0);
    // Indexed by column, in step with the label rows below: column 2 holds label 1 and so expects
    // table entry 0.
    const cv::Vec3b colourOf[] = {white, black, table.at<cv::Vec3b>(0), table.at<cv::Vec3b>(1), black, black};
    // A boundary, no marker, the two labels, one past them, and what is no
    // label in that width (the queue's mark in the narrow ones).
    const struct {
        int type;
        std::vector<double> row;
    } widths[] = {{CV_32SC1, {-1, 0, 1, 2, 3, -7}},
                  {CV_16UC1, {boundaryLabel<std::uint16_t>, 0, 1, 2, 3, boundaryLabel<std::uint16_t> - 1}},
                  {CV_8UC1, {boundaryLabel<std::uint8_t>, 0, 1, 2, 3, boundaryLabel<std::uint8_t> - 1}}};
    for (const auto& width : widths) {
        // A view into a wider label image: rows do not follow each other in memory.
        cv::Mat wide(4, 9, width.type, cv::Scalar(1));
        cv::Mat labels = wide(cv::Rect(1, 0, 6, 4));
        for (int x = 0; x < labels.cols; ++x) labels.col(x).setTo(width.row[static_cast<std::size_t>(x)]);
        cv::Mat result;
        paintRegions(labels, table, grey, result);
        ASSERT_EQ(result.type(), CV_8UC3);
        ASSERT_EQ(result.size(), labels.size());
        for (int y = 0; y < labels.rows; ++y) {
            for (int x = 0; x < labels.cols; ++x) {
                // In row 0, column 2 the grey is 18, so the first channel of label 1 becomes (4 *
                // 75 + 18) / 5 = 63.6, rounded to 64.
                const int g = grey.at<cv::Vec3b>(y, x)[0];
                for (int c = 0; c < 3; ++c) {
                    // 0.8 c + 0.2 g is never halfway between two integers.
                    const long expected = std::lround((4.0 * colourOf[x][c] + g) / 5.0);
                    EXPECT_EQ(result.at<cv::Vec3b>(y, x)[c], expected)
                        << "type " << width.type << " label " << width.row[static_cast<std::size_t>(x)] << " grey "
                        << g;
                }
            }
        }
    }
}

}  // namespace
}  // namespace wb
