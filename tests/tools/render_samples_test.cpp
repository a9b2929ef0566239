/*
 * Checks the generated sample pictures by properties that the tools depend on: names, format,
 * size, repeatability, contrast, colours and separable cells. The suite renders the set once and
 * its tests share it read-only, looking pictures up by name or walking through the list. Apart
 * from the repeatability test the checks are mostly ranges, so a drawing may change as long as it
 * stays within them.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tools/sample_images.h"

namespace wb {
namespace {

cv::Mat grey(const cv::Mat& image) {
    cv::Mat result;
    cv::cvtColor(image, result, cv::COLOR_BGR2GRAY);
    return result;
}

// The share of pixels that Canny marks, between 0 and 1, which makes pictures of different sizes
// comparable.
double edgeFraction(const cv::Mat& image) {
    cv::Mat edges;
    cv::Canny(grey(image), edges, 50, 150);
    return cv::countNonZero(edges) / static_cast<double>(edges.total());
}

class SampleImages : public ::testing::Test {
protected:
    // Rendered once for the suite, not before each test; a test that changed these pixels would
    // affect those after it.
    static void SetUpTestSuite() { samples_ = new std::vector<NamedImage>(renderSampleImages()); }
    static void TearDownTestSuite() {
        delete samples_;
        samples_ = nullptr;
    }

    static const cv::Mat& image(const std::string& name) {
        for (const auto& [sampleName, sample] : *samples_)
            if (sampleName == name) return sample;
        // ADD_FAILURE records the failure without returning, as the ASSERT macros cannot be used
        // in a function that returns a value. The static empty image gives the returned reference
        // something lasting to refer to.
        ADD_FAILURE() << "no sample named " << name;
        static const cv::Mat none;
        return none;
    }

    static std::vector<NamedImage>* samples_;
};

std::vector<NamedImage>* SampleImages::samples_ = nullptr;

// The names the menu's load dialogue offers, in its order.
TEST_F(SampleImages, AreTheOfferedFilesAsEncodableColourImages) {
    const std::vector<std::string> offered{"fruit.jpg", "cln1.bmp", "lena.jpg", "liska.jpg", "ptak.jpg", "spider.jpg"};
    // Fatal on a mismatch, because the loop indexes the samples by the length of the offered list.
    ASSERT_EQ(samples_->size(), offered.size());
    for (std::size_t i = 0; i < offered.size(); ++i) {
        const auto& [name, sample] = (*samples_)[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(name, offered[i]);
        EXPECT_EQ(sample.type(), CV_8UC3);
        EXPECT_GE(std::min(sample.cols, sample.rows), 480);
        EXPECT_LE(std::max(sample.cols, sample.rows), 800);
        std::vector<uchar> encoded;
        // The extension, dot included, selects the encoder: "cln1.bmp" gives ".bmp".
        ASSERT_TRUE(cv::imencode(name.substr(name.rfind('.')), sample, encoded));
        const cv::Mat decoded = cv::imdecode(encoded, cv::IMREAD_COLOR);
        // Only the size is compared, since JPEG does not return the same pixels.
        EXPECT_EQ(decoded.size(), sample.size());
    }
    EXPECT_EQ(image("fruit.jpg").size(), cv::Size(800, 600));
}

TEST_F(SampleImages, AreTheSamePixelsOnEveryCall) {
    const std::vector<NamedImage> again = renderSampleImages();
    ASSERT_EQ(again.size(), samples_->size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        SCOPED_TRACE(again[i].first);
        // cv::norm throws when the sizes differ, so this check has to stop the test first.
        ASSERT_EQ(again[i].second.size(), (*samples_)[i].second.size());
        // NORM_INF is the largest difference in any channel of any pixel, so 0 means identical
        // images.
        EXPECT_EQ(cv::norm(again[i].second, (*samples_)[i].second, cv::NORM_INF), 0.0);
    }
}

// Every sample must give the edge and threshold tools something to find:
// real contrast and a fair share of edges, but not noise all over.
TEST_F(SampleImages, HaveContrastAndEdges) {
    for (const auto& [name, sample] : *samples_) {
        SCOPED_TRACE(name);
        cv::Scalar mean;
        cv::Scalar deviation;
        cv::meanStdDev(grey(sample), mean, deviation);
        // The standard deviation in grey levels; a nearly flat picture would fall below it.
        EXPECT_GT(deviation[0], 25.0);
        const double edges = edgeFraction(sample);
        // For an 800 by 600 picture the two limits are 2400 and 120000 edge pixels.
        EXPECT_GT(edges, 0.005);
        EXPECT_LT(edges, 0.25);
    }
}

// The default image is a still life of differently coloured fruit: many
// colours, and several distinct strongly coloured hues covering real areas.
TEST_F(SampleImages, FruitHasManyColoursAndSeveralHues) {
    const cv::Mat& fruit = image("fruit.jpg");
    // Each channel keeps its upper four bits, so slight shading does not count as a new colour and
    // at most 4096 codes exist. The pixel (200, 100, 50) becomes 12, 6 and 3, packed as 3171.
    std::set<int> colours;
    for (int y = 0; y < fruit.rows; ++y) {
        const cv::Vec3b* row = fruit.ptr<cv::Vec3b>(y);
        for (int x = 0; x < fruit.cols; ++x)
            colours.insert((row[x][0] >> 4) << 8 | (row[x][1] >> 4) << 4 | (row[x][2] >> 4));
    }
    EXPECT_GT(colours.size(), 400u);

    cv::Mat hsv;
    // The FULL variant spreads the hue over 0 to 255, which the division by 256 below relies on:
    // hue 128 falls in bin 6 and 255 in bin 11. Pale and dark pixels are left out because their
    // hue says little.
    cv::cvtColor(fruit, hsv, cv::COLOR_BGR2HSV_FULL);
    std::vector<int> hueBins(12, 0);
    for (int y = 0; y < hsv.rows; ++y) {
        const cv::Vec3b* row = hsv.ptr<cv::Vec3b>(y);
        for (int x = 0; x < hsv.cols; ++x)
            if (row[x][1] > 120 && row[x][2] > 60) ++hueBins[row[x][0] * 12 / 256];
    }
    // A hue counts when it covers more than half a percent of the picture, which is 2400 pixels at
    // 800 by 600.
    const auto sizeable = std::count_if(hueBins.begin(), hueBins.end(),
                                        [&fruit](int count) { return count > static_cast<int>(fruit.total() / 200); });
    EXPECT_GE(sizeable, 4);
}

// The cell image is for thresholding and watershed: Otsu's threshold must
// part many separate bright bodies from the background.
TEST_F(SampleImages, CellsSeparateIntoManyBlobsUnderOtsu) {
    cv::Mat binary;
    cv::threshold(grey(image("cln1.bmp")), binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    // The count includes label 0, the background, so the loop starts at 1. Bodies that touch share
    // one label and count once, and the area limit drops specks.
    const int count = cv::connectedComponentsWithStats(binary, labels, stats, centroids);
    int blobs = 0;
    for (int label = 1; label < count; ++label)
        if (stats.at<int>(label, cv::CC_STAT_AREA) >= 300) ++blobs;
    EXPECT_GE(blobs, 12);
    // Bounds the bright share as well, so that a threshold that takes in nearly everything or
    // nearly nothing fails.
    const double foreground = cv::countNonZero(binary) / static_cast<double>(binary.total());
    EXPECT_GT(foreground, 0.1);
    EXPECT_LT(foreground, 0.7);
}

}  // namespace
}  // namespace wb
