#include "segmentation/watershed_colouring.h"

#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace wb {

int labelMarkers(const cv::Mat& markerMask, cv::Mat& markerLabels) {
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(markerMask, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
    markerLabels.create(markerMask.size(), CV_32SC1);
    markerLabels.setTo(0);
    int labelCount = 0;
    // The outer contours form the list that starts at the first one and goes
    // on through each one's next sibling; the holes hang below them.
    for (int i = contours.empty() ? -1 : 0; i >= 0; i = hierarchy[i][0]) {
        ++labelCount;
        // That contour alone, filled: the holes of a ring belong to it.
        cv::drawContours(markerLabels, contours, i, cv::Scalar::all(labelCount), cv::FILLED, cv::LINE_8, cv::noArray(),
                         0);
    }
    return labelCount;
}

cv::Mat randomColourTable(cv::RNG& rng, int labelCount) {
    cv::Mat table(1, labelCount, CV_8UC3);
    auto* colour = table.ptr<uchar>(0);
    for (int i = 0; i < labelCount * 3; ++i) colour[i] = static_cast<uchar>(rng.next() % 180u + 75u);
    return table;
}

void paintRegions(const cv::Mat& labels, const cv::Mat& colourTable, const cv::Mat& greyBackdrop, cv::Mat& result) {
    CV_Assert(labels.type() == CV_32SC1 && colourTable.type() == CV_8UC3 && colourTable.rows == 1);
    const bool ownGrey = greyBackdrop.empty();
    CV_Assert(ownGrey ? result.type() == CV_8UC3 && result.size() == labels.size()
                      : greyBackdrop.type() == CV_8UC3 && greyBackdrop.size() == labels.size());
    result.create(labels.size(), CV_8UC3);
    const int labelCount = colourTable.cols;
    const auto* table = colourTable.ptr<cv::Vec3b>(0);
    const cv::Vec3b white(255, 255, 255);
    const cv::Vec3b black(0, 0, 0);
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
        for (int y = rows.start; y < rows.end; ++y) {
            const int* label = labels.ptr<int>(y);
            auto* pixel = result.ptr<cv::Vec3b>(y);
            for (int x = 0; x < labels.cols; ++x) {
                const int idx = label[x];
                if (idx == -1) {
                    pixel[x] = white;
                } else if (idx <= 0 || idx > labelCount) {
                    pixel[x] = black;
                } else {
                    pixel[x] = table[idx - 1];
                }
            }
        }
        // Each pixel's blend is its own, so each band blends the rows it has coloured.
        cv::addWeighted(band, 0.8, backdrop, 0.2, 0.0, band);
    });
}

}  // namespace wb
