#pragma once

#include "engine/sources/svf.h"

// The five exciter shapes that a resonator part (exciter modes 1..5) and the exciter slots (kinds 5..9)
// play: mallet, plectrum, particles, flow and noise, each followed by a low-pass. Audio thread.
class ExciterFunction {
public:
    enum Kind { kMallet = 0, kPlectrum = 1, kParticles = 2, kFlow = 3, kNoise = 4 };
    enum Flag { kStrike = 1, kGateFell = 2, kGateHeld = 4 };
    static constexpr int kMaxBlock = 24;

    // Kind 0, timbre 0.5, filter, state and range back to their start; the parameter is kept.
    void Reset();
    void SetKind(int kind) { kind_ = kind; }
    void SetParameter(float x) { parameter_ = x; }
    void SetTimbre(float x) { timbre_ = x; }
    int Kind() const { return kind_; }

    // Renders n <= 24 samples into out (overwritten).
    void Render(int flags, float* out, int n);

private:
    int kind_ = kMallet;
    float parameter_ = 0.5f;
    float timbre_ = 0.5f;
    Svf filter_{};
    float state_ = 0.5f;
    float range_ = 1.0f;
    int delay_ = 0;
    int plectrumCounter_ = 0;
};
