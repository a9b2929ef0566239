#include "tests/support/decoder_noise.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>

namespace wb::test {

namespace {

// PNG's CRC-32 (the one zlib computes), bit by bit: the chunk is short.
std::uint32_t crc32(const std::vector<uchar>& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const uchar byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBigEndian(std::vector<uchar>& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uchar>(value >> shift));
}

}  // namespace

std::vector<uchar> pngWithBrokenProfile(const cv::Mat& image) {
    std::vector<uchar> png;
    if (!cv::imencode(".png", image, png)) throw std::runtime_error("cannot encode a PNG");
    // Type, keyword "icc", its terminator, compression method 0, and a
    // profile too short to be one.
    const std::vector<uchar> typeAndData = {'i', 'C', 'C', 'P', 'i', 'c', 'c', 0, 0, 0x78, 0x9c};
    std::vector<uchar> chunk;
    appendBigEndian(chunk, static_cast<std::uint32_t>(typeAndData.size() - 4));
    chunk.insert(chunk.end(), typeAndData.begin(), typeAndData.end());
    appendBigEndian(chunk, crc32(typeAndData));
    // After the signature (8 bytes) and the header chunk (25), before the pixels.
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

std::vector<uchar> cutOffJpeg(const cv::Mat& image) {
    std::vector<uchar> jpeg;
    if (!cv::imencode(".jpg", image, jpeg)) throw std::runtime_error("cannot encode a JPEG");
    jpeg.resize(jpeg.size() * 3 / 4);
    return jpeg;
}

CapturedStandardError::CapturedStandardError() {
    std::string pattern = (std::filesystem::temp_directory_path() / "workbench-stderr-XXXXXX").string();
    const int capture = mkstemp(pattern.data());
    if (capture < 0) throw std::runtime_error("cannot create a file for standard error");
    file_ = pattern;
    std::fflush(stderr);
    real_ = dup(STDERR_FILENO);
    dup2(capture, STDERR_FILENO);
    close(capture);
}

CapturedStandardError::~CapturedStandardError() {
    finish();
    std::filesystem::remove(file_);
}

std::string CapturedStandardError::finish() {
    if (!finished_) {
        std::fflush(stderr);
        dup2(real_, STDERR_FILENO);
        close(real_);
        finished_ = true;
    }
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace wb::test
