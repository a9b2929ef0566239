#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "segmentation/colour_kmeans.h"
#include "segmentation/kmeans_colouring.h"
#include "tests/segmentation/kmeans_reference.h"
#include "tests/support/expect.h"
#include "tests/support/photo_like.h"
#include "tests/support/session.h"

namespace wb::test {
namespace {

const cv::TermCriteria toolStop(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10, 1.0);

// One image and the cluster counts of consecutive trackbar moves.
struct Case {
    std::string name;
    cv::Mat image;
    std::vector<int> moves;
    cv::TermCriteria stop = toolStop;
};

cv::Mat greyAsColour(const cv::Mat& image) {
    cv::Mat grey;
    cv::extractChannel(image, grey, 1);
    cv::Mat channels[] = {grey, grey, grey};
    cv::Mat colour;
    cv::merge(channels, 3, colour);
    return colour;
}

// Pixels bright enough that a big cluster's float totals pass 2^24 and round.
cv::Mat bright(const cv::Mat& image) {
    cv::Mat lifted;
    image.convertTo(lifted, CV_8UC3, 0.25, 190.0);
    return lifted;
}

// Four colours at equal distances from their middle, in a fine pattern.
cv::Mat fourColours() {
    const cv::Vec3b colours[] = {{100, 100, 100}, {120, 100, 100}, {100, 120, 100}, {100, 100, 120}};
    cv::Mat image(9, 11, CV_8UC3);
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) image.at<cv::Vec3b>(y, x) = colours[(x + 2 * y) % 4];
    }
    return image;
}

// Two colours, equally many and 64 in all, so that the mean of a cluster of
// both lies exactly halfway.
// When both random centres fall on one side, one cluster holds both colours
// and the other is empty.
cv::Mat twoColours() {
    cv::Mat image(8, 8, CV_8UC3, cv::Scalar(30, 60, 90));
    for (int y = 0; y < image.rows; ++y) {
        for (int x = (y % 2); x < image.cols; x += 2) image.at<cv::Vec3b>(y, x) = cv::Vec3b(50, 60, 90);
    }
    return image;
}

// Nearly a colour per pixel, no two neighbours alike.
cv::Mat uniformNoise(cv::Size size, std::uint64_t seed) {
    cv::Mat image(size, CV_8UC3);
    cv::RNG(seed).fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

std::vector<Case> cases() {
    const cv::Mat photo = photoLikeImage({160, 120}, 3);
    return {
        {"photo-like", photo, {2, 8, 32, 32}},
        {"drawn sample", sampleImage(96, 72), {3, 32, 7}},
        {"grey in three channels", greyAsColour(photo), {5, 32, 2}},
        {"four equidistant colours, more clusters than colours", fourColours(), {3, 8, 32}},
        {"two colours at the same distance from their mean", twoColours(), {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                                                            2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 32}},
        {"one colour", cv::Mat(5, 7, CV_8UC3, cv::Scalar(40, 80, 120)), {1, 4, 32}},
        {"one pixel", cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3)), {1, 1}},
        {"a gradient, clusters that empty", photoLikeImage({40, 30}, 5), {32, 32, 32}},
        {"bright, float totals past 2^24", bright(photoLikeImage({700, 500}, 7)), {2, 8, 1}},
        {"uniform noise", uniformNoise({160, 120}, 11), {2, 8, 32, 32, 64, 256}},
        {"bright noise, float totals past 2^24", bright(uniformNoise({600, 400}, 13)), {2, 3, 8, 32}},
        {"at most three iterations", photo, {8, 32}, {cv::TermCriteria::COUNT, 3, 0.0}},
        {"until the centres move less than 5", photo, {8, 32}, {cv::TermCriteria::EPS, 0, 5.0}},
    };
}

TEST(ColourKMeans, GivesTheLibrarysLabelsCentresImageAndGeneratorStateMoveAfterMove) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const cv::Mat samples = pixelSamples(c.image);
        ColourKMeans clustering(c.image);
        // Each move draws its random centres where the one before left the
        // generator, from two states at the start.
        for (const std::uint64_t seed : {0x5eed0fc0ffeeull, 0x9e3779b97f4a7c15ull}) {
            SCOPED_TRACE(seed);
            cv::theRNG().state = seed;
            for (const int clusters : c.moves) {
                SCOPED_TRACE(clusters);
                const std::uint64_t before = cv::theRNG().state;
                cv::Mat expectedLabels;
                libraryClustering(samples, clusters, c.stop, expectedLabels);
                const std::uint64_t after = cv::theRNG().state;

                cv::theRNG().state = before;
                cv::Mat labels;
                clustering.cluster(clusters, c.stop, cv::theRNG(), labels);
                EXPECT_EQ(cv::theRNG().state, after);
                ASSERT_EQ(labels.type(), CV_8UC1);
                ASSERT_EQ(labels.size(), expectedLabels.size());
                cv::Mat wideLabels;
                labels.convertTo(wideLabels, CV_32S);
                EXPECT_EQ(cv::countNonZero(wideLabels != expectedLabels), 0);

                const std::vector<cv::Vec3f> expectedCentres =
                    runningMeanCentresOfSamples(samples, expectedLabels, clusters);
                const std::vector<cv::Vec3f> centres = runningMeanCentres(c.image, labels, clusters);
                EXPECT_EQ(centres, expectedCentres);
                cv::Mat expectedImage(c.image.size(), CV_8UC3);
                paintClusters(expectedLabels, expectedCentres, expectedImage);
                cv::Mat image(c.image.size(), CV_8UC3);
                paintClusters(labels, centres, image);
                EXPECT_TRUE(sameImage(image, expectedImage));
                cv::theRNG().state = after;
            }
        }
    }
}

TEST(ColourKMeans, CountsTheDistinctColoursOfAnImageViewThroughItsRowStride) {
    cv::Mat wide(4, 9, CV_8UC3, cv::Scalar(9, 9, 9));
    wide(cv::Rect(2, 0, 5, 4)).setTo(cv::Scalar(1, 2, 3));
    wide.at<cv::Vec3b>(3, 6) = cv::Vec3b(3, 2, 1);
    wide.at<cv::Vec3b>(0, 2) = cv::Vec3b(255, 255, 255);
    const cv::Mat view = wide(cv::Rect(2, 0, 5, 4));
    ColourKMeans clustering(view);
    EXPECT_EQ(clustering.distinctColours(), 3);
    cv::Mat labels;
    clustering.cluster(3, toolStop, cv::theRNG(), labels);
    // Three colours, three clusters: each colour ends in one of its own.
    const int white = labels.at<uchar>(0);
    const int last = labels.at<uchar>(19);
    const int rest = labels.at<uchar>(1);
    EXPECT_NE(white, rest);
    EXPECT_NE(last, rest);
    EXPECT_NE(white, last);
    for (int i = 1; i < 19; ++i) EXPECT_EQ(labels.at<uchar>(i), rest) << i;
}

}  // namespace
}  // namespace wb::test
