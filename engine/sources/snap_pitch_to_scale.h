#pragma once

#include <cmath>

// Rounds a pitch in semitones to the nearest entry of a scale list, keeping the fraction of a
// semitone; the first of two equally near entries wins. Without a list the pitch passes unchanged.
// Shared by the cloud's pitch quantiser and the sympathetic strings' chords.
inline float SnapPitchToScale(float semitones, const float* scale, int count) {
    if (scale == nullptr || count <= 0) {
        return semitones;
    }
    const float r = std::round(semitones); // halves away from zero
    float best = scale[0];
    for (int i = 1; i < count; ++i) {
        if (std::fabs(scale[i] - r) < std::fabs(best - r)) {
            best = scale[i];
        }
    }
    return best + (semitones - r);
}
