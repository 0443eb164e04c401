#pragma once

#include <algorithm>

// Band-limited square and saw of the string synth (two-sample step corrections). The fundamental
// oscillator runs a "dark" low-passed square and glides its increment over the block; the harmonic
// oscillators a "bright" high-passed square. Audio thread.
struct SynthOscillator {
    static constexpr float kFadeStart = 0.17f;
    static constexpr float kSilentFrom = 0.25f;

    bool high = false;
    float phase = 0.0f;
    float increment = 0.01f;
    float next = 0.0f;
    float nextSaw = 0.0f;
    float filter = 0.0f;
    float squareGain = 0.0f;
    float sawGain = 0.0f;

    void Init() { *this = SynthOscillator{}; }

    // Adds n samples at frequency f (normalised to 48 kHz) with the square and saw gains a and b.
    template <bool kDark> void Render(float f, float a, float b, float* out, int n) {
        if (f >= kFadeStart) {
            a *= 1.0f - 12.5f * (f - kFadeStart);
        }
        if (f >= kSilentFrom) {
            return;
        }
        if (a == 0.0f && b == 0.0f && squareGain == 0.0f && sawGain == 0.0f) {
            increment = f; // a silent voice costs nothing; its phase restarts where it stands
            return;
        }
        const float step = 1.0f / float(std::max(1, n));
        const float squareStep = (a - squareGain) * step;
        const float sawStep = (b - sawGain) * step;
        const float incrementStep = kDark ? (f - increment) * step : 0.0f;
        if (!kDark) {
            increment = f;
        }
        float square = squareGain;
        float saw = sawGain;
        for (int i = 0; i < n; ++i) {
            if (kDark) {
                increment += incrementStep;
            }
            square += squareStep;
            saw += sawStep;
            float thisSample = next;
            float thisSaw = nextSaw;
            next = nextSaw = 0.0f;
            phase += increment;
            if (!high && phase >= 0.5f) {
                const float t = (phase - 0.5f) / increment;
                thisSample += 0.5f * t * t;
                next += -0.5f * (1.0f - t) * (1.0f - t);
                high = true;
            }
            if (phase >= 1.0f) {
                phase -= 1.0f;
                const float t = phase / increment;
                thisSample -= 0.5f * t * t;
                thisSaw -= 0.5f * t * t;
                next -= -0.5f * (1.0f - t) * (1.0f - t);
                nextSaw -= -0.5f * (1.0f - t) * (1.0f - t);
                high = false;
            }
            next += phase < 0.5f ? 0.0f : 1.0f;
            nextSaw += phase;
            float sample;
            if (kDark) {
                filter += 2.0f * increment * (4.0f * (thisSample - 0.5f) - filter);
                sample = filter;
            } else {
                const float x = 2.0f * thisSample - 1.0f;
                filter += 2.0f * increment * (x - filter);
                sample = (x - filter) * 0.5f;
            }
            out[i] += sample * square + (2.0f * thisSaw - 1.0f) * saw;
        }
        squareGain = a;
        sawGain = b;
        if (kDark) {
            increment = f;
        }
    }
};
