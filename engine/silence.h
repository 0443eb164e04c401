#pragma once

#include <bit>
#include <cstdint>

#include <emmintrin.h>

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

// Zeros written in a row, four lanes at a time: one more where written is zero, at most cap, else none.
inline __m128i ZeroRuns(__m128i runs, __m128 written, int cap) {
    const __m128i limit = _mm_set1_epi32(cap);
    __m128i more = _mm_add_epi32(runs, _mm_set1_epi32(1));
    const __m128i over = _mm_cmpgt_epi32(more, limit);
    more = _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, more));
    return _mm_and_si128(_mm_castps_si128(_mm_cmpeq_ps(written, _mm_setzero_ps())), more);
}
