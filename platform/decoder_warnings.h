#pragma once

#include <string>

namespace wb {

// What the image decoders say during one load, kept for the caller and never
// shown on the console.
//
// libpng and libjpeg print their warnings with fprintf on the C library's
// stderr, whose value they read at every call. The C++ streams hold the FILE
// that stderr named at start-up, so std::cerr, and every Console on it, keep
// writing to the real standard error. While at least one capture lives, on any
// thread, stderr names an unbuffered stream of this process's own, and the last
// capture to end puts the real one back. Unbuffered, each fprintf hands its
// whole text to that stream on the thread that calls it, under the stream's
// lock: a capture takes what its own thread's decoder says, so loads on
// several threads at once each get their own file's warnings, and whatever
// another thread prints meanwhile is discarded.
class CapturedDecoderWarnings {
public:
    CapturedDecoderWarnings();
    ~CapturedDecoderWarnings();
    CapturedDecoderWarnings(const CapturedDecoderWarnings&) = delete;
    CapturedDecoderWarnings& operator=(const CapturedDecoderWarnings&) = delete;

    // As the decoders printed it, line ends and all.
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::string* outer_;  // a capture this one is nested in, on this thread
};

}  // namespace wb
