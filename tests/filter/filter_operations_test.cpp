#include <gtest/gtest.h>

#include <opencv2/imgproc/imgproc_c.h>
#include <opencv2/imgproc.hpp>

#include "filter/filter_description.h"
#include "filter/filter_operations.h"
#include "platform/presentation.h"
#include "tests/support/expect.h"

namespace wb::test {
namespace {

// An even level gives level - 1 and an odd one level - 2, so the size is odd throughout, as
// medianBlur and GaussianBlur need: 6 and 7 both give 5. Levels up to 5 end at 3.
TEST(KernelSizeRule, LowersEvenLevelsByOneAndOddLevelsByTwoNeverBelowThree) {
    const std::pair<int, int> table[] = {{0, 3}, {1, 3},  {2, 3},  {3, 3},   {4, 3},     {5, 3},    {6, 5},
                                         {7, 5}, {10, 9}, {11, 9}, {12, 11}, {198, 197}, {199, 197}};
    for (const auto& [level, kernelSize] : table) EXPECT_EQ(kernelSizeRule(level), kernelSize) << level;
}

cv::Mat noise(cv::Size size) {
    cv::Mat image(size, CV_8UC3);
    // The seed is fixed, so equal sizes give equal pixels in every run. The upper bound 256 is
    // exclusive: bytes run from 0 to 255.
    cv::RNG rng(7);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

// OpenCV still ships its C smoothing and morphology calls; what they give is
// the reference for the borders, sigmas and elements chosen here.
cv::Mat legacyFilter(int filterType, const cv::Mat& source, int kernelSize, int iterations) {
    cv::Mat result(source.size(), source.type());
    // The CvMat headers share the pixels of source and result, so the C calls write straight into
    // result.
    CvMat in = cvMat(source);
    CvMat out = cvMat(result);
    switch (filterType) {
    // A sigma of 0 is derived from the kernel size, and cvSmooth repeats the edge pixels outwards
    // at the border.
    case 1: cvSmooth(&in, &out, CV_GAUSSIAN, kernelSize, kernelSize, 0.0, 0.0); break;
    case 2: cvSmooth(&in, &out, CV_BLUR, kernelSize, kernelSize, 0.0, 0.0); break;
    case 3: cvSmooth(&in, &out, CV_MEDIAN, kernelSize, kernelSize, 0.0, 0.0); break;
    // A null element means a 3x3 rectangle, so each iteration reaches one pixel further: 10
    // iterations take in a 21x21 square.
    case 4: cvErode(&in, &out, nullptr, iterations); break;
    case 5: cvDilate(&in, &out, nullptr, iterations); break;
    default: return source.clone();
    }
    return result;
}

TEST(ApplyFilter, GivesWhatTheClassicCallsGive) {
    const cv::Mat source = noise({61, 47});
    struct Case {
        int filterType;
        int kernelSize;
        int iterations;
    };
    // Kernel 197 is larger than the 61x47 image, 0 iterations must leave the source as it is, and
    // type 6 lies past the last filter and must give a plain copy, as type 0 does.
    const Case cases[] = {{0, 3, 3}, {1, 3, 0}, {1, 9, 0}, {2, 5, 0}, {2, 197, 0}, {3, 3, 0},
                          {3, 7, 0}, {4, 3, 0}, {4, 3, 2}, {5, 3, 1}, {5, 3, 10},  {6, 5, 5}};
    for (const Case& c : cases) {
        cv::Mat result;
        applyFilter(c.filterType, source, result, c.kernelSize, c.iterations);
        EXPECT_TRUE(sameImage(result, legacyFilter(c.filterType, source, c.kernelSize, c.iterations)))
            << "filter " << c.filterType << ", kernel " << c.kernelSize << ", iterations " << c.iterations;
    }
}

TEST(ApplyFilter, KeepsTheResultBufferAndNeverTouchesTheSource) {
    const cv::Mat source = noise({40, 30});
    const cv::Mat before = source.clone();
    cv::Mat result(source.size(), source.type());
    // A result of the right size and type must be filled in place. Filter 0 has to copy too:
    // sharing the source's buffer would let later writes to the result reach the source.
    const uchar* buffer = result.data;
    for (int filterType = 0; filterType < filterCount; ++filterType) {
        applyFilter(filterType, source, result, 5, 2);
        EXPECT_EQ(result.data, buffer) << filterType;
        EXPECT_NE(result.data, source.data) << filterType;
    }
    EXPECT_TRUE(sameImage(source, before));
}

// The median is filtered in bands of rows, one per thread, and our own
// median's bands cut across where they are fewer than the threads (the wide
// image): the bands' seams, the library's kernels of 3 and 5 and our own
// larger ones, and a result that is the source itself.
TEST(ApplyFilter, MedianInBandsIsTheWholeImageMedian) {
    const int threads = cv::getNumThreads();
    cv::setNumThreads(7);
    for (const cv::Size size : {cv::Size(83, 301), cv::Size(610, 45)}) {
        const cv::Mat source = noise(size);
        for (const int kernelSize : {3, 5, 7, 9, 21, 75, 151, 197}) {
            cv::Mat expected;
            cv::medianBlur(source, expected, kernelSize);
            cv::Mat result;
            applyFilter(3, source, result, kernelSize, 0);
            EXPECT_TRUE(sameImage(result, expected)) << size << ", kernel " << kernelSize;
            cv::Mat inPlace = source.clone();
            applyFilter(3, inPlace, inPlace, kernelSize, 0);
            EXPECT_TRUE(sameImage(inPlace, expected)) << size << ", in place, kernel " << kernelSize;
        }
    }
    cv::setNumThreads(threads);
}

// Written over the image tile by tile: the seams between tiles across and
// down, tiles narrower and lower than the kernel reaches and larger, one
// tile, kernels larger than the image, images just over the memory allowed
// and far over it, on one core, two and seven (each its own tiling, and
// tiles finished out of their order); on noise, where any pixel taken from
// the wrong place or from a result already written shows.
TEST(ApplyFilterInPlace, GivesApplyFiltersResultOverTheImage) {
    struct Case {
        int filterType;
        int kernelSize;
        int iterations;
    };
    const Case cases[] = {{0, 3, 3}, {1, 3, 0},  {1, 9, 0},   {1, 31, 0},  {2, 5, 0},  {2, 41, 0},
                          {3, 3, 0}, {3, 7, 0},  {3, 51, 0},  {4, 3, 0},   {4, 3, 1},  {4, 3, 13},
                          {5, 3, 2}, {5, 3, 40}, {1, 197, 0}, {3, 197, 0}, {4, 3, 199}};
    const int threads = cv::getNumThreads();
    for (const int cores : {1, 2, 7}) {
        cv::setNumThreads(cores);
        for (const cv::Size size : {cv::Size(37, 1500), cv::Size(301, 211), cv::Size(23, 130), cv::Size(9, 7)}) {
            const cv::Mat source = noise(size);
            const std::size_t bytes = source.total() * source.elemSize();
            for (const Case& c : cases) {
                cv::Mat expected;
                applyFilter(c.filterType, source, expected, c.kernelSize, c.iterations);
                for (const std::size_t allowed :
                     {std::size_t{48} << 20, bytes - 1, std::size_t{60000}, std::size_t{20000}, std::size_t{100}}) {
                    cv::Mat image = source.clone();
                    const uchar* buffer = image.data;
                    applyFilterInPlace(c.filterType, image, c.kernelSize, c.iterations, allowed);
                    if (allowed < bytes) {
                        EXPECT_EQ(image.data, buffer);
                    }
                    EXPECT_TRUE(sameImage(image, expected))
                        << size << " on " << cores << " cores: filter " << c.filterType << ", kernel " << c.kernelSize
                        << ", iterations " << c.iterations << ", " << allowed << " bytes allowed";
                }
            }
        }
    }
    cv::setNumThreads(threads);
}

TEST(ApplyFilter, LargestKernelsOnImagesSmallerThanThem) {
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(2, 3), cv::Size(5, 1)}) {
        const cv::Mat source = noise(size);
        for (int filterType = 0; filterType < filterCount; ++filterType) {
            cv::Mat result;
            applyFilter(filterType, source, result, 197, 199);
            EXPECT_EQ(result.size(), size) << filterType;
            EXPECT_EQ(result.type(), CV_8UC3) << filterType;
        }
    }
}

TEST(FilterCaption, NamesEachFilterInGreenFromTheSamePlaceAndReadsOutOfRangeAsNone) {
    const char* names[] = {"Bez filtru", "Gaussuv filtr", "Rozostreni", "Median filtr", "Erode", "Dilate"};
    for (int filterType = 0; filterType < filterCount; ++filterType) {
        const Caption caption = filterCaption(filterType);
        EXPECT_EQ(caption.text, names[filterType]);
        EXPECT_EQ(caption.origin, cv::Point(20, 100));
        EXPECT_EQ(caption.colour, cv::Scalar(0, 255, 0));
    }
    // One below and one past the valid range, 0 to filterCount - 1.
    EXPECT_EQ(filterCaption(-1).text, "Bez filtru");
    EXPECT_EQ(filterCaption(filterCount).text, "Bez filtru");
}

TEST(FilterCaption, IsWrittenInPureGreenFromItsBaseline) {
    const cv::Vec3b background(90, 40, 200);
    const cv::Mat source(160, 320, CV_8UC3, cv::Scalar(90, 40, 200));
    for (int filterType = 0; filterType < filterCount; ++filterType) {
        cv::Mat captioned = source.clone();
        drawCaption(captioned, filterCaption(filterType));
        int count = 0;
        cv::Rect box;
        for (int y = 0; y < captioned.rows; ++y) {
            const auto* row = captioned.ptr<cv::Vec3b>(y);
            for (int x = 0; x < captioned.cols; ++x) {
                if (row[x] == background) continue;
                // Four-connected lines without smoothing: every drawn pixel is the caption's green.
                EXPECT_EQ(row[x], cv::Vec3b(0, 255, 0)) << x << "," << y;
                // The first drawn pixel sets the box and later ones widen it: (22,78) and then
                // (30,80) give x 22, y 78, 9 wide and 3 tall.
                box = count++ == 0 ? cv::Rect(x, y, 1, 1) : box | cv::Rect(x, y, 1, 1);
            }
        }
        const std::string caption = filterCaption(filterType).text;
        // Without drawn pixels the box means nothing, so the test stops here.
        ASSERT_GT(count, 50) << caption;
        // The text begins a glyph's side bearing right of x = 20 and stands on
        // the baseline y = 100, about 22 pixels tall (no descenders in these captions).
        EXPECT_GE(box.x, 20) << caption;
        EXPECT_LE(box.x, 26) << caption;
        // y + height is one past the last row, so 102 lets the lowest pixel lie on row 101.
        EXPECT_LE(box.y + box.height, 102) << caption;
        EXPECT_GE(box.y, 74) << caption;
        EXPECT_LE(box.y, 82) << caption;
    }
}

}  // namespace
}  // namespace wb::test
