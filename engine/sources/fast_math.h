#pragma once

#include <bit>
#include <cstdint>

namespace fast_math {

// Bit-level inverse square root estimate refined by one Newton step (about 0.2 % accurate).
inline float InverseSqrt(float x) {
    const float half = 0.5f * x;
    float y = std::bit_cast<float>(std::uint32_t(1597463007u - (std::bit_cast<std::uint32_t>(x) >> 1)));
    y = y * (1.5f - half * y * y);
    return y;
}

} // namespace fast_math
