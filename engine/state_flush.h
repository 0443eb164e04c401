#pragma once

#include <cmath>

// Block-end clean-up of a recursive filter state: values decaying towards the denormal range go to
// zero before they slow the processor down, and so does a non-finite value left by a broken input,
// which would otherwise ring in the filter for ever.
inline constexpr float kStateFloor = 1e-20f;

inline void FlushState(float& state) {
    if (!(std::fabs(state) >= kStateFloor) || !std::isfinite(state)) {
        state = 0.0f;
    }
}
