#pragma once

#include <cmath>

// Last stage of the chain: non-finite samples become silence and peaks above the knee are rounded
// off by a tanh shoulder, so the output never exceeds 1.
namespace output_stage {

inline constexpr float kKnee = 0.85f;
inline constexpr float kHeadroom = 1.0f - kKnee;

inline float SoftClip(float x) {
    if (!std::isfinite(x)) {
        return 0.0f;
    }
    const float a = std::fabs(x);
    if (a <= kKnee) {
        return x;
    }
    const float shaped = kKnee + kHeadroom * std::tanh((a - kKnee) / kHeadroom);
    return std::copysign(shaped, x);
}

// Audio thread, in place.
inline void Process(float* left, float* right, int frames) {
    for (int i = 0; i < frames; ++i) {
        left[i] = SoftClip(left[i]);
        right[i] = SoftClip(right[i]);
    }
}

} // namespace output_stage
