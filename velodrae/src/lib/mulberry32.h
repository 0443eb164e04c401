#pragma once

#include <cstdint>

namespace velodrae {

// The seeded generator behind all randomness of the voice model, so that a voice renders the same
// samples from the same creation and inputs.
class Mulberry32 {
public:
    explicit Mulberry32(std::uint32_t seed = 0) : state_(seed) {}

    // Uniform in [0, 1).
    double Next() {
        state_ += 1831565813u;
        std::uint32_t z = state_;
        z = (z ^ (z >> 15)) * (z | 1u);
        z ^= z + (z ^ (z >> 7)) * (z | 61u);
        return double(z ^ (z >> 14)) * (1.0 / 4294967296.0);
    }

    // Sum of four draws, centred and scaled to roughly unit variance.
    double NextGaussianish() {
        const double sum = Next() + Next() + Next() + Next();
        return (sum - 2.0) * 1.7320508;
    }

    std::uint32_t State() const { return state_; }

private:
    std::uint32_t state_;
};

} // namespace velodrae
