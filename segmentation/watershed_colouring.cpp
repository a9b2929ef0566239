#include "segmentation/watershed_colouring.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include <opencv2/imgproc/imgproc_c.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "segmentation/watershed_flood.h"

namespace wb {

cv::Mat maskWithMargin(cv::Size imageSize) {
    return cv::Mat::zeros(imageSize.height + 2, imageSize.width + 2, CV_8UC1);
}

// The library's C++ contour finder copies every mask into one with a margin
// before it finds the contours in place, the same way as this.
MarkerOutlines markerOutlinesWithin(cv::Mat& maskWithMargin) {
    CV_Assert(maskWithMargin.type() == CV_8UC1 && maskWithMargin.rows >= 2 && maskWithMargin.cols >= 2);
    const std::unique_ptr<CvMemStorage, void (*)(CvMemStorage*)> storage(
        cvCreateMemStorage(0), [](CvMemStorage* s) { cvReleaseMemStorage(&s); });
    CvMat mask = cvMat(maskWithMargin);
    CvSeq* first = nullptr;
    // Found in the margin's coordinates, told in the image's.
    cvFindContours(&mask, storage.get(), &first, sizeof(CvContour), CV_RETR_CCOMP, CV_CHAIN_APPROX_SIMPLE,
                   cvPoint(-1, -1));
    MarkerOutlines outlines;
    // The outer contours form the list that starts at the first one and goes
    // on through each one's next sibling; the holes hang below them.
    for (const CvSeq* contour = first; contour != nullptr; contour = contour->h_next) {
        std::vector<cv::Point>& outline = outlines.emplace_back(static_cast<std::size_t>(contour->total));
        cvCvtSeqToArray(contour, outline.data());
    }
    return outlines;
}

cv::Mat maskWithMargin(const cv::Mat& markerMask) {
    cv::Mat mask = maskWithMargin(markerMask.size());
    markerMask.copyTo(mask(cv::Rect(1, 1, markerMask.cols, markerMask.rows)));
    return mask;
}

MarkerOutlines markerOutlines(const cv::Mat& markerMask) {
    cv::Mat mask = maskWithMargin(markerMask);
    return markerOutlinesWithin(mask);
}

int drawMarkers(const MarkerOutlines& outlines, cv::Size size, cv::Mat& markerLabels) {
    const int labelCount = static_cast<int>(outlines.size());
    const int type = labelCount <= mostMarkers<std::uint8_t>    ? CV_8UC1
                     : labelCount <= mostMarkers<std::uint16_t> ? CV_16UC1
                                                                : CV_32SC1;
    markerLabels.create(size, type);
    markerLabels.setTo(0);
    std::vector<cv::Mat> outline(1);
    for (int k = 0; k < labelCount; ++k) {
        // That outline alone, filled: the holes of a ring belong to it. Handed
        // over on its own, since the library's drawing looks at every contour
        // it is given.
        outline[0] = cv::Mat(outlines[static_cast<std::size_t>(k)]);
        cv::drawContours(markerLabels, outline, 0, cv::Scalar::all(k + 1), cv::FILLED, cv::LINE_8, cv::noArray(), 0);
    }
    return labelCount;
}

MarkerRows markerRows(const MarkerOutlines& outlines) {
    CV_Assert(outlines.size() <= static_cast<std::size_t>(mostWideMarkers));
    std::vector<cv::Range> spans;
    spans.reserve(outlines.size());
    for (const auto& outline : outlines) {
        const cv::Rect box = cv::boundingRect(outline);
        spans.emplace_back(box.y, box.y + box.height);
    }
    return [&outlines, spans = std::move(spans)](int firstRow, cv::Mat& labels) {
        const int endRow = firstRow + labels.rows;
        std::vector<cv::Mat> outline(1);
        for (std::size_t k = 0; k < outlines.size(); ++k) {
            if (spans[k].end <= firstRow || spans[k].start >= endRow) continue;
            // Shifted into the band: the library fills a shape row by row from
            // its top whether the rows are drawn or clipped, so each row comes
            // out as in the whole image.
            outline[0] = cv::Mat(outlines[k]);
            cv::drawContours(labels, outline, 0, cv::Scalar::all(static_cast<double>(k + 1)), cv::FILLED, cv::LINE_8,
                             cv::noArray(), 0, cv::Point(0, -firstRow));
        }
    };
}

int labelMarkers(const cv::Mat& markerMask, cv::Mat& markerLabels) {
    return drawMarkers(markerOutlines(markerMask), markerMask.size(), markerLabels);
}

cv::Mat randomColourTable(cv::RNG& rng, int labelCount) {
    cv::Mat table(1, labelCount, CV_8UC3);
    auto* colour = table.ptr<uchar>(0);
    for (int i = 0; i < labelCount * 3; ++i) colour[i] = static_cast<uchar>(rng.next() % 180u + 75u);
    return table;
}

namespace {

template <class Label>
void colourRows(const cv::Mat& labels, const cv::Range& rows, const cv::Mat& colourTable, Label boundary,
                cv::Mat& result) {
    const auto labelCount = static_cast<unsigned>(colourTable.cols);
    const auto* table = colourTable.ptr<cv::Vec3b>(0);
    const cv::Vec3b white(255, 255, 255);
    const cv::Vec3b black(0, 0, 0);
    for (int y = rows.start; y < rows.end; ++y) {
        const Label* label = labels.ptr<Label>(y);
        auto* pixel = result.ptr<cv::Vec3b>(y);
        for (int x = 0; x < labels.cols; ++x) {
            // Labels 1..n come to 0..n-1; 0 and below to far past n.
            const auto entry = static_cast<unsigned>(static_cast<int>(label[x]) - 1);
            if (label[x] == boundary) {
                pixel[x] = white;
            } else {
                pixel[x] = entry < labelCount ? table[entry] : black;
            }
        }
    }
}

}  // namespace

namespace {

// Labels of either width in the pixels, their grey beside them or in grey.
template <bool wide>
void paintFromPixels(const cv::Mat& colourTable, const cv::Mat& greyPlane, cv::Mat& image) {
    CV_Assert(colourTable.type() == CV_8UC3 && colourTable.rows == 1 && image.type() == CV_8UC3);
    CV_Assert(!wide || (greyPlane.type() == CV_8UC1 && greyPlane.size() == image.size()));
    using Label = std::conditional_t<wide, std::int32_t, std::uint16_t>;
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
        // The grey of the narrow labels, which share their pixels with it.
        cv::Mat grey(1, wide ? 0 : image.cols, CV_8UC1);
        cv::Mat labels(1, image.cols, wide ? CV_32SC1 : CV_16UC1);
        cv::Mat backdrop;
        cv::Mat colours(1, image.cols, CV_8UC3);
        for (int y = rows.start; y < rows.end; ++y) {
            const uchar* pixel = image.ptr(y);
            auto* label = labels.ptr<Label>();
            if constexpr (wide) {
                for (int x = 0; x < image.cols; ++x, pixel += 3) label[x] = pixel[0] | pixel[1] << 8 | pixel[2] << 16;
            } else {
                auto* g = grey.ptr();
                for (int x = 0; x < image.cols; ++x, pixel += 3) {
                    g[x] = pixel[0];
                    label[x] = static_cast<std::uint16_t>(pixel[1] | pixel[2] << 8);
                }
            }
            cv::cvtColor(wide ? greyPlane.row(y) : grey, backdrop, cv::COLOR_GRAY2BGR);
            colourRows(labels, cv::Range(0, 1), colourTable,
                       static_cast<Label>(wide ? widePixelBoundary : boundaryLabel<std::uint16_t>), colours);
            cv::Mat row = image.row(y);
            cv::addWeighted(colours, 0.8, backdrop, 0.2, 0.0, row);
        }
    });
}

}  // namespace

void paintRegionsInPlace(const cv::Mat& colourTable, cv::Mat& image) {
    paintFromPixels<false>(colourTable, cv::Mat(), image);
}

void paintRegionsInPlace(const cv::Mat& colourTable, const cv::Mat& grey, cv::Mat& image) {
    paintFromPixels<true>(colourTable, grey, image);
}

void paintRegions(const cv::Mat& labels, const cv::Mat& colourTable, const cv::Mat& greyBackdrop, cv::Mat& result) {
    CV_Assert((labels.type() == CV_32SC1 || labels.type() == CV_16UC1 || labels.type() == CV_8UC1) &&
              colourTable.type() == CV_8UC3 && colourTable.rows == 1);
    const bool ownGrey = greyBackdrop.empty();
    CV_Assert(ownGrey ? result.type() == CV_8UC3 && result.size() == labels.size()
                      : greyBackdrop.type() == CV_8UC3 && greyBackdrop.size() == labels.size());
    result.create(labels.size(), CV_8UC3);
    cv::parallel_for_(cv::Range(0, labels.rows), [&](const cv::Range& rows) {
        cv::Mat band = result.rowRange(rows.start, rows.end);
        cv::Mat backdrop;
        if (ownGrey) {
            cv::Mat grey;
            cv::cvtColor(band, grey, cv::COLOR_BGR2GRAY);
            cv::cvtColor(grey, backdrop, cv::COLOR_GRAY2BGR);
        } else {
            backdrop = greyBackdrop.rowRange(rows.start, rows.end);
        }
        switch (labels.depth()) {
        case CV_8U: colourRows(labels, rows, colourTable, boundaryLabel<std::uint8_t>, result); break;
        case CV_16U: colourRows(labels, rows, colourTable, boundaryLabel<std::uint16_t>, result); break;
        default: colourRows(labels, rows, colourTable, std::int32_t{-1}, result);
        }
        // Each pixel's blend is its own, so each band blends the rows it has coloured.
        cv::addWeighted(band, 0.8, backdrop, 0.2, 0.0, band);
    });
}

}  // namespace wb
