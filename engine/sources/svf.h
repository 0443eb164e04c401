#pragma once

#include "engine/sources/resonator_tables.h"
#include "engine/state_flush.h"

// Trapezoidal state-variable filter of the resonator models (normalised to 48 kHz).
struct Svf {
    float g = 0.0f;
    float r = 0.0f;
    float h = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;

    void Reset() {
        SetCoefficients(resonator_tables::TanCoarse(0.01f), 0.01f);
        s1 = s2 = 0.0f;
    }
    void SetCoefficients(float gain, float damping) {
        g = gain;
        r = damping;
        h = 1.0f / (1.0f + r * g + g * g);
    }
    struct Outputs {
        float lp, bp, hp;
    };
    Outputs Step(float x) {
        const float hp = (x - r * s1 - g * s1 - s2) * h;
        const float bp = g * hp + s1;
        s1 = g * hp + bp;
        const float lp = g * bp + s2;
        s2 = g * bp + lp;
        return {lp, bp, hp};
    }
    float LowPass(float x) { return Step(x).lp; }
    float BandPass(float x) { return Step(x).bp; }
    // Flushes states that have decayed below audibility so tails never run on denormals.
    void FlushTiny() {
        FlushState(s1);
        FlushState(s2);
    }
};
