// pyramid-segment IN OUT LEVEL T1 T2: runs the pyramid segmentation on one
// image file and writes the result; prints the number of components and the
// time the segmentation took.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/image_files.h"
#include "segmentation/pyramid_segmentation.h"

namespace {

// The number must fill the whole text: "3x", " 3", "+3" and an empty text give no value, and
// neither does a number too large for int.
std::optional<int> parseInt(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Same rule as parseInt. The decimal sign is a point whatever the locale, so "30,5" is refused
// because the parsing stops at the comma.
std::optional<double> parseDouble(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// Exit status 2 stands for wrong arguments, 1 for a failed read, segmentation or write, 0 for
// success.
int main(int argc, char** argv) {
    wb::Console out = wb::Console::standard();
    wb::Console errors(std::cin, std::cerr, "");
    // Six counts the program name and five arguments. With another count argv is not indexed and
    // the values stay empty, so the one test below catches a wrong count and a malformed number
    // alike.
    const std::optional<int> level = argc == 6 ? parseInt(argv[3]) : std::nullopt;
    const std::optional<double> threshold1 = argc == 6 ? parseDouble(argv[4]) : std::nullopt;
    const std::optional<double> threshold2 = argc == 6 ? parseDouble(argv[5]) : std::nullopt;
    if (!level || !threshold1 || !threshold2) {
        errors.print("usage: pyramid-segment IN OUT LEVEL T1 T2\n");
        return 2;
    }

    const wb::ImageFiles files;
    const cv::Mat image = files.load(argv[1], wb::ColourMode::colour);
    if (image.empty()) {
        errors.print(std::string("pyramid-segment: cannot read ") + argv[1] + "\n");
        return 1;
    }
    // The clock encloses the segmentation alone; loading and saving stay out of the reported time.
    const auto started = std::chrono::steady_clock::now();
    const std::optional<wb::PyramidSegmentation> result = wb::segmentPyramid(image, *level, *threshold1, *threshold2);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    // By the rule in the message, an 800 x 600 image takes level 3 (100 x 75) but not level 4,
    // since 600 / 16 is not whole.
    if (!result) {
        errors.print("pyramid-segment: level must be at least 1 and divide width and height by 2^level\n");
        return 1;
    }
    if (!files.save(argv[2], result->image)) {
        errors.print(std::string("pyramid-segment: cannot write ") + argv[2] + "\n");
        return 1;
    }
    char line[96];
    std::snprintf(line, sizeof line, "components=%d time=%.3f ms\n", result->components, took.count());
    out.print(line);
    return 0;
}
