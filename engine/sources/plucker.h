#pragma once

#include "engine/sources/svf.h"

class NoiseStream;

// Internal exciter of the string models: a burst of noise as long as one period through a short comb
// (the pluck position) and a low-pass.
class Plucker {
public:
    static constexpr int kCombSize = 256;
    static constexpr int kMaxLanes = 4;

    void Init();
    void Trigger(float frequency, float cutoff, float position);
    // Audio thread: draws from the shared noise the values the next Render of n samples takes (the
    // burst's rest, at most n) into white.
    void DrawNoise(NoiseStream& noise, float* white, int n) const;
    // Audio thread: writes n samples; white holds what DrawNoise gave.
    void Render(const float* white, float* out, int n);
    // Audio thread: up to kMaxLanes pluckers in SIMD lanes, bit for bit as Render on each in turn.
    static void RenderTogether(Plucker* const* pluckers, int count, const float* const* white,
                               float* const* out, int n);

private:
    bool Silent() const;

    Svf lowPass_;
    float comb_[kCombSize]{};
    int writeIndex_ = 0;
    int silentWrites_ = kCombSize; // consecutive zeros written, up to the comb's size
    int remaining_ = 0;
    float period_ = 1.0f;
    float gain_ = 0.0f;
};
