#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "segmentation/watershed_colouring.h"
#include "segmentation/watershed_description.h"
#include "segmentation/watershed_flood.h"
#include "tests/support/photo_like.h"
#include "tests/support/session.h"

namespace wb {
namespace {

cv::Mat noise(cv::Size size, std::uint64_t seed, int levels = 256) {
    cv::Mat image(size, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(image, cv::RNG::UNIFORM, 0, levels);
    // Few levels far apart: many neighbours at one level, ties everywhere.
    if (levels < 256) image *= 255 / (levels - 1);
    return image;
}

cv::Mat noMarkers(cv::Size size) { return cv::Mat::zeros(size, CV_32SC1); }

// A few blobs of labels 1..count spread over the image.
cv::Mat blobs(cv::Size size, int count, std::uint64_t seed) {
    cv::Mat markers = noMarkers(size);
    cv::RNG rng(seed);
    for (int label = 1; label <= count; ++label) {
        const cv::Point at(rng.uniform(0, size.width), rng.uniform(0, size.height));
        cv::circle(markers, at, rng.uniform(0, 3), cv::Scalar::all(label), cv::FILLED);
    }
    return markers;
}

// One label of its own on every spacing-th pixel of every spacing-th row.
cv::Mat grid(cv::Size size, int spacing) {
    cv::Mat markers = noMarkers(size);
    int label = 0;
    for (int y = 0; y < size.height; y += spacing) {
        for (int x = 0; x < size.width; x += spacing) markers.at<int>(y, x) = ++label;
    }
    return markers;
}

// What the flood gives in the narrowest width that holds the markers' labels,
// widened back to the library's form: boundaries -1.
cv::Mat narrowFlood(const cv::Mat& image, const cv::Mat& markers, int depth) {
    cv::Mat labels;
    // What the flood reads as no marker is 0 in every width.
    cv::max(markers, 0, labels);
    labels.convertTo(labels, depth);
    EXPECT_TRUE(floodWatershed(image, labels));
    const double boundary = depth == CV_8U ? boundaryLabel<std::uint8_t> : boundaryLabel<std::uint16_t>;
    const cv::Mat boundaries = labels == boundary;
    labels.convertTo(labels, CV_32S);
    labels.setTo(-1, boundaries);
    return labels;
}

// Rows of 32-bit markers as the flood in place takes them: 16-bit, or 32-bit
// for wide labels.
MarkerRows rowsOf(const cv::Mat& markers) {
    return [markers](int firstRow, cv::Mat& labels) {
        cv::Mat marked;
        cv::max(markers.rowRange(firstRow, firstRow + labels.rows), 0, marked);
        marked.convertTo(labels, labels.type());
    };
}

// What the flood in place leaves: the labels in the library's form
// (boundaries -1) and the pixels' grey, from the pixels alone or with the
// grey apart for wide labels.
struct InPlaceResult {
    cv::Mat labels;
    cv::Mat grey;
};

InPlaceResult floodedInPlace(const cv::Mat& image, const cv::Mat& markers, bool wide) {
    cv::Mat flooded = image.clone();
    InPlaceResult split{cv::Mat(image.size(), CV_32SC1), cv::Mat(image.size(), CV_8UC1)};
    cv::Mat grey;
    const bool done = wide ? floodInPlace(flooded, grey, rowsOf(markers)) : floodInPlace(flooded, rowsOf(markers));
    EXPECT_TRUE(done);
    for (int y = 0; y < flooded.rows; ++y) {
        const uchar* pixel = flooded.ptr(y);
        for (int x = 0; x < flooded.cols; ++x, pixel += 3) {
            const int label = wide ? pixel[0] | pixel[1] << 8 | pixel[2] << 16 : pixel[1] | pixel[2] << 8;
            const int boundary = wide ? static_cast<int>(widePixelBoundary) : boundaryLabel<std::uint16_t>;
            split.grey.at<uchar>(y, x) = wide ? grey.at<uchar>(y, x) : pixel[0];
            split.labels.at<int>(y, x) = label == boundary ? -1 : label;
        }
    }
    return split;
}

// The library's flood, ours in 32 bits on the same labels, ours in every
// narrower width that holds them, and ours in the image itself: the same
// labels, pixel for pixel, and in place the library's grey of each pixel.
void expectTheLibrarysLabels(const cv::Mat& image, const cv::Mat& markers, const std::string& name) {
    SCOPED_TRACE(name);
    cv::Mat expected = markers.clone();
    cv::watershed(image, expected);
    cv::Mat labels = markers.clone();
    ASSERT_TRUE(floodWatershed(image, labels));
    EXPECT_EQ(cv::countNonZero(labels != expected), 0);

    double most = 0.0;
    cv::minMaxLoc(markers, nullptr, &most);
    for (const int depth : {CV_8U, CV_16U}) {
        if (most > (depth == CV_8U ? mostMarkers<std::uint8_t> : mostMarkers<std::uint16_t>)) continue;
        EXPECT_EQ(cv::countNonZero(narrowFlood(image, markers, depth) != expected), 0) << "depth " << depth;
    }
    if (most > mostWideMarkers) return;
    const InPlaceResult inPlace = floodedInPlace(image, markers, most > mostMarkers<std::uint16_t>);
    EXPECT_EQ(cv::countNonZero(inPlace.labels != expected), 0) << "in place";
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::countNonZero(inPlace.grey != grey), 0) << "in place";
}

TEST(FloodWatershed, GivesTheLibrarysLabelsOnEveryKindOfPictureAndMarkers) {
    const cv::Size size(67, 45);
    const cv::Mat photo = test::photoLikeImage(size, 3);
    const cv::Mat drawn = test::sampleImage(size.width, size.height);
    const cv::Mat flat(size, CV_8UC3, cv::Scalar(40, 90, 200));

    cv::Mat touching = noMarkers(size);
    touching(cv::Rect(10, 10, 20, 15)).setTo(1);
    touching(cv::Rect(30, 10, 20, 15)).setTo(2);
    touching(cv::Rect(20, 25, 5, 5)).setTo(3);
    cv::Mat onTheBorder = noMarkers(size);
    onTheBorder.row(0).setTo(1);
    onTheBorder.col(size.width - 1).setTo(2);
    onTheBorder.at<int>(size.height - 1, 5) = 3;
    onTheBorder.at<int>(1, 1) = 4;  // just inside
    cv::Mat onlyTheBorder = noMarkers(size);
    onlyTheBorder.row(size.height - 1).setTo(5);
    cv::Mat one = noMarkers(size);
    one.at<int>(20, 30) = 7;
    cv::Mat everyPixel(size, CV_32SC1);
    cv::RNG(5).fill(everyPixel, cv::RNG::UNIFORM, 1, 4);
    // Earlier boundaries (-1) and odd values below 0 are no marker.
    cv::Mat stale = blobs(size, 6, 8);
    stale(cv::Rect(0, 20, size.width, 3)).setTo(-1);
    stale(cv::Rect(40, 0, 2, size.height)).setTo(-5);
    const cv::Mat largeLabels = blobs(size, 5, 9) * 100000;
    // Four markers around a pixel: its neighbours all become boundaries, and
    // nothing ever reaches it.
    cv::Mat walledIn = blobs(size, 3, 10);
    walledIn.at<int>(20, 20) = 4;
    walledIn.at<int>(20, 22) = 5;
    walledIn.at<int>(22, 20) = 6;
    walledIn.at<int>(22, 22) = 7;

    const struct {
        std::string name;
        cv::Mat markers;
    } markerCases[] = {
        {"touching", touching},
        {"on the border", onTheBorder},
        {"only on the border", onlyTheBorder},
        {"one marker", one},
        {"every pixel", everyPixel},
        {"no marker", noMarkers(size)},
        {"stale values", stale},
        {"labels far beyond 16 bits", largeLabels},
        {"a pixel walled in", walledIn},
        {"a few blobs", blobs(size, 12, 4)},
        {"300 labels", grid(size, 3)},
    };
    const struct {
        std::string name;
        cv::Mat image;
    } pictures[] = {
        {"noise", noise(size, 1)},
        {"noise at four levels", noise(size, 2, 4)},
        {"photo-like", photo},
        {"drawn", drawn},
        {"flat", flat},
    };
    for (const auto& picture : pictures) {
        for (const auto& markers : markerCases) {
            expectTheLibrarysLabels(picture.image, markers.markers, picture.name + ", " + markers.name);
        }
    }
}

TEST(FloodWatershed, GivesTheLibrarysLabelsAtTheSmallestSizesAndInViews) {
    for (const cv::Size size :
         {cv::Size(1, 1), cv::Size(2, 2), cv::Size(3, 3), cv::Size(1, 9), cv::Size(9, 1), cv::Size(3, 8),
          cv::Size(8, 3), cv::Size(3, 60), cv::Size(4, 60), cv::Size(5, 60), cv::Size(7, 60), cv::Size(9, 60)}) {
        cv::Mat markers(size, CV_32SC1);
        cv::RNG(size.area()).fill(markers, cv::RNG::UNIFORM, -1, 3);
        expectTheLibrarysLabels(noise(size, 3), markers,
                                std::to_string(size.width) + "x" + std::to_string(size.height));
    }
    // Rows that do not follow each other in memory, in both images.
    const cv::Mat wideImage = test::photoLikeImage(cv::Size(80, 50), 6);
    cv::Mat wideLabels = blobs(cv::Size(90, 50), 9, 6);
    const cv::Rect view(5, 0, 70, 50);
    cv::Mat expected = wideLabels(view).clone();
    cv::watershed(wideImage(view), expected);
    cv::Mat labels = wideLabels(view);
    ASSERT_TRUE(floodWatershed(wideImage(view), labels));
    EXPECT_EQ(cv::countNonZero(wideLabels(view) != expected), 0);
    EXPECT_EQ(cv::countNonZero(wideLabels.colRange(0, 5) != blobs(cv::Size(90, 50), 9, 6).colRange(0, 5)), 0);
}

TEST(FloodWatershed, GivesTheLibrarysLabelsAcrossTheRowsWhereMarkersAreDrawnInBands) {
    // Taller than a few bands of markers: markers on and beside the rows where
    // bands meet, long runs at one level in the flat picture, thousands of
    // markers in 16 bits, and levels emptied and filled again in noise.
    const cv::Size size(40, 300);
    cv::Mat onTheSeams = noMarkers(size);
    for (const int y : {63, 64, 65, 66, 129, 130, 131, 195, 196, 197}) onTheSeams.at<int>(y, 7 + y % 20) = y;
    const cv::Mat columns = [&] {
        cv::Mat m = noMarkers(size);
        m.col(10).setTo(1);
        m.col(30).setTo(2);
        return m;
    }();
    const struct {
        std::string name;
        cv::Mat markers;
    } markerCases[] = {{"on the seams", onTheSeams},
                       {"two columns", columns},
                       {"a few blobs", blobs(size, 8, 14)},
                       {"thousands", grid(size, 2)}};
    const struct {
        std::string name;
        cv::Mat image;
    } pictures[] = {{"noise", noise(size, 15)},
                    {"photo-like", test::photoLikeImage(size, 15)},
                    {"flat", cv::Mat(size, CV_8UC3, cv::Scalar(9, 9, 9))}};
    for (const auto& picture : pictures) {
        for (const auto& markers : markerCases) {
            expectTheLibrarysLabels(picture.image, markers.markers, picture.name + ", " + markers.name);
        }
    }
}

TEST(FloodWatershed, GivesTheLibrarysLabelsPastSixtyFiveThousandMarkers) {
    const cv::Size size(640, 420);
    const cv::Mat markers = grid(size, 2);  // 67200 labels: 32 bits only
    double most = 0.0;
    cv::minMaxLoc(markers, nullptr, &most);
    ASSERT_GT(most, mostMarkers<std::uint16_t>);
    expectTheLibrarysLabels(noise(size, 11), markers, "noise");
    expectTheLibrarysLabels(test::photoLikeImage(size, 11), markers, "photo-like");
}

TEST(FloodWatershed, GivesTheLibrarysLabelsOnRandomCases) {
    cv::RNG rng(20270104);
    for (int trial = 0; trial < 60; ++trial) {
        const cv::Size size(rng.uniform(3, 90), rng.uniform(3, 70));
        const int levels = rng.uniform(0, 3) == 0 ? rng.uniform(2, 6) : 256;
        const cv::Mat image =
            rng.uniform(0, 2) == 0 ? noise(size, rng.next(), levels) : test::photoLikeImage(size, rng.next());
        const int count = rng.uniform(1, 400);
        expectTheLibrarysLabels(image, blobs(size, count, rng.next()), "trial " + std::to_string(trial));
    }
}

TEST(FloodWatershed, CountsThePixelsItFloodsAndStopsOnceCancelled) {
    const cv::Size size(300, 200);
    const cv::Mat image = noise(size, 12);
    cv::Mat markers = noMarkers(size);
    markers.at<int>(100, 150) = 1;
    cv::Mat labels = markers.clone();
    WorkProgress progress;
    ASSERT_TRUE(floodWatershed(image, labels, &progress));
    // Every pixel inside the border but the marker.
    EXPECT_EQ(progress.total(), 298L * 198 - 1);
    EXPECT_EQ(progress.done(), progress.total());
    cv::Mat flooded = image.clone();
    WorkProgress inPlace;
    ASSERT_TRUE(floodInPlace(flooded, rowsOf(markers), &inPlace));
    EXPECT_EQ(inPlace.total(), progress.total());
    EXPECT_EQ(inPlace.done(), inPlace.total());

    // Cancelled while the markers' neighbours are found, before any count;
    // and while flooding, in an image too low to be asked before its flood.
    const struct {
        cv::Size size;
        bool flooding;
    } cases[] = {{cv::Size(300, 200), false}, {cv::Size(2000, 60), true}};
    for (const auto& c : cases) {
        cv::Mat cancelledLabels = noMarkers(c.size);
        cancelledLabels.at<int>(30, 150) = 1;
        const cv::Mat markersInPlace = cancelledLabels.clone();
        WorkProgress cancelled;
        cancelled.cancel();
        EXPECT_FALSE(floodWatershed(noise(c.size, 13), cancelledLabels, &cancelled)) << c.size;
        cv::Mat cancelledImage = noise(c.size, 13);
        WorkProgress cancelledInPlace;
        cancelledInPlace.cancel();
        EXPECT_FALSE(floodInPlace(cancelledImage, rowsOf(markersInPlace), &cancelledInPlace)) << c.size;
        if (c.flooding) {
            EXPECT_GT(cancelled.done(), 0) << c.size;
            EXPECT_LT(cancelled.done(), cancelled.total()) << c.size;
        } else {
            EXPECT_EQ(cancelled.total(), 0) << c.size;
        }
    }
}

// The grey image under the regions: the source in grey, in three channels.
cv::Mat greyBackdropOf(const cv::Mat& source) {
    cv::Mat grey;
    cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY);
    cv::Mat backdrop;
    cv::cvtColor(grey, backdrop, cv::COLOR_GRAY2BGR);
    return backdrop;
}

// What ENTER showed while the library flooded 32-bit labels: the strokes'
// outer contours filled into them in the contour finder's order.
cv::Mat librarysSegmentation(const cv::Mat& source, const cv::Mat& mask, cv::RNG& rng) {
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(mask, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
    cv::Mat labels = noMarkers(source.size());
    int count = 0;
    for (int i = contours.empty() ? -1 : 0; i >= 0; i = hierarchy[i][0]) {
        ++count;
        // Alone, as it is drawn the same among all the others, only far slower.
        const std::vector<std::vector<cv::Point>> contour{contours[static_cast<std::size_t>(i)]};
        cv::drawContours(labels, contour, 0, cv::Scalar::all(count), cv::FILLED, cv::LINE_8, cv::noArray(), 0);
    }
    const cv::Mat table = randomColourTable(rng, count);
    cv::watershed(source, labels);
    cv::Mat result;
    paintRegions(labels, table, greyBackdropOf(source), result);
    return result;
}

TEST(FloodFromMarkers, PaintsWhatTheLibrarysFloodGaveInEveryLabelWidthBesideOrInTheSource) {
    const cv::Size size(600, 480);
    const cv::Mat source = test::photoLikeImage(size, 21);
    // Dots two pixels apart touch no other: one marker each.
    const struct {
        std::string name;
        int spacing;
    } cases[] = {{"a dozen markers", 150}, {"hundreds", 24}, {"past 65533", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
        for (int y = 1; y < size.height; y += c.spacing) {
            for (int x = 1; x < size.width; x += c.spacing) mask.at<uchar>(y, x) = 255;
        }
        cv::RNG libraryColours(0xFFFFFFFFFFFFFFFFull);
        const cv::Mat expected = librarysSegmentation(source, mask, libraryColours);

        cv::RNG colours(0xFFFFFFFFFFFFFFFFull);
        cv::Mat result;
        ASSERT_TRUE(floodFromMarkers(source, markerOutlines(mask), colours, result));
        EXPECT_EQ(cv::norm(result, expected, cv::NORM_INF), 0.0);
        EXPECT_EQ(colours.state, libraryColours.state);
        // As the command paints it: flooded in the source itself.
        cv::Mat painted = source.clone();
        cv::RNG again(0xFFFFFFFFFFFFFFFFull);
        ASSERT_TRUE(floodFromMarkers(painted, markerOutlines(mask), again, painted));
        EXPECT_EQ(cv::norm(painted, expected, cv::NORM_INF), 0.0);
    }
    const cv::Mat untouched = source.clone();
    cv::Mat result = untouched;
    cv::RNG unused(5);
    EXPECT_FALSE(floodFromMarkers(source, markerOutlines(cv::Mat::zeros(size, CV_8UC1)), unused, result));
    EXPECT_EQ(unused.state, 5u);
    EXPECT_EQ(cv::norm(result, source, cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace wb
