#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "filter/filter_operations.h"
#include "filter/gaussian_smoothing.h"
#include "tests/support/expect.h"
#include "tests/support/photo_like.h"

namespace wb::test {
namespace {

cv::Mat noise(cv::Size size, int type = CV_8UC3) {
    cv::Mat image(size, type);
    cv::RNG rng(5);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

cv::Mat libraryGaussian(const cv::Mat& source, int kernelSize) {
    cv::Mat result;
    cv::GaussianBlur(source, result, {kernelSize, kernelSize}, 0.0, 0.0, cv::BORDER_REPLICATE);
    return result;
}

// The binomial kernels, the first computed ones, kernels whose outermost
// weights round to nothing, and the largest the tool accepts.
constexpr int kernelSizes[] = {3, 5, 7, 9, 11, 13, 15, 21, 31, 41, 57, 63, 99, 127, 151, 197};

// The AVX2 passes and the SSE2 ones: the library's switch of its own
// optimisations turns AVX2 off.
class BothPasses : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { cv::setUseOptimized(GetParam()); }
    void TearDown() override { cv::setUseOptimized(true); }
};

// Noise reaches every weight with every value; the photo-like picture has
// the long gradients and flat areas that rounding ties come from. The odd
// sizes leave the vector loops tails of every length; grey and four-channel
// images step through the row by one and four values.
TEST_P(BothPasses, WholeImagesAreTheLibrarysGaussian) {
    const cv::Mat pictures[] = {noise({203, 117}), photoLikeImage({331, 97}), noise({61, 250}),
                                noise({150, 77}, CV_8UC1), noise({97, 60}, CV_8UC4)};
    for (const cv::Mat& source : pictures) {
        for (const int kernelSize : kernelSizes) {
            cv::Mat result;
            gaussianSmoothing(source, result, kernelSize);
            EXPECT_TRUE(sameImage(result, libraryGaussian(source, kernelSize)))
                << source.size() << ", kernel " << kernelSize;
        }
    }
}

// Images narrower or lower than the kernel, down to one pixel: the border
// replicated many times over, on either side at once.
TEST_P(BothPasses, ImagesSmallerThanTheKernel) {
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(1, 40), cv::Size(40, 1), cv::Size(2, 3), cv::Size(17, 5),
                                cv::Size(5, 300), cv::Size(300, 2)}) {
        const cv::Mat source = noise(size);
        for (const int kernelSize : {3, 5, 7, 41, 197}) {
            cv::Mat result;
            gaussianSmoothing(source, result, kernelSize);
            EXPECT_TRUE(sameImage(result, libraryGaussian(source, kernelSize))) << size << ", kernel " << kernelSize;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Gaussian, BothPasses, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Avx2" : "Sse2"; });

// Any rectangle of the result, read from the image around it: at the
// corners, along the edges, one pixel, one row, inside, the whole image,
// each on one core and on several.
TEST(GaussianSmoothing, AreasAreTheirPartOfTheWholeResult) {
    const cv::Mat source = photoLikeImage({157, 131});
    const cv::Rect areas[] = {{0, 0, 157, 131}, {0, 0, 1, 1},     {156, 130, 1, 1},  {0, 60, 157, 1},
                              {70, 0, 1, 131},  {40, 30, 77, 50}, {100, 90, 57, 41}, {3, 120, 9, 11}};
    const int threads = cv::getNumThreads();
    for (const int cores : {1, 5}) {
        cv::setNumThreads(cores);
        for (const int kernelSize : {3, 7, 31, 197}) {
            const cv::Mat whole = libraryGaussian(source, kernelSize);
            const GaussianSmoothing smoothing(kernelSize);
            for (const cv::Rect& area : areas) {
                cv::Mat result(area.size(), CV_8UC3);
                smoothing.smoothArea(source, area, result);
                EXPECT_TRUE(sameImage(result, whole(area)))
                    << area << ", kernel " << kernelSize << " on " << cores << " cores";
            }
        }
    }
    cv::setNumThreads(threads);
}

// Smoothing an image over itself, and into a result that has its buffer.
TEST(GaussianSmoothing, TheSourceMayBeTheResult) {
    cv::Mat image = noise({90, 70});
    const cv::Mat expected = libraryGaussian(image, 9);
    gaussianSmoothing(image, image, 9);
    EXPECT_TRUE(sameImage(image, expected));
}

// The command's tiles written back into the image, in allowances that make
// them a few rows and columns high and wide, against the library's call.
TEST(GaussianSmoothing, InPlaceTilesAreTheLibrarysGaussian) {
    const cv::Mat source = photoLikeImage({419, 233});
    const std::size_t bytes = source.total() * source.elemSize();
    for (const int kernelSize : {3, 15, 63, 197}) {
        const cv::Mat expected = libraryGaussian(source, kernelSize);
        for (const std::size_t allowed : {bytes - 1, std::size_t{30000}, std::size_t{2000}}) {
            cv::Mat image = source.clone();
            applyFilterInPlace(1, image, kernelSize, 0, allowed);
            EXPECT_TRUE(sameImage(image, expected)) << "kernel " << kernelSize << ", " << allowed << " bytes";
        }
    }
}

}  // namespace
}  // namespace wb::test
