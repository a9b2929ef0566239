#pragma once

#include <cstddef>
#include <string_view>

#include <opencv2/core.hpp>

namespace wb {

// Where a PNG's bytes go as they are encoded, in order. take answers 0 when
// it took them all, or an errno that ends the write; it must not throw, as
// it is called from within libpng.
struct PngSink {
    int (*take)(void* context, const unsigned char* bytes, std::size_t size) noexcept;
    void* context;
};

// What writePng gives back when libpng itself gave up on the image (a size
// beyond its limits, no memory); distinct from every errno the sink gives.
constexpr int pngEncoderFailed = -1;

// 8-bit pixels of 1, 3 or 4 channels (BGR, BGRA) encoded row by row into the
// sink, byte for byte as OpenCV's PNG encoder makes them by default (Sub
// filter, zlib's fastest level, run-length strategy, 8-bit grey, RGB or
// RGBA), so that a file does not depend on which of the two wrote it. A text
// goes into a tEXt chunk under the key, just before the image data; none
// when it is empty. Only libpng's and zlib's buffers are held meanwhile,
// never the whole encoded file. Answers 0, the sink's errno, or
// pngEncoderFailed.
int writePng(const cv::Mat& pixels, std::string_view key, std::string_view text, PngSink sink);

}  // namespace wb
