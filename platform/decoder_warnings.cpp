#include "platform/decoder_warnings.h"

#include <sys/types.h>

#include <cstdio>
#include <mutex>

namespace wb {

namespace {

// Where this thread's decoder output goes; nowhere when no capture of this
// thread lives.
thread_local std::string* threadCapture = nullptr;

ssize_t writeToThreadCapture(void*, const char* bytes, size_t size) {
    if (threadCapture != nullptr) threadCapture->append(bytes, size);
    return static_cast<ssize_t>(size);
}

// There is one stderr per process, so the count of the loads that need it
// replaced is one per process too. It is back at zero whenever no load runs.
struct ReplacedStandardError {
    ReplacedStandardError() {
        cookie_io_functions_t functions{};
        functions.write = writeToThreadCapture;
        capture = fopencookie(nullptr, "w", functions);
        if (capture != nullptr) setvbuf(capture, nullptr, _IONBF, 0);
    }
    std::mutex mutex;
    int captures = 0;
    std::FILE* real = nullptr;
    std::FILE* capture;
};

ReplacedStandardError& replacedStandardError() {
    static ReplacedStandardError state;
    return state;
}

}  // namespace

CapturedDecoderWarnings::CapturedDecoderWarnings() : outer_(threadCapture) {
    threadCapture = &text_;
    ReplacedStandardError& state = replacedStandardError();
    const std::lock_guard lock(state.mutex);
    if (state.captures++ == 0 && state.capture != nullptr) {
        state.real = stderr;
        stderr = state.capture;
    }
}

CapturedDecoderWarnings::~CapturedDecoderWarnings() {
    threadCapture = outer_;
    ReplacedStandardError& state = replacedStandardError();
    const std::lock_guard lock(state.mutex);
    if (--state.captures == 0 && state.real != nullptr) {
        stderr = state.real;
        state.real = nullptr;
    }
}

}  // namespace wb
