#pragma once

#include <atomic>
#include <cstdint>

// The process-wide noise generator of the resonator parts and the granular cloud: one 32-bit linear
// congruential state. A render takes a local copy (NoiseStream) and writes it back, so inner loops keep
// the state in a register and instances on different audio threads never race on a plain variable.
namespace shared_noise {

inline constexpr std::uint32_t kInitialState = 33u;

std::uint32_t Load();
void Store(std::uint32_t state);
// For tests: makes output independent of what ran before.
void Reseed(std::uint32_t state = kInitialState);

} // namespace shared_noise

class NoiseStream {
public:
    NoiseStream() : state_(shared_noise::Load()) {}
    ~NoiseStream() { shared_noise::Store(state_); }
    NoiseStream(const NoiseStream&) = delete;
    NoiseStream& operator=(const NoiseStream&) = delete;

    std::uint32_t NextWord() {
        state_ = state_ * kMultiplier + kIncrement;
        return state_;
    }
    // Uniform -1..1.
    float NextBipolar() { return Bipolar(NextWord()); }
    // The next n values of NextBipolar. Four states a step apart advance four steps at a time (the
    // jump's multiplier and increment are the step's, composed four times, exact modulo 2^32), so
    // four independent chains replace one serial one.
    void NextBipolars(float* out, int n) {
        int i = 0;
        if (n >= 4) {
            std::uint32_t s[4];
            s[0] = NextWord();
            for (int k = 1; k < 4; ++k) {
                s[k] = s[k - 1] * kMultiplier + kIncrement;
            }
            for (; i + 4 <= n; i += 4) {
                for (int k = 0; k < 4; ++k) {
                    out[i + k] = Bipolar(s[k]);
                }
                state_ = s[3];
                for (int k = 0; k < 4; ++k) {
                    s[k] = s[k] * kMultiplier4 + kIncrement4;
                }
            }
        }
        for (; i < n; ++i) {
            out[i] = NextBipolar();
        }
    }

private:
    static constexpr std::uint32_t kMultiplier = 1664525u;
    static constexpr std::uint32_t kIncrement = 1013904223u;
    static constexpr std::uint32_t kMultiplier4 = kMultiplier * kMultiplier * kMultiplier * kMultiplier;
    static constexpr std::uint32_t kIncrement4 =
        kIncrement * (kMultiplier * kMultiplier * kMultiplier + kMultiplier * kMultiplier + kMultiplier + 1u);
    static float Bipolar(std::uint32_t word) { return float(word) * (2.0f / 4294967296.0f) - 1.0f; }

    std::uint32_t state_;
};
