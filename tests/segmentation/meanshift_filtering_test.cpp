#include <limits>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "segmentation/meanshift_filtering.h"

namespace wb {
namespace {

// A textured image: flat regions would leave the filtering nothing to do.
cv::Mat texturedImage(cv::Size size) {
    cv::Mat image(size, CV_8UC3);
    cv::theRNG().state = 7;
    cv::randu(image, 0, 256);
    cv::GaussianBlur(image, image, cv::Size(0, 0), 2.0);
    cv::circle(image, cv::Point(size.width / 3, size.height / 2), size.height / 4, cv::Scalar(30, 120, 230),
               cv::FILLED);
    return image;
}

TEST(MeanShiftRanges, AcceptUpToTheirBoundsAndNothingElse) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double radius;
        bool spatial;
        bool colour;
    } radii[] = {
        {1e-9, true, true},       {0.5, true, true},         {20.0, true, true},       {20.0001, false, true},
        {441.7, false, true},     {442.0, false, true},      {442.0001, false, false}, {1e9, false, false},
        {0.0, false, false},      {-0.0, false, false},      {-1.0, false, false},     {nan, false, false},
        {infinity, false, false}, {-infinity, false, false},
    };
    for (const auto& r : radii) {
        EXPECT_EQ(acceptsSpatialRadius(r.radius), r.spatial) << r.radius;
        EXPECT_EQ(acceptsColourRadius(r.radius), r.colour) << r.radius;
    }
    const std::pair<int, bool> levels[] = {{-1, false}, {0, true},  {2, true},
                                           {8, true},   {9, false}, {std::numeric_limits<int>::min(), false}};
    for (const auto& [level, accepted] : levels) EXPECT_EQ(acceptsMeanShiftLevels(level), accepted) << level;
}

TEST(MeanShiftFilter, TheExtremeAcceptedValuesRunAndOneLevelMoreIsRefusedByTheLibrary) {
    const cv::Mat source = texturedImage(cv::Size(200, 150));
    const MeanShiftParameters extremes[] = {
        {maxSpatialRadius, maxColourRadius, maxMeanShiftLevels},
        {1e-9, 1e-9, 0},
    };
    for (const MeanShiftParameters& p : extremes) {
        const cv::Mat result = meanShiftFilter(source, p);
        EXPECT_EQ(result.size(), source.size());
        EXPECT_EQ(result.type(), CV_8UC3);
    }
    EXPECT_THROW(meanShiftFilter(source, {5.0, 30.0, maxMeanShiftLevels + 1}), cv::Exception);
}

TEST(MeanShiftFilter, AtTheWorkingSizeIsThePlainFiltering) {
    const cv::Mat source = texturedImage(meanShiftWorkingSize);
    cv::Mat expected;
    cv::pyrMeanShiftFiltering(source, expected, 8.0, 30.0, 1,
                              cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 5, 1.0));
    const cv::Mat result = meanShiftFilter(source, {8.0, 30.0, 1});
    ASSERT_EQ(result.size(), source.size());
    EXPECT_EQ(cv::norm(result, expected, cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(result, source, cv::NORM_L1), 0.0);
}

}  // namespace
}  // namespace wb
