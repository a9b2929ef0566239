#pragma once

#include <signal.h>

#include <thread>

#include "platform/temporary_files.h"

namespace wb {

// For as long as it lives, SIGINT, SIGTERM and SIGHUP end the process as
// their default action does (the shell sees status 128 + the signal's
// number), but only once every temporary file of files is removed: results
// already renamed into place and files that were there before stay as they
// are. A signal the program was started with ignored (SIGHUP under nohup)
// stays ignored.
//
// Made first thing in main, before any other thread: the signals are
// blocked in the thread that makes it and so in every thread started after,
// and taken by one thread of its own.
class InterruptionCleanup {
public:
    explicit InterruptionCleanup(const TemporaryFiles& files);
    ~InterruptionCleanup();
    InterruptionCleanup(const InterruptionCleanup&) = delete;
    InterruptionCleanup& operator=(const InterruptionCleanup&) = delete;

private:
    void wait() const;

    const TemporaryFiles& files_;
    sigset_t taken_{};     // the ending signals handled, and the one that wakes the waiter to stop
    sigset_t previous_{};  // the mask of the thread that made it
    std::thread waiter_;
};

}  // namespace wb
