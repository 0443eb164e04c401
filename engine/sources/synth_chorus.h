#pragma once

#include "engine/sources/resonator_tables.h"
#include "engine/sources/reverb_memory.h"

#include <cstdint>

namespace synth_memory {

// The string synth's effects keep their delay lines in the part's 16-bit memory and write them as the
// reverb does (reverb_memory::Write); their lines are shorter, so reads wrap at the line's own mask.
inline float Read(const std::int16_t* cells, int mask, int position, float offset) {
    const int whole = int(offset);
    const float t = offset - float(whole);
    const float a = float(cells[(position + whole) & mask]);
    const float b = float(cells[(position + whole + 1) & mask]);
    return (a + (b - a) * t) * (1.0f / 32768.0f);
}
// Interpolated sine of a phase 0..1 from the shared table.
inline float Sine(float phase) {
    const float x = phase * float(resonator_tables::kSineSize);
    const int i = int(x);
    const float t = x - float(i);
    const float* sine = resonator_tables::SineTable();
    const int k = i & (resonator_tables::kSineSize - 1);
    return sine[k] + (sine[k + 1] - sine[k]) * t;
}

} // namespace synth_memory

// Two-voice chorus on one mono line of 2,048 cells whose write position moves down. Audio thread.
class SynthChorus {
public:
    static constexpr int kCells = 2048;

    void Init(std::int16_t* cells) {
        cells_ = cells;
        position_ = 0;
        phase1_ = phase2_ = 0.0f;
    }
    void Process(float* left, float* right, int n, float amount, float depth) {
        for (int i = 0; i < n; ++i) {
            phase1_ += 4.17e-6f;
            phase1_ -= phase1_ >= 1.0f ? 1.0f : 0.0f;
            phase2_ += 5.417e-6f;
            phase2_ -= phase2_ >= 1.0f ? 1.0f : 0.0f;
            const float s1 = synth_memory::Sine(phase1_);
            const float s2 = synth_memory::Sine(phase2_);
            const float c1 = synth_memory::Sine(Wrap(phase1_ + 0.25f));
            const float c2 = synth_memory::Sine(Wrap(phase2_ + 0.25f));
            reverb_memory::Write(cells_, position_, 0.5f * (left[i] + right[i]));
            const float wetL = 0.5f * Tap(1200.0f + depth * s1) + 0.5f * Tap(800.0f + depth * s2);
            const float wetR = 0.5f * Tap(800.0f + depth * c1) + 0.5f * Tap(1200.0f + depth * c2);
            left[i] = wetL * amount + left[i] * (1.0f - 0.5f * amount);
            right[i] = wetR * amount + right[i] * (1.0f - 0.5f * amount);
            position_ = (position_ - 1) & kMask;
        }
    }

private:
    static constexpr int kMask = kCells - 1;
    static float Wrap(float x) { return x >= 1.0f ? x - 1.0f : x; }
    float Tap(float offset) const { return synth_memory::Read(cells_, kMask, position_, offset); }

    std::int16_t* cells_ = nullptr;
    int position_ = 0;
    float phase1_ = 0.0f;
    float phase2_ = 0.0f;
};
