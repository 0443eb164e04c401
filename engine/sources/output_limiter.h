#pragma once

#include <algorithm>
#include <cmath>

// Output limiter of the resonator models and the string synth: a peak follower over both channels
// and their difference (fast attack, slow release) turns the gain down above 1, then a cubic soft
// clip rounds what is left.
class OutputLimiter {
public:
    void Reset() { peak_ = 0.5f; }

    // Audio thread, in place: both channels are scaled by preGain first.
    void Process(float* out, float* aux, int n, float preGain = 1.0f) {
        // A local follower: the output stores would otherwise reload and store it every sample.
        float follower = peak_;
        for (int i = 0; i < n; ++i) {
            const float l = out[i] * preGain;
            const float r = aux[i] * preGain;
            const float peak = std::max(std::max(std::fabs(l), std::fabs(r)), std::fabs(l - r));
            follower += (peak - follower) * (peak > follower ? kAttack : kRelease);
            const float gain = (follower <= 1.0f ? 1.0f : 1.0f / follower) * kHeadroom;
            out[i] = SoftLimit(l * gain);
            aux[i] = SoftLimit(r * gain);
        }
        peak_ = follower;
    }

    static float SoftLimit(float x) { return x * (27.0f + x * x) / (27.0f + 9.0f * x * x); }

private:
    static constexpr float kAttack = 0.05f;
    static constexpr float kRelease = 0.00002f;
    static constexpr float kHeadroom = 0.8f;

    float peak_ = 0.5f;
};
