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
        state_ = state_ * 1664525u + 1013904223u;
        return state_;
    }
    // Uniform -1..1.
    float NextBipolar() { return float(NextWord()) * (2.0f / 4294967296.0f) - 1.0f; }

private:
    std::uint32_t state_;
};
