#pragma once

#include "engine/sources/svf.h"

// Internal exciter of the string models: a burst of noise as long as one period through a short comb
// (the pluck position) and a low-pass.
class Plucker {
public:
    static constexpr int kCombSize = 256;

    void Init();
    void Trigger(float frequency, float cutoff, float position);
    // Audio thread: writes n samples.
    void Render(float* out, int n);

private:
    Svf lowPass_;
    float comb_[kCombSize]{};
    int writeIndex_ = 0;
    int silentWrites_ = kCombSize; // consecutive zeros written, up to the comb's size
    int remaining_ = 0;
    float period_ = 1.0f;
    float gain_ = 0.0f;
};
