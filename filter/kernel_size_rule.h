#pragma once

namespace wb {

// The smoothing filters need an odd kernel of at least 3. The rule takes one
// off an even position and two off an odd one, so it is not idempotent: a
// stored kernel size k above 3 comes back as k - 2 whenever it runs again,
// which is what a change of filter or a new visit does.
constexpr int kernelSizeRule(int level) {
    const int odd = level - level % 2 - 1;
    return odd < 3 ? 3 : odd;
}

}  // namespace wb
