#include "platform/png_writer.h"

#include <csetjmp>
#include <string>

#include <png.h>
#include <zlib.h>

namespace wb {

namespace {

struct Output {
    PngSink sink;
    int error;
};

// libpng leaves its frames by longjmp from here on an error: its own
// message is no concern of the user's, who hears "cannot write".
[[noreturn]] void stopEncoding(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

void takeBytes(png_structp png, png_bytep bytes, png_size_t size) {
    auto* output = static_cast<Output*>(png_get_io_ptr(png));
    output->error = output->sink.take(output->sink.context, bytes, size);
    if (output->error != 0) png_error(png, "the bytes could not be written");
}

// Nothing is held back between the sink and libpng.
void flushNothing(png_structp) {}

// libpng may leave this frame by longjmp: it holds nothing with a
// destructor, and reads no variable that changed after setjmp once it is back.
bool encodeRows(png_structp png, png_infop info, const cv::Mat& pixels, const std::string& textChunk) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    // OpenCV's default settings, tuned there for speed.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_RLE);
    const int channels = pixels.channels();
    png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.cols), static_cast<png_uint_32>(pixels.rows), 8,
                 channels == 1   ? PNG_COLOR_TYPE_GRAY
                 : channels == 3 ? PNG_COLOR_TYPE_RGB
                                 : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (!textChunk.empty()) {
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("tEXt"),
                        reinterpret_cast<png_const_bytep>(textChunk.data()), textChunk.size());
    }
    png_set_bgr(png);
    for (int y = 0; y < pixels.rows; ++y) png_write_row(png, pixels.ptr<png_byte>(y));
    png_write_end(png, info);
    return true;
}

}  // namespace

int writePng(const cv::Mat& pixels, std::string_view key, std::string_view text, PngSink sink) {
    CV_Assert(pixels.depth() == CV_8U && (pixels.channels() == 1 || pixels.channels() == 3 || pixels.channels() == 4));
    std::string textChunk;
    if (!text.empty()) {
        textChunk.reserve(key.size() + 1 + text.size());
        textChunk.append(key).append(1, '\0').append(text);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stopEncoding, ignoreWarning);
    if (png == nullptr) return pngEncoderFailed;
    png_infop info = png_create_info_struct(png);
    Output output{sink, 0};
    bool encoded = false;
    if (info != nullptr) {
        png_set_write_fn(png, &output, takeBytes, flushNothing);
        encoded = encodeRows(png, info, pixels, textChunk);
    }
    png_destroy_write_struct(&png, &info);
    if (encoded) return 0;
    return output.error != 0 ? output.error : pngEncoderFailed;
}

}  // namespace wb
