#pragma once

namespace wb {

// Keeps the image decoders' warnings off the console while it lives.
//
// libpng and libjpeg print their warnings with fprintf on the C library's
// stderr, whose value they read at every call. The C++ streams hold the FILE
// that stderr named at start-up, so std::cerr, and every Console on it, keep
// writing to the real standard error. While at least one guard lives, on any
// thread, stderr names a stream that discards what it is given; the last guard
// to end puts the real one back.
class MutedDecoderWarnings {
public:
    MutedDecoderWarnings();
    ~MutedDecoderWarnings();
    MutedDecoderWarnings(const MutedDecoderWarnings&) = delete;
    MutedDecoderWarnings& operator=(const MutedDecoderWarnings&) = delete;
};

}  // namespace wb
