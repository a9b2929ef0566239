#include "platform/interruption_cleanup.h"

#include <pthread.h>
#include <unistd.h>

namespace wb {

namespace {

// The waiter's own wake-up call, which no user sends.
int stopSignal() { return SIGRTMIN; }

}  // namespace

// A thread that waits with sigwait, rather than a handler: a handler may call
// only async-signal-safe functions, so it could neither wait for a write
// that is renaming its file nor read a list that another thread is changing,
// and the list would have to live in a fixed place set aside beforehand.
// The waiter takes the files' lock like any writer and removes them with
// nothing else going on in between.
InterruptionCleanup::InterruptionCleanup(const TemporaryFiles& files) : files_(files) {
    sigemptyset(&taken_);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) sigaddset(&taken_, signal);
    }
    sigaddset(&taken_, stopSignal());
    ::pthread_sigmask(SIG_BLOCK, &taken_, &previous_);
    waiter_ = std::thread([this] { wait(); });
}

InterruptionCleanup::~InterruptionCleanup() {
    ::pthread_kill(waiter_.native_handle(), stopSignal());
    waiter_.join();
    // A signal that came meanwhile now has its default action.
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void InterruptionCleanup::wait() const {
    int signal = 0;
    while (::sigwait(&taken_, &signal) != 0) {
    }
    if (signal == stopSignal()) return;
    files_.removeAllForGood();
    // Ended by the signal itself, not by exit(128 + signal): a shell that
    // runs the command in a loop stops the loop only for a child killed by
    // SIGINT.
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace wb
