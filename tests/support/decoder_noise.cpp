/*
 * Makes PNG and JPEG bytes with a chosen fault, and catches what is written to standard error
 * meanwhile. Most builders encode a sound image with OpenCV, then insert, overwrite or cut bytes
 * at a place found by marker or by offset; pngClaiming assembles its chunks by hand. Rewritten PNG
 * chunks get a fresh length and CRC, so the intended fault is the one a decoder meets. The capture
 * swaps file descriptor 2 for a temporary file until finish() or the destructor swaps it back.
 */
#include "tests/support/decoder_noise.h"

#include <unistd.h>

#include <algorithm>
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
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// High byte first, as PNG stores its numbers: 258 becomes 0, 0, 1, 2.
void appendBigEndian(std::vector<uchar>& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uchar>(value >> shift));
}

}  // namespace

// The type must have four characters. The length field counts the data alone, whereas the checksum
// covers type and data, hence the joined buffer.
std::vector<uchar> pngWithChunk(const cv::Mat& image, const std::string& type, const std::vector<uchar>& data,
                                bool wrongChecksum) {
    std::vector<uchar> png;
    if (!cv::imencode(".png", image, png)) throw std::runtime_error("cannot encode a PNG");
    std::vector<uchar> typeAndData(type.begin(), type.end());
    typeAndData.insert(typeAndData.end(), data.begin(), data.end());
    std::vector<uchar> chunk;
    appendBigEndian(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), typeAndData.begin(), typeAndData.end());
    // Flipping the low eight bits gives a value that cannot equal the right checksum.
    appendBigEndian(chunk, crc32(typeAndData) ^ (wrongChecksum ? 0xFFu : 0u));
    // After the signature (8 bytes) and the header chunk (25), before the pixels.
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

// The chunk's checksum is right, so the complaint is about the profile and not about the chunk.
std::vector<uchar> pngWithBrokenProfile(const cv::Mat& image) {
    // Keyword "icc", its terminator, compression method 0, and a profile too
    // short to be one.
    return pngWithChunk(image, "iCCP", {'i', 'c', 'c', 0, 0, 0x78, 0x9c});
}

namespace {

std::vector<uchar> encodedJpeg(const cv::Mat& image) {
    std::vector<uchar> jpeg;
    if (!cv::imencode(".jpg", image, jpeg)) throw std::runtime_error("cannot encode a JPEG");
    return jpeg;
}

}  // namespace

std::vector<uchar> cutOffJpeg(const cv::Mat& image) {
    std::vector<uchar> jpeg = encodedJpeg(image);
    // Multiplied before dividing, so little is lost to rounding: 1001 bytes leave 750. The end
    // marker goes with the tail.
    jpeg.resize(jpeg.size() * 3 / 4);
    return jpeg;
}

std::vector<uchar> jpegWithBytesBetweenSegments(const cv::Mat& image) {
    std::vector<uchar> jpeg = encodedJpeg(image);
    const uchar tables[] = {0xFF, 0xDB};
    const auto found = std::search(jpeg.begin(), jpeg.end(), std::begin(tables), std::end(tables));
    if (found == jpeg.end()) throw std::runtime_error("a JPEG without quantisation tables");
    // Right before a marker is after the end of the previous segment, so no segment's length is
    // disturbed. None of the three bytes is 0xFF, which would begin a marker.
    jpeg.insert(found, {1, 2, 3});
    return jpeg;
}

std::vector<uchar> jpegOfUnknownRevision(const cv::Mat& image) {
    std::vector<uchar> jpeg = encodedJpeg(image);
    // The start marker, the APP0 marker and its length, "JFIF" and its
    // terminator: then the major version.
    const std::size_t major = 2 + 4 + 5;
    // The major version is at offset 11: start marker 0-1, APP0 marker 2-3, length 4-5, "JFIF" and
    // its zero 6-10. The size is tested first, so the reads here and the write below stay inside
    // the buffer.
    if (jpeg.size() <= major || jpeg[6] != 'J' || jpeg[7] != 'F') throw std::runtime_error("a JPEG without JFIF");
    jpeg[major] = 2;
    return jpeg;
}

std::vector<uchar> jpegWithEndInItsData(const cv::Mat& image) {
    std::vector<uchar> jpeg = encodedJpeg(image);
    // Overwrites two bytes in the middle of the file, 500 and 501 of 1000, so the size stays the
    // same. The image must be large enough for its headers to end before the middle.
    jpeg[jpeg.size() / 2] = 0xFF;
    jpeg[jpeg.size() / 2 + 1] = 0xD9;
    return jpeg;
}

namespace {

// Where the first pixel chunk's type begins.
std::size_t pixelChunk(const std::vector<uchar>& png) {
    const uchar type[] = {'I', 'D', 'A', 'T'};
    const auto found = std::search(png.begin(), png.end(), std::begin(type), std::end(type));
    if (found == png.end()) throw std::runtime_error("a PNG without pixels");
    // The offset is that of the type: the chunk's length lies four bytes before it, its data four
    // bytes after.
    return static_cast<std::size_t>(found - png.begin());
}

// Four bytes must be readable from at. Each shifted byte is widened to unsigned first; as an int,
// a top byte of 0x80 or more would not fit after a shift by 24.
std::uint32_t bigEndian(const std::vector<uchar>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

std::vector<uchar> encodedPng(const cv::Mat& image) {
    std::vector<uchar> png;
    if (!cv::imencode(".png", image, png)) throw std::runtime_error("cannot encode a PNG");
    return png;
}

}  // namespace

std::vector<uchar> pngWithBadChecksum(const cv::Mat& image) {
    std::vector<uchar> png = encodedPng(image);
    const std::size_t type = pixelChunk(png);
    // Type, data, then checksum: with the type at 37 and 100 bytes of data, the checksum begins at
    // 141.
    const std::size_t checksum = type + 4 + bigEndian(png, type - 4);
    png[checksum] ^= 0xFF;
    return png;
}

std::vector<uchar> pngWithExtraCompressedData(const cv::Mat& image) {
    std::vector<uchar> png = encodedPng(image);
    // The last pixel chunk, where the compressed data end.
    const uchar pixels[] = {'I', 'D', 'A', 'T'};
    const std::size_t type = static_cast<std::size_t>(
        std::find_end(png.begin(), png.end(), std::begin(pixels), std::end(pixels)) - png.begin());
    const std::uint32_t length = bigEndian(png, type - 4);
    std::vector<uchar> typeAndData(png.begin() + static_cast<std::ptrdiff_t>(type),
                                   png.begin() + static_cast<std::ptrdiff_t>(type + 4 + length));
    typeAndData.insert(typeAndData.end(), {'j', 'u', 'n', 'k'});
    std::vector<uchar> chunk;
    // Length and checksum are made anew to include the four added bytes, so the chunk itself is
    // sound and only the compressed stream has a surplus.
    appendBigEndian(chunk, length + 4);
    chunk.insert(chunk.end(), typeAndData.begin(), typeAndData.end());
    appendBigEndian(chunk, crc32(typeAndData));
    // Removes the whole old chunk: length, type, data and checksum, 12 bytes more than the data.
    // 100 bytes of data mean 112 bytes out and 116 in.
    png.erase(png.begin() + static_cast<std::ptrdiff_t>(type - 4),
              png.begin() + static_cast<std::ptrdiff_t>(type + 8 + length));
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(type - 4), chunk.begin(), chunk.end());
    return png;
}

// Built without the encoder, so that a huge size can be claimed without allocating an image of it.
std::vector<uchar> pngClaiming(std::uint32_t width, std::uint32_t height) {
    std::vector<uchar> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto addChunk = [&](std::vector<uchar> typeAndData) {
        // The four bytes of the type do not count: the header's 17 bytes here give a length of 13.
        appendBigEndian(png, static_cast<std::uint32_t>(typeAndData.size() - 4));
        png.insert(png.end(), typeAndData.begin(), typeAndData.end());
        appendBigEndian(png, crc32(typeAndData));
    };
    std::vector<uchar> header = {'I', 'H', 'D', 'R'};
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, colour
    addChunk(header);
    addChunk({'I', 'D', 'A', 'T', 0x78, 0x9C, 0x63, 0x60, 0, 0, 0, 2, 0, 1});
    addChunk({'I', 'E', 'N', 'D'});
    return png;
}

std::vector<uchar> pngWithShortChunk(const cv::Mat& image) {
    std::vector<uchar> png = encodedPng(image);
    // Keeps half of the first pixel chunk's data while its length field still names all of it.
    // With the type at 37 and a length of 100, 91 bytes remain; the checksum and all later chunks
    // are gone.
    png.resize(pixelChunk(png) + 4 + bigEndian(png, pixelChunk(png) - 4) / 2);
    return png;
}

CapturedStandardError::CapturedStandardError() {
    std::string pattern = (std::filesystem::temp_directory_path() / "workbench-stderr-XXXXXX").string();
    const int capture = mkstemp(pattern.data());
    if (capture < 0) throw std::runtime_error("cannot create a file for standard error");
    // mkstemp has replaced the X's in place, so pattern now holds the real name.
    file_ = pattern;
    // Text buffered before the capture must reach the real standard error, not the file.
    std::fflush(stderr);
    real_ = dup(STDERR_FILENO);
    dup2(capture, STDERR_FILENO);
    // Descriptor 2 keeps the file open; this second handle is no longer needed.
    close(capture);
}

CapturedStandardError::~CapturedStandardError() {
    // Puts standard error back if finish() was not called before; otherwise it only reads the file
    // once more.
    finish();
    std::filesystem::remove(file_);
}

std::string CapturedStandardError::finish() {
    // The flag lets finish() be called again: real_ is closed after the first time and its number
    // may by then belong to another file. Later calls return the file's content again.
    if (!finished_) {
        // Still pointed at the file, so buffered text counts as captured.
        std::fflush(stderr);
        dup2(real_, STDERR_FILENO);
        close(real_);
        finished_ = true;
    }
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace wb::test
