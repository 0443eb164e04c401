#pragma once

#include <cstdint>
#include <xmmintrin.h>

namespace qvf {

// Sets flush-to-zero and denormals-are-zero for a scope and restores the caller's control word.
class ScopedFlushDenormals {
public:
    static constexpr std::uint32_t kFlushBits = 0x8040; // FTZ | DAZ

    ScopedFlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushBits); }
    ~ScopedFlushDenormals() { _mm_setcsr(saved_); }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    std::uint32_t saved_;
};

} // namespace qvf
