#pragma once

#include <atomic>
#include <cstdint>

// Multiband and spectral tamers of the resonator mix, switched by the engine's stage flag word.
class TameStage {
public:
    static constexpr std::uint32_t kMultibandBit = 1u << 1;
    static constexpr std::uint32_t kSpectralBit = 1u << 2;

    void Prepare(double sampleRate); // control thread; may allocate
    // Audio thread, in place. With both tamers off the signal is left untouched.
    void Process(float* left, float* right, int frames);

    std::atomic<std::uint32_t> flags{0};

private:
    double sampleRate_ = 48000.0;
};
