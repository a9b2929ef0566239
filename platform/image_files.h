#pragma once

#include <filesystem>
#include <string>

#include <opencv2/core.hpp>

namespace wb {

enum class ColourMode { colour, grey };

// Image files addressed by name, relative to one folder (the current one for
// the real program, a temporary one in tests) or absolute.
class ImageFiles {
public:
    explicit ImageFiles(std::filesystem::path folder = ".");

    // 8-bit, 3 channels (BGR) or 1 channel; empty when the file cannot be read
    // as an image.
    cv::Mat load(const std::string& name, ColourMode mode) const;
    bool isReadableImage(const std::string& name) const { return !load(name, ColourMode::colour).empty(); }

    // Encodes by the name's extension (depths other than 8 bits converted with
    // saturation) into a temporary file beside the target, then renames it
    // over the target: a failed save leaves the old file as it was.
    bool save(const std::string& name, const cv::Mat& image) const;

    // True when the file was there and is gone.
    bool remove(const std::string& name) const;

    std::filesystem::path resolve(const std::string& name) const;

private:
    std::filesystem::path folder_;
};

}  // namespace wb
