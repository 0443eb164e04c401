#pragma once

// One scale as a tuning manager holds it. Only degrees below kMaxTuningDegrees hold cents, so a
// count never exceeds it (longer equal divisions stretch the period instead, see TuningManager).

inline constexpr int kMaxTuningDegrees = 128;
inline constexpr double kOctaveCents = 1200.0;

struct TuningScale {
    double cents[kMaxTuningDegrees] = {}; // degree 0 is 0
    int count = 0;                        // notes per period
    double period = kOctaveCents;         // cents of the period
    bool valid = true;                    // false when a pitch line gave no finite, positive value
};
