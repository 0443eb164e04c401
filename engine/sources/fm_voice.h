#pragma once

#include <cstdint>

// Two-operator FM voice (model 3): the excitation drives an envelope follower whose energy and spectral
// centroid open the amplitude and the modulation index.
class FmVoice {
public:
    void Init();
    // Audio thread: writes n samples of out and aux.
    void Render(const float* in, float* out, float* aux, int n, float frequency, float ratio,
                float brightness, float damping, float feedback);
    // A strike with the internal exciter opens both envelopes at once.
    void Strike() {
        amplitudeEnvelope_ = 1.0f;
        brightnessEnvelope_ = 1.0f;
    }

private:
    struct Band {
        float lp = 0.0f;
        float bp = 0.0f;
        float hp = 0.0f;
        void Step(float x, float f) {
            lp += f * bp;
            hp = x - 2.0f * bp - lp;
            bp += f * hp;
        }
    };

    void FlushTiny();

    float carrier_ = 0.0f;
    float modulator_ = 0.0f;
    float brightness_ = 0.0f;
    float feedback_ = 0.0f;
    float dampingForDecay_ = -1.0f;
    float amplitudeDecay_ = 0.0f;
    float brightnessDecay_ = 0.0f;
    std::uint32_t carrierPhase_ = 0;
    std::uint32_t modulatorPhase_ = 0;
    float previous_ = 0.0f;
    float amplitudeEnvelope_ = 0.0f;
    float brightnessEnvelope_ = 0.0f;
    float fmAmount_ = 0.0f;
    float gain_ = 0.0f;
    Band high_;
    Band low_;
    float lowEnvelope_ = 0.0f;
    float midEnvelope_ = 0.0f;
    float highEnvelope_ = 0.0f;
    float centroid_ = 0.0f;
};
