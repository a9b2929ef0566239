#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "filter/filter_operations.h"
#include "filter/median.h"
#include "tests/support/expect.h"
#include "tests/support/photo_like.h"

namespace wb::test {
namespace {

// Noise over all values, noise within a few values (medians on the edges of
// the coarse bins), and a photo-like picture (medians wandering across them).
enum class Content { noise, narrowNoise, photoLike };

cv::Mat pictureOf(Content content, cv::Size size, int channels) {
    if (content == Content::photoLike) {
        cv::Mat colour = photoLikeImage(size);
        if (channels == 3) return colour;
        cv::Mat other;
        cv::cvtColor(colour, other, channels == 1 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGR2BGRA);
        return other;
    }
    cv::Mat image(size, CV_8UC(channels));
    cv::RNG rng(5);
    if (content == Content::noise) {
        rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    } else {
        rng.fill(image, cv::RNG::UNIFORM, 12, 20);
    }
    return image;
}

TEST(MedianOfPart, TakesByteImagesOfUpToFourChannelsAndOddKernelsFromSevenTo255) {
    EXPECT_FALSE(medianOfPartTakes(3, CV_8UC3));
    EXPECT_FALSE(medianOfPartTakes(5, CV_8UC3));
    EXPECT_TRUE(medianOfPartTakes(7, CV_8UC3));
    EXPECT_FALSE(medianOfPartTakes(8, CV_8UC3));
    EXPECT_TRUE(medianOfPartTakes(197, CV_8UC1));
    EXPECT_TRUE(medianOfPartTakes(255, CV_8UC4));
    EXPECT_FALSE(medianOfPartTakes(257, CV_8UC3));
    EXPECT_FALSE(medianOfPartTakes(7, CV_16UC3));
    EXPECT_FALSE(medianOfPartTakes(7, CV_8UC(5)));
}

// Every part is the library's median of the whole image there: parts at each
// edge and corner (where the image's edges are repeated), inside, a single
// pixel; images smaller than the kernel, one pixel thin, and wider than a
// stripe of histograms (their seams); the smallest and largest kernels.
TEST(MedianOfPart, IsTheLibrarysWholeImageMedianOfEveryPart) {
    struct Case {
        cv::Size size;
        int kernelSize;
    };
    const Case cases[] = {{{97, 61}, 7},   {{97, 61}, 9},     {{97, 61}, 41},    {{97, 61}, 197},
                          {{1, 150}, 41},  {{150, 1}, 41},    {{2, 3}, 255},     {{1, 1}, 7},
                          {{1500, 40}, 7}, {{1900, 30}, 197}, {{1300, 25}, 255}, {{300, 260}, 99}};
    for (const Content content : {Content::noise, Content::narrowNoise, Content::photoLike}) {
        for (const int channels : {1, 3, 4}) {
            for (const Case& c : cases) {
                const cv::Mat image = pictureOf(content, c.size, channels);
                cv::Mat expected;
                cv::medianBlur(image, expected, c.kernelSize);
                const int w = image.cols;
                const int h = image.rows;
                const cv::Rect parts[] = {{0, 0, w, h},
                                          {0, 0, (w + 1) / 2, (h + 1) / 2},
                                          {w / 2, h / 2, w - w / 2, h - h / 2},
                                          {w / 3, h / 3, (w + 2) / 3, (h + 2) / 3},
                                          {w - 1, 0, 1, h},
                                          {0, h - 1, w, 1},
                                          {w / 2, h / 2, 1, 1}};
                for (const cv::Rect& part : parts) {
                    cv::Mat result;
                    medianOfPart(image, part, result, c.kernelSize);
                    EXPECT_TRUE(sameImage(result, expected(part)))
                        << static_cast<int>(content) << ", " << channels << " channels, " << c.size << ", kernel "
                        << c.kernelSize << ", part " << part;
                }
            }
        }
    }
}

// Written over the image in tiles of our own median and of the library's
// (kernels of 3 and 5), within allowances that force tiles narrower and
// lower than the kernel reaches and whole rows, on one core, two and seven:
// the library's median of the whole image, byte for byte.
TEST(MedianOfPart, InPlaceInTilesIsTheLibrarysWholeImageMedian) {
    const int threads = cv::getNumThreads();
    for (const int cores : {1, 2, 7}) {
        cv::setNumThreads(cores);
        for (const Content content : {Content::noise, Content::photoLike}) {
            for (const cv::Size size : {cv::Size(1200, 90), cv::Size(131, 407)}) {
                const cv::Mat source = pictureOf(content, size, 3);
                const std::size_t bytes = source.total() * source.elemSize();
                for (const int kernelSize : {3, 5, 7, 41, 197}) {
                    cv::Mat expected;
                    cv::medianBlur(source, expected, kernelSize);
                    for (const std::size_t allowed : {bytes - 1, bytes / 4, std::size_t{30000}}) {
                        cv::Mat image = source.clone();
                        applyFilterInPlace(3, image, kernelSize, 0, allowed);
                        EXPECT_TRUE(sameImage(image, expected))
                            << static_cast<int>(content) << ", " << size << " on " << cores << " cores: kernel "
                            << kernelSize << ", " << allowed << " bytes allowed";
                    }
                }
            }
        }
    }
    cv::setNumThreads(threads);
}

}  // namespace
}  // namespace wb::test
