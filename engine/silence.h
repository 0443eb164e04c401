#pragma once

#include <bit>
#include <cstdint>

// Whether n samples are all zero, of either sign. It reads the whole block without a branch, so it
// vectorises: the silence checks run on the input of every parked voice and string, every sub-block.
inline bool AllZero(const float* x, int n) {
    std::uint32_t bits = 0;
    for (int i = 0; i < n; ++i) {
        bits |= std::bit_cast<std::uint32_t>(x[i]);
    }
    // The sign bits leave; any other bit is a sample away from zero (a NaN included).
    return (bits << 1) == 0;
}
