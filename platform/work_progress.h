#pragma once

#include <atomic>

namespace wb {

// What a long computation shares with whoever waits for its result: how far
// it has come, and whether the result is still wanted. The computation
// reports and asks between bands of rows, from any of its threads; the one
// who waits reads and cancels from its own. A computation that finds its
// result no longer wanted may return at once with whatever it has, which is
// then dropped unseen.
//
// Pixel code takes a WorkProgress* that may be null (nobody watches): the
// free functions below are what it calls.
class WorkProgress {
public:
    // How many units (rows, as a rule) the work has in all; a computation of
    // several stages may count them all at the start or restart the count
    // per stage.
    void expect(long units) noexcept {
        total_.store(units, std::memory_order_relaxed);
        done_.store(0, std::memory_order_relaxed);
    }
    void advance(long units) noexcept { done_.fetch_add(units, std::memory_order_relaxed); }
    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }

    long done() const noexcept { return done_.load(std::memory_order_relaxed); }
    long total() const noexcept { return total_.load(std::memory_order_relaxed); }
    bool cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<long> done_{0};
    std::atomic<long> total_{0};
    std::atomic<bool> cancelled_{false};
};

inline void expectWork(WorkProgress* progress, long units) noexcept {
    if (progress != nullptr) progress->expect(units);
}
inline void advanceWork(WorkProgress* progress, long units) noexcept {
    if (progress != nullptr) progress->advance(units);
}
// True when the result is no longer wanted: stop between bands and return.
inline bool workCancelled(const WorkProgress* progress) noexcept {
    return progress != nullptr && progress->cancelled();
}

}  // namespace wb
