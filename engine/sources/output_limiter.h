#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

// The limiter's peak follower run by a producer inside its own loop (the modal bank's mode loop), where
// its serial chain overlaps the producer's work: each sample's follower, from outputs that were
// scaled by preGain and added to cleared channels.
struct LimiterFollow {
    float preGain;
    float follower; // the running follower, in and out
    float* followers;
};

// Output limiter of the resonator models and the string synth: a peak follower over both channels
// and their difference (fast attack, slow release) turns the gain down above 1, then a cubic soft
// clip rounds what is left.
class OutputLimiter {
public:
    typedef float Vec __attribute__((vector_size(16)));

    void Reset() { peak_ = 0.5f; }

    // Audio thread, in place: both channels are scaled by preGain first.
    void Process(float* out, float* aux, int n, float preGain = 1.0f) {
        // Only the follower is serial: it runs over a chunk first, and the gains and soft clips, with
        // their divisions, then run over the chunk four lanes at a time.
        alignas(16) float followers[kChunk];
        for (int done = 0; done < n; done += kChunk) {
            const int m = std::min(kChunk, n - done);
            // A local: the stores would otherwise reload it every sample.
            Vec follower = {peak_};
            for (int i = 0; i < m; ++i) {
                const float l = out[done + i] * preGain;
                const float r = aux[done + i] * preGain;
                const Vec peak = {std::max(std::max(std::fabs(l), std::fabs(r)), std::fabs(l - r))};
                follower = Follow(follower, peak);
                followers[i] = follower[0];
            }
            peak_ = follower[0];
            Apply(out + done, aux + done, followers, m, preGain);
        }
    }

    // The state of the follower, for a LimiterFollow run elsewhere.
    float Follower() const { return peak_; }
    void SetFollower(float follower) { peak_ = follower; }

    // One sample of the follower, in lane 0: its attack or release is a select in a vector lane, never a
    // branch that a noisy input would mispredict.
    [[gnu::always_inline]] static Vec Follow(const Vec& follower, const Vec& peak) {
        const Vec attack = {kAttack};
        const Vec release = {kRelease};
        return follower + (peak - follower) * (peak > follower ? attack : release);
    }

    // Four samples' peaks, as the follower takes them (l and r scaled).
    [[gnu::always_inline]] static Vec Peaks(const Vec& l, const Vec& r) {
        const Vec a = Abs(l);
        const Vec b = Abs(r);
        const Vec c = Abs(l - r);
        const Vec ab = a < b ? b : a; // std::max
        return ab < c ? c : ab;
    }

    // Audio thread, in place: the gains and soft clips of n samples from each sample's follower.
    static void Apply(float* out, float* aux, const float* followers, int n, float preGain) {
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            Vec left;
            Vec right;
            Vec f;
            std::memcpy(&left, out + i, sizeof left);
            std::memcpy(&right, aux + i, sizeof right);
            std::memcpy(&f, followers + i, sizeof f);
            Limit(left, right, f, preGain);
            std::memcpy(out + i, &left, sizeof left);
            std::memcpy(aux + i, &right, sizeof right);
        }
        if (i < n) {
            // Lanes past the end take 1s, as a full chunk would.
            Vec left = {1.0f, 1.0f, 1.0f, 1.0f};
            Vec right = left;
            Vec f = left;
            for (int q = 0; i + q < n; ++q) {
                left[q] = out[i + q];
                right[q] = aux[i + q];
                f[q] = followers[i + q];
            }
            Limit(left, right, f, preGain);
            for (int q = 0; i + q < n; ++q) {
                out[i + q] = left[q];
                aux[i + q] = right[q];
            }
        }
    }

    // Four samples of both channels, unscaled, and their followers.
    [[gnu::always_inline]] static void Limit(Vec& left, Vec& right, const Vec& f, float preGain) {
        const Vec one = {1.0f, 1.0f, 1.0f, 1.0f};
        Vec gain = one * kHeadroom;
        // Below the limit (as mostly) the division is not needed.
        const Vec above = f <= 1.0f ? Vec{} : one;
        if (above[0] + above[1] + above[2] + above[3] != 0.0f) {
            gain = (f <= 1.0f ? one : one / f) * kHeadroom;
        }
        left = SoftLimit(left * preGain * gain);
        right = SoftLimit(right * preGain * gain);
    }

    template <class T> static T SoftLimit(T x) { return x * (27.0f + x * x) / (27.0f + 9.0f * x * x); }

private:
    static constexpr float kAttack = 0.05f;
    static constexpr float kRelease = 0.00002f;
    static constexpr float kHeadroom = 0.8f;
    static constexpr int kChunk = 32;

    [[gnu::always_inline]] static Vec Abs(const Vec& x) {
        typedef int Bits __attribute__((vector_size(16)));
        return Vec(Bits(x) & 0x7fffffff);
    }

    float peak_ = 0.5f;
};
