#include "platform/image_files.h"

#include <unistd.h>

#include <fstream>
#include <system_error>
#include <vector>

#include <opencv2/imgcodecs.hpp>

namespace wb {

namespace fs = std::filesystem;

ImageFiles::ImageFiles(fs::path folder) : folder_(std::move(folder)) {}

fs::path ImageFiles::resolve(const std::string& name) const {
    const fs::path path(name);
    return path.is_absolute() ? path : folder_ / path;
}

cv::Mat ImageFiles::load(const std::string& name, ColourMode mode) const {
    std::error_code error;
    const fs::path path = resolve(name);
    if (name.empty() || !fs::is_regular_file(path, error)) return {};
    try {
        return cv::imread(path.string(), mode == ColourMode::colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception&) {
        // A decoder that gives up (a header claiming more pixels than OpenCV
        // allows, a broken stream) means the same as a missing file.
        return {};
    }
}

bool ImageFiles::save(const std::string& name, const cv::Mat& image) const {
    if (image.empty()) return false;
    const fs::path target = resolve(name);
    std::vector<uchar> encoded;
    try {
        if (!cv::imencode(target.extension().string(), image, encoded)) return false;
    } catch (const cv::Exception&) {
        return false;
    }
    fs::path temporary = target;
    temporary += ".part" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(encoded.data()), static_cast<std::streamsize>(encoded.size()));
        out.close();
        std::error_code ignored;
        if (!out) {
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

bool ImageFiles::remove(const std::string& name) const {
    std::error_code error;
    return fs::remove(resolve(name), error) && !error;
}

}  // namespace wb
