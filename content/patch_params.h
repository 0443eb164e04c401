#pragma once

// Host parameter index (0..70) <-> patch key, and the tables of the patch's clock arithmetic.

inline constexpr int kHostParamCount = 71;
inline constexpr int kHeadDivisionCount = 10;
inline constexpr int kClockDivisionCount = 16;

// Beats of the head division selector: 0, 64, 32, ..., 0.25.
extern const float HeadDivisionBeats[kHeadDivisionCount];
// Beats of the capture divisions, longest first.
extern const double ClockDivisionBeats[kClockDivisionCount];

// The patch key of a host parameter, or null; head gets -1, or 0..2 for indices 38..55.
const char* PatchKeyForParam(int index, int* head);
// Exciter time maximum in seconds: 2 for index 27, 4 for 28, 0.5 for 32, 8 otherwise.
double ExciterTimeMax(int index);
