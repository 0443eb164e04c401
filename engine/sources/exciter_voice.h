#pragma once

#include "engine/sources/exciter_envelope.h"
#include "engine/sources/exciter_slot.h"

#include <cmath>

// Equal-power blend of slot A and slot B: amount 0 is slot A only, 1 slot B only.
struct EqualPowerMix {
    float amount = 0.0f;
    float cosGain = 1.0f;
    float sinGain = 0.0f;

    void Set(float x) {
        amount = x;
        if (x <= 0.0f) {
            cosGain = 1.0f;
            sinGain = 0.0f;
        } else if (x >= 1.0f) {
            cosGain = 0.0f;
            sinGain = 1.0f;
        } else {
            constexpr float kHalfPi = 1.57079632679f;
            cosGain = std::cos(x * kHalfPi);
            sinGain = std::sin(x * kHalfPi);
        }
    }
};

// The enveloped excitation of one resonator voice: two slots blended and shaped by the envelope.
// Audio thread.
struct ExciterVoice {
    static constexpr int kMaxBlock = ExciterSlot::kMaxBlock;

    ExciterSlot slotA;
    ExciterSlot slotB;
    ExciterEnvelope envelope;
    EqualPowerMix mix;
    bool triggered = false;
    float output[kMaxBlock]{};

    void SetRate(float rate);
    // Gates closed and envelope idle.
    void Reset();
    // A strike: both slots take the note and velocity and open; the envelope starts after delaySamples.
    void Strike(float note, float velocity, int delaySamples);
    void Release() { envelope.Release(); }
    // Renders n samples; null when the voice is silent (idle envelope or both slots off).
    const float* Render(int n);

private:
    float scratch_[kMaxBlock]{};
};
