#pragma once

#include <algorithm>

// Splits a host block into consecutive sub-blocks of at most maxBlock frames.
template <typename F> void ForEachSubBlock(int frames, int maxBlock, F&& render) {
    const int chunk = std::max(1, maxBlock);
    for (int offset = 0; offset < frames; offset += chunk) {
        render(offset, std::min(chunk, frames - offset));
    }
}
