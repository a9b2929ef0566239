#include "platform/decoder_warnings.h"

#include <cstdio>
#include <mutex>

namespace wb {

namespace {

// There is one stderr per process, so the count of the loads that need it
// muted is one per process too. It is back at zero whenever no load runs.
struct MutedStandardError {
    std::mutex mutex;
    int guards = 0;
    std::FILE* real = nullptr;
    // A stream without a write function discards its output; it needs no file.
    std::FILE* discard = fopencookie(nullptr, "w", cookie_io_functions_t{});
};

MutedStandardError& mutedStandardError() {
    static MutedStandardError state;
    return state;
}

}  // namespace

MutedDecoderWarnings::MutedDecoderWarnings() {
    MutedStandardError& state = mutedStandardError();
    const std::lock_guard lock(state.mutex);
    if (state.guards++ == 0 && state.discard != nullptr) {
        state.real = stderr;
        stderr = state.discard;
    }
}

MutedDecoderWarnings::~MutedDecoderWarnings() {
    MutedStandardError& state = mutedStandardError();
    const std::lock_guard lock(state.mutex);
    if (--state.guards == 0 && state.real != nullptr) {
        stderr = state.real;
        state.real = nullptr;
    }
}

}  // namespace wb
