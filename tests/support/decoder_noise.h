#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace wb::test {

// Files that decode, but make the system's decoders print a warning on the
// process's standard error, as downloaded photos often do.

// A PNG of the image with a chunk of that type and data before its pixels,
// its checksum wrong when asked.
std::vector<uchar> pngWithChunk(const cv::Mat& image, const std::string& type, const std::vector<uchar>& data,
                                bool wrongChecksum = false);
// A PNG of the image with an ICC profile chunk that libpng rejects.
std::vector<uchar> pngWithBrokenProfile(const cv::Mat& image);
// A PNG of the image with bytes after the compressed pixels, in their chunk.
std::vector<uchar> pngWithExtraCompressedData(const cv::Mat& image);
// A JPEG of the image without its last quarter: libjpeg's "premature end".
std::vector<uchar> cutOffJpeg(const cv::Mat& image);
// A JPEG of the image with three bytes of nothing between two segments.
std::vector<uchar> jpegWithBytesBetweenSegments(const cv::Mat& image);
// A JPEG of the image whose JFIF segment names a version 2.
std::vector<uchar> jpegOfUnknownRevision(const cv::Mat& image);
// A JPEG of the image with an end marker halfway through its pixel data.
std::vector<uchar> jpegWithEndInItsData(const cv::Mat& image);

// Files that do not decode, or not whole, and on which libpng says why.
// A PNG of the image whose pixel chunk's checksum is wrong.
std::vector<uchar> pngWithBadChecksum(const cv::Mat& image);
// A PNG of the image cut off inside its pixel chunk: a chunk shorter than its
// length says.
std::vector<uchar> pngWithShortChunk(const cv::Mat& image);

// A PNG whose header claims that size, with a few bytes of pixels.
std::vector<uchar> pngClaiming(std::uint32_t width, std::uint32_t height);

// Everything written to file descriptor 2 while it lives, by any thread and
// any library; what was written is kept in a file of its own.
class CapturedStandardError {
public:
    CapturedStandardError();
    ~CapturedStandardError();
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    // Ends the capture (the real standard error is back) and hands what it got.
    std::string finish();

private:
    int real_ = -1;
    std::string file_;
    bool finished_ = false;
};

}  // namespace wb::test
