#pragma once

namespace wb {

// The adaptive threshold needs an odd block of at least 3: an even position is
// raised to the next odd number, an odd one stays.
constexpr int blockSizeRule(int position) {
    const int odd = position - position % 2 + 1;
    return odd < 3 ? 3 : odd;
}

}  // namespace wb
