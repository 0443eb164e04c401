#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

// Output limiter of the resonator models and the string synth: a peak follower over both channels
// and their difference (fast attack, slow release) turns the gain down above 1, then a cubic soft
// clip rounds what is left.
class OutputLimiter {
public:
    void Reset() { peak_ = 0.5f; }

    // Audio thread, in place: both channels are scaled by preGain first.
    void Process(float* out, float* aux, int n, float preGain = 1.0f) {
        // Only the follower is serial: it runs over a chunk first, and the gains and soft clips, with
        // their divisions, then run over the chunk four lanes at a time.
        typedef float Vec __attribute__((vector_size(16)));
        Vec left[kChunk / 4];
        Vec right[kChunk / 4];
        Vec followers[kChunk / 4];
        for (int done = 0; done < n; done += kChunk) {
            const int m = std::min(kChunk, n - done);
            // The follower in a vector lane: its attack or release is a select there, never a branch that
            // a noisy input would mispredict. A local: the stores would otherwise reload it every sample.
            Vec follower = {peak_};
            const Vec attack = {kAttack};
            const Vec release = {kRelease};
            for (int i = 0; i < m; ++i) {
                const float l = out[done + i] * preGain;
                const float r = aux[done + i] * preGain;
                const Vec peak = {std::max(std::max(std::fabs(l), std::fabs(r)), std::fabs(l - r))};
                follower += (peak - follower) * (peak > follower ? attack : release);
                left[i / 4][i % 4] = l;
                right[i / 4][i % 4] = r;
                followers[i / 4][i % 4] = follower[0];
            }
            peak_ = follower[0];
            for (int i = m; i % 4 != 0; ++i) {
                left[i / 4][i % 4] = right[i / 4][i % 4] = followers[i / 4][i % 4] = 1.0f;
            }
            for (int v = 0; v < (m + 3) / 4; ++v) {
                const Vec f = followers[v];
                const Vec one = {1.0f, 1.0f, 1.0f, 1.0f};
                const Vec gain = (f <= 1.0f ? one : one / f) * kHeadroom;
                left[v] = SoftLimit(left[v] * gain);
                right[v] = SoftLimit(right[v] * gain);
            }
            std::memcpy(out + done, left, sizeof(float) * std::size_t(m));
            std::memcpy(aux + done, right, sizeof(float) * std::size_t(m));
        }
    }

    template <class T> static T SoftLimit(T x) { return x * (27.0f + x * x) / (27.0f + 9.0f * x * x); }

private:
    static constexpr float kAttack = 0.05f;
    static constexpr float kRelease = 0.00002f;
    static constexpr float kHeadroom = 0.8f;
    static constexpr int kChunk = 32;

    float peak_ = 0.5f;
};
