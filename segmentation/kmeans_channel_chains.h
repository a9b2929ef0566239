#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>

#include <opencv2/core/utility.hpp>

namespace wb {

// Where neighbouring pixels seldom share a cluster, as in noise, workers
// that took clusters would spend their time skipping each other's pixels
// and mispredicting which are theirs: they take the channels instead.
inline bool fewPixelsARun(std::size_t runs, std::size_t pixels) {
    constexpr std::size_t shortRun = 8;
    return runs * shortRun > pixels;
}

// Work on the pixels [first, end) in pixel order that is three chains of
// steps of their own, one per channel, each running through the pixels in
// order: pass(channel, from, to) takes a channel's chain from pixel from to
// pixel to, on from where its last call left it. Three workers take a
// channel each; two take one and a half each, the middle channel's first
// half taken by whichever comes to it first and its second half after it,
// so that neither waits where they run one after the other.
template <class Pass>
void runChannelChains(int first, int end, const Pass& pass) {
    const int workers = std::min(3, std::max(1, cv::getNumThreads()));
    if (workers != 2) {
        cv::parallel_for_(
            cv::Range(0, 3),
            [&](const cv::Range& range) {
                for (int channel = range.start; channel < range.end; ++channel) pass(channel, first, end);
            },
            workers);
        return;
    }
    const int middle = first + (end - first) / 2;
    std::atomic<bool> headTaken{false};
    std::atomic<bool> headDone{false};
    const auto head = [&] {
        if (headTaken.exchange(true)) return false;
        pass(1, first, middle);
        headDone.store(true, std::memory_order_release);
        return true;
    };
    cv::parallel_for_(
        cv::Range(0, 2),
        [&](const cv::Range& range) {
            for (int worker = range.start; worker < range.end; ++worker) {
                if (worker == 0) {
                    head();
                    pass(0, first, end);
                } else {
                    pass(2, first, end);
                    // Taken but not done: the other worker is at it.
                    if (!head()) {
                        while (!headDone.load(std::memory_order_acquire)) std::this_thread::yield();
                    }
                    pass(1, middle, end);
                }
            }
        },
        2);
}

}  // namespace wb
