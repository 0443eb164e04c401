#pragma once

// Constant lookup tables and fast approximations shared by the resonator models and the string synth.
// Every law is written for a nominal rate of 48 kHz; frequencies are normalised to that rate.

namespace resonator_tables {

inline constexpr float kNominalRate = 48000.0f;
inline constexpr float kA4Normalised = 440.0f / kNominalRate;
inline constexpr int kSineSize = 4096;

// Clamp that also sends NaN to the lower bound, so a bad control never reaches a table or a state.
inline float SafeClamp(float x, float lo, float hi) {
    x = x > lo ? x : lo;
    return x < hi ? x : hi;
}

// The 256-entry tables of SemitonesToRatio: whole semitones from -128, and 1/256 steps of one.
extern const float* const kRatioHigh;
extern const float* const kRatioLow;

// 2^(semitones / 12) from two small tables; the argument is limited to -128..127. Inline: the
// resonators take several per voice and block.
inline float SemitonesToRatio(float semitones) {
    const float x = SafeClamp(semitones + 128.0f, 0.0f, 255.99998f);
    const int integral = int(x);
    const int fractional = int((x - float(integral)) * 256.0f);
    return kRatioHigh[integral] * kRatioLow[fractional < 255 ? fractional : 255];
}
// Interpolated 257-entry curves indexed by a 0..1 control (or semitones for FilterShift).
float Stiffness(float structure);
float FourDecades(float damping);
float FilterShift(float semitones);
// FM modulator ratio in semitones, quantised to musical plateaus; ratio 0..1.
float FmRatioSemitones(float ratio);
// sin(2 pi i / 4096) for i = 0..4096.
const float* SineTable();

// tan(pi f) for a normalised frequency f, at three accuracies.
inline float TanFast(float f) {
    const float f2 = f * f;
    return f * (3.14159265f + f2 * (10.108047f + 55.787388f * f2));
}
inline float TanCoarse(float f) {
    return f * (3.14159265f + 11.583945f * f * f);
}
inline float TanAccurate(float f) {
    const float f2 = f * f;
    return f * (3.14159265f +
                f2 * (10.335365f + f2 * (40.8207f + f2 * (161.2053f + f2 * (86.462036f + f2 * 2799.8835f)))));
}

} // namespace resonator_tables
