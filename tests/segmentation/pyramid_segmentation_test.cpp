/*
 * Checks the pyramid segmentation against stored reference images and against synthetic images
 * whose exact result can be worked out by hand. The reference cases come from listing a folder:
 * each file name carries the input and the parameters, becomes one parameterised test, and is also
 * the key to an optional expected component count. The other tests build flat-coloured images,
 * compare a reused PyramidSegmenter with a fresh segmentPyramid call, and list the arguments that
 * must be refused. Results are compared value by value with no tolerance, so a change in rounding
 * or linking order can fail them.
 */
#include "segmentation/pyramid_segmentation.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace wb {
namespace {

namespace fs = std::filesystem;

// Holds the folders input and expected and the file components.txt, which the helpers and tests
// below read.
const fs::path referenceFolder = PYRAMID_REFERENCE_DIR;

// One expected image: expected/<input>_L<level>_<t1>_<t2>.png.
struct ReferenceCase {
    // The file name without its extension. It also serves as the test's name and as the key into
    // the component counts, so the three must keep the same spelling.
    std::string stem;
    std::string input;
    int level = 0;
    int threshold1 = 0;
    int threshold2 = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReferenceCase. Without it a failing case is reported as the raw bytes of the struct.
void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << c.stem; }

// Runs while the parameterised tests are being registered, before a test body could report a
// problem. A missing folder therefore gives an empty list, which PyramidReferenceData then turns
// into a failure.
std::vector<ReferenceCase> referenceCases() {
    std::vector<ReferenceCase> cases;
    const fs::path expected = referenceFolder / "expected";
    // The directory_iterator constructor throws on a folder that does not exist.
    if (!fs::is_directory(expected)) return cases;
    for (const fs::directory_entry& entry : fs::directory_iterator(expected)) {
        if (entry.path().extension() != ".png") continue;
        ReferenceCase c;
        c.stem = entry.path().stem().string();
        std::string words = c.stem;
        // Spaces let the stream split the name: "shapes_L1_256_31" becomes "shapes L1 256 31" and
        // is read as "shapes", 'L', 1, 256 and 31. The input's own name must have no underscore:
        // "my_shapes_L1_256_31" would give "my", 's' and then fail to read a number from "hapes".
        for (char& ch : words) ch = ch == '_' ? ' ' : ch;
        std::istringstream in(words);
        char l = 0;
        in >> c.input >> l >> c.level >> c.threshold1 >> c.threshold2;
        // A name that does not parse is skipped without a message.
        if (in && l == 'L') cases.push_back(c);
    }
    // The iterator's order is unspecified; sorting keeps the order of the tests the same from
    // machine to machine.
    std::sort(cases.begin(), cases.end(), [](const auto& a, const auto& b) { return a.stem < b.stem; });
    return cases;
}

// "shapes L1 256 31 components=8" by "shapes_L1_256_31".
std::map<std::string, int> referenceComponents() {
    std::map<std::string, int> counts;
    std::ifstream in(referenceFolder / "components.txt");
    std::string input, level, t1, t2, count;
    while (in >> input >> level >> t1 >> t2 >> count) {
        // The level word keeps its letter, so the joined key equals the image's stem. For
        // "components=8" the '=' is at index 10 and the number is read from index 11; a word with
        // no '=' is read from its start, because npos + 1 wraps to 0. std::stoi throws if no
        // number is there.
        counts[input + "_" + level + "_" + t1 + "_" + t2] = std::stoi(count.substr(count.find('=') + 1));
    }
    return counts;
}

// Guards against a reference suite that passes because it found nothing to run. The check goes one
// way: a counted case must have its image, but an image may lack a count.
TEST(PyramidReferenceData, IsThereAndNamesOnlyExpectedImages) {
    const std::vector<ReferenceCase> cases = referenceCases();
    ASSERT_FALSE(cases.empty()) << "no expected images in " << referenceFolder;
    const std::map<std::string, int> counts = referenceComponents();
    ASSERT_FALSE(counts.empty());
    for (const auto& [stem, count] : counts) {
        EXPECT_TRUE(fs::exists(referenceFolder / "expected" / (stem + ".png"))) << stem;
    }
}

class PyramidReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(PyramidReference, ReproducesTheOutputPixelForPixel) {
    const ReferenceCase& c = GetParam();
    const cv::Mat input = cv::imread((referenceFolder / "input" / (c.input + ".png")).string(), cv::IMREAD_COLOR);
    const cv::Mat expected = cv::imread((referenceFolder / "expected" / (c.stem + ".png")).string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(input.empty());
    ASSERT_FALSE(expected.empty());

    const std::optional<PyramidSegmentation> result = segmentPyramid(input, c.level, c.threshold1, c.threshold2);
    ASSERT_TRUE(result);
    // Size and type are asserted first because cv::absdiff throws when they differ.
    ASSERT_EQ(result->image.size(), expected.size());
    ASSERT_EQ(result->image.type(), expected.type());
    cv::Mat difference;
    cv::absdiff(result->image, expected, difference);
    // cv::countNonZero takes a single channel, so the three channels are laid side by side as one.
    EXPECT_EQ(cv::countNonZero(difference.reshape(1)), 0);

    // Static, so that components.txt is parsed once and not again for each parameter.
    static const std::map<std::string, int> counts = referenceComponents();
    if (const auto count = counts.find(c.stem); count != counts.end()) {
        EXPECT_EQ(result->components, count->second);
    }
}

// The stem becomes part of the test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Expected, PyramidReference, testing::ValuesIn(referenceCases()),
                         [](const testing::TestParamInfo<ReferenceCase>& test) { return test.param.stem; });

// Counts channel values, not pixels: one pixel that differs in all three channels adds 3. Both
// images must have the same size and type.
int differingValues(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    return cv::countNonZero(difference.reshape(1));
}

// Three flat colours at least 115 apart in every channel taken alone and 160
// in colour, the rectangles off the pyramid's block grid.
cv::Mat flatRectangles(cv::Size size, int channels) {
    // With one channel only the first number of each scalar is used, so the grey version has the
    // values 10, 240 and 125.
    cv::Mat image(size, CV_8UC(channels), cv::Scalar(10, 40, 60));
    // For a 96 x 64 image this rectangle starts at (27, 17) and is 48 x 21, so its edges cut
    // through blocks of the pyramid.
    cv::rectangle(image, cv::Rect(size.width / 4 + 3, size.height / 4 + 1, size.width / 2, size.height / 3),
                  cv::Scalar(240, 40, 60), cv::FILLED);
    // Drawn second, so it covers a corner of the first rectangle. At 96 x 64 it starts at x = 49
    // and is 48 wide; the last column falls outside and is clipped.
    cv::rectangle(image, cv::Rect(size.width / 2 + 1, 0, size.width / 2, size.height / 2 - 3),
                  cv::Scalar(125, 200, 220), cv::FILLED);
    return image;
}

struct FlatCase {
    cv::Size size;
    int level;
};

TEST(PyramidSegmentation, FlatRectanglesComeOutExact) {
    // The last sizes leave a top level of 2 x 1 and 1 x 1 nodes.
    const FlatCase cases[] = {{{96, 64}, 4}, {{16, 64}, 4}, {{64, 32}, 5}, {{32, 32}, 5}};
    for (const FlatCase& c : cases) {
        for (int channels : {1, 3}) {
            const cv::Mat image = flatRectangles(c.size, channels);
            // These link thresholds all lie well below the gaps between the three colours, so none
            // of them should mix two rectangles.
            for (double threshold1 : {1.0, 20.0, 50.0}) {
                for (double threshold2 : {0.0, 1.0, 31.0}) {
                    SCOPED_TRACE(testing::Message() << c.size << " level " << c.level << ", " << channels
                                                    << " channels, thresholds " << threshold1 << " " << threshold2);
                    const std::optional<PyramidSegmentation> result =
                        segmentPyramid(image, c.level, threshold1, threshold2);
                    ASSERT_TRUE(result);
                    EXPECT_EQ(result->image.type(), image.type());
                    EXPECT_EQ(differingValues(result->image, image), 0);
                    // Joining needs a distance strictly below threshold2. At 0.0 even equal
                    // colours, at distance 0, do not join, so the number of components is not
                    // fixed at 3 although the image still comes out exact.
                    if (threshold2 >= 1.0) {
                        EXPECT_EQ(result->components, 3);
                    }
                }
            }
        }
    }
}

TEST(PyramidSegmentation, ColourLinksOnlyBelowTheThresholdGreyAlsoAtIt) {
    // On a flat image every candidate parent is at distance 0, so the first
    // one wins. At threshold 0 no colour node links: each node below the top
    // is a root of its own. Every grey node links, up to the 4 x 4 top nodes.
    const cv::Mat colour(32, 32, CV_8UC3, cv::Scalar(70, 80, 90));
    const cv::Mat grey(32, 32, CV_8UC1, cv::Scalar(70));
    const std::optional<PyramidSegmentation> colourResult = segmentPyramid(colour, 3, 0.0, 0.0);
    const std::optional<PyramidSegmentation> greyResult = segmentPyramid(grey, 3, 0.0, 0.0);
    ASSERT_TRUE(colourResult && greyResult);
    // That is 1024 + 256 + 64 = 1344 roots. The 4 x 4 top nodes have no children here and add
    // nothing to the count.
    EXPECT_EQ(colourResult->components, 32 * 32 + 16 * 16 + 8 * 8);
    EXPECT_EQ(greyResult->components, 4 * 4);
    EXPECT_EQ(differingValues(colourResult->image, colour), 0);
    EXPECT_EQ(differingValues(greyResult->image, grey), 0);
}

struct ClusterCase {
    double threshold2;
    bool merged;
};

TEST(PyramidSegmentation, JoinsTwoFlatHalvesOnlyWhenStrictlyNearerThanTheClusterThreshold) {
    // The halves differ by 10 at the most; 10.5 rounds to 10 (half to even).
    const ClusterCase cases[] = {{9.0, false}, {10.0, false}, {10.5, false}, {10.6, true}, {11.0, true}};
    for (int channels : {1, 3}) {
        cv::Mat image(32, 32, CV_8UC(channels), cv::Scalar(100, 100, 100));
        // The border at x = 16 lies on the grid of 8 x 8 blocks that level 3 gives, so no block
        // holds both colours. The channels differ by 10, 4 and 0, and the largest counts.
        image(cv::Rect(16, 0, 16, 32)).setTo(cv::Scalar(110, 104, 100));
        // Halves of equal area merge to the plain average: (100 + 110) / 2 = 105 and (100 + 104) /
        // 2 = 102.
        const cv::Mat mean(32, 32, CV_8UC(channels), cv::Scalar(105, 102, 100));
        for (const ClusterCase& c : cases) {
            SCOPED_TRACE(testing::Message() << channels << " channels, threshold " << c.threshold2);
            // The link threshold of 5 is below the distance of 10, which leaves the joining to
            // threshold2. There 10.6 rounds to 11 and 10 < 11 joins, while 10.5 rounds to 10 and
            // 10 < 10 does not.
            const std::optional<PyramidSegmentation> result = segmentPyramid(image, 3, 5.0, c.threshold2);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->components, c.merged ? 1 : 2);
            EXPECT_EQ(differingValues(result->image, c.merged ? mean : image), 0);
        }
    }
}

TEST(PyramidSegmenter, KeptFromImageToImageGivesWhatAFreshOneGives) {
    // Larger and smaller pyramids, grey after colour, and a refusal in
    // between: nothing of one segmentation may leak into the next.
    cv::Mat photo = cv::imread((referenceFolder / "input" / "coffee.png").string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(photo.empty());
    cv::Mat grey;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    const cv::Mat corner = photo(cv::Rect(0, 0, 96, 64)).clone();
    struct Step {
        cv::Mat image;
        int level;
        double threshold1;
        double threshold2;
    };
    // The Mats copied into the steps share their pixels with photo, so photo must not be written
    // to until the loop is done.
    const Step steps[] = {{photo, 4, 8, 4}, {corner, 5, 30, 10}, {photo, 2, 256, 31},
                          {grey, 6, 8, 4},  {photo, 4, 3, 2},    {corner, 3, 1, 1}};
    PyramidSegmenter segmenter;
    cv::Mat result;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.image.size() << " level " << step.level);
        const std::optional<PyramidSegmentation> fresh =
            segmentPyramid(step.image, step.level, step.threshold1, step.threshold2);
        ASSERT_TRUE(fresh);
        const std::optional<int> components =
            segmenter.segment(step.image, step.level, step.threshold1, step.threshold2, result);
        ASSERT_TRUE(components);
        EXPECT_EQ(*components, fresh->components);
        ASSERT_EQ(result.type(), fresh->image.type());
        EXPECT_EQ(differingValues(result, fresh->image), 0);

        // A plain copy would share the pixels with result, and the comparison after the refusal
        // would then compare the image with itself.
        const cv::Mat before = result.clone();
        EXPECT_FALSE(segmenter.segment(step.image, 0, 10.0, 10.0, result));
        EXPECT_EQ(differingValues(result, before), 0) << "a refusal leaves the result alone";
    }

    // Into the image itself.
    const std::optional<PyramidSegmentation> fresh = segmentPyramid(photo, 4, 30, 10);
    ASSERT_TRUE(fresh);
    // Source and destination are the same Mat, so the expected image had to be computed before
    // this call overwrites its input.
    ASSERT_TRUE(segmenter.segment(photo, 4, 30, 10, photo));
    EXPECT_EQ(differingValues(photo, fresh->image), 0);
}

struct RefusalCase {
    const char* why;
    cv::Size size;
    int type;
    int level;
    double threshold1;
};

TEST(PyramidSegmentation, RefusesWhatItCannotSegment) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Sizes are width by height. Level 4 needs sides divisible by 16, and both 40 and 72 leave 8.
    // Level 40 has its own case because 2^40 does not fit a 32-bit int. NaN is listed because each
    // ordered comparison with it is false, so a simple range check can let it through.
    const RefusalCase cases[] = {
        {"level 0", {64, 64}, CV_8UC3, 0, 10.0},
        {"negative level", {64, 64}, CV_8UC3, -1, 10.0},
        {"height not a multiple of 2^level", {64, 40}, CV_8UC3, 4, 10.0},
        {"width not a multiple of 2^level", {72, 64}, CV_8UC3, 4, 10.0},
        {"sides smaller than 2^level", {64, 64}, CV_8UC3, 7, 10.0},
        {"level past any side", {64, 64}, CV_8UC3, 40, 10.0},
        {"empty image", {0, 0}, CV_8UC3, 1, 10.0},
        {"16-bit image", {64, 64}, CV_16UC3, 2, 10.0},
        {"four channels", {64, 64}, CV_8UC4, 2, 10.0},
        {"threshold not a number", {64, 64}, CV_8UC3, 2, nan},
    };
    for (const RefusalCase& c : cases) {
        const cv::Mat image = cv::Mat::zeros(c.size, c.type);
        EXPECT_FALSE(segmentPyramid(image, c.level, c.threshold1, 5.0)) << c.why;
    }
    // RefusalCase has no field for the second threshold, so its NaN is tried here.
    EXPECT_FALSE(segmentPyramid(cv::Mat::zeros(64, 64, CV_8UC3), 2, 10.0, nan)) << "second threshold not a number";
}

}  // namespace
}  // namespace wb
