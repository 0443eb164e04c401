#pragma once

#include <algorithm>
#include <cmath>

// 0..1 knob to seconds on an exponential curve from 1 ms to maxSeconds, computed in single precision
// as stored presets expect. With zeroAtStart the very bottom of the knob means "off".
inline float ExciterTimeSeconds(float x, float maxSeconds, bool zeroAtStart) {
    const float c = std::clamp(x, 0.0f, 1.0f);
    if (zeroAtStart && c <= 0.0f) {
        return 0.0f;
    }
    const float ratio = maxSeconds / 0.001f;
    return 0.001f * std::pow(ratio, c);
}
