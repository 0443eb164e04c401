#pragma once

#include "engine/fft.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// The two resonance tamers of the resonator mix, each switched by a bit of the flag word:
// - multiband: six parallel band-pass detectors at fixed centres; a band whose level rises above
//   -24 dBFS has its own band component turned down (3:1, at most 9 dB), like six dynamic bell cuts;
// - spectral: a 1024-point STFT (75 % overlap) that cuts bins standing out from their spectral
//   neighbourhood (up to 18 dB), crossfaded against the dry signal over 50 ms.
// The multiband section runs first; the spectral section takes its output.
class TameStage {
public:
    static constexpr std::uint32_t kMultibandBit = 1u << 1;
    static constexpr std::uint32_t kSpectralBit = 1u << 2;
    static constexpr int kBands = 6;
    static constexpr int kFftSize = 1024;
    static constexpr int kHop = 256;
    static constexpr int kBins = kFftSize / 2 + 1;

    void Prepare(double sampleRate); // control thread; the first call allocates the STFT
    // Audio thread, in place. With both tamers off and stopped the signal is left bit for bit.
    void Process(float* left, float* right, int frames);

    // Gain the multiband law gives a band whose detector envelope is this linear amplitude.
    static float BandTargetGain(float envelope);

    bool MultibandActive() const { return multibandActive_; }
    bool SpectralActive() const { return spectralActive_; }
    float BandGain(int band) const { return gain_[std::size_t(band)]; }

    // Request bits; set and cleared by the engine setters from any thread.
    std::atomic<std::uint32_t> flags{0};

private:
    // Trapezoidal state-variable filter; its band output times k has unity gain at the centre.
    struct BandFilter {
        float g = 0.0f;
        float k = 1.0f;
        float a1 = 0.0f;
        float a2 = 0.0f;
        float a3 = 0.0f;
        float ic1eq = 0.0f;
        float ic2eq = 0.0f;

        float BandPass(float x) {
            const float d = x - ic2eq;
            const float band = a1 * ic1eq + a2 * d;
            const float low = ic2eq + a2 * ic1eq + a3 * d;
            ic1eq = 2.0f * band - ic1eq;
            ic2eq = 2.0f * low - ic2eq;
            return k * band;
        }
    };

    void ResetMultiband();
    void ResetSpectral();
    void ProcessMultiband(float* left, float* right, int frames, bool on);
    void ProcessSpectral(float* left, float* right, int frames, bool on);
    void ProcessFrame();

    std::array<BandFilter, kBands> filtersL_{};
    std::array<BandFilter, kBands> filtersR_{};
    std::array<float, kBands> envelope_{};
    std::array<float, kBands> gain_{};
    std::array<float, kBands> target_{};
    float attack_ = 0.0f;
    float release_ = 0.0f;
    float smoothing_ = 0.0f;
    int gainCounter_ = 0;
    bool multibandActive_ = false;

    RealFft fft_;
    std::vector<float> window_;
    std::array<std::vector<float>, 2> spectrum_;
    std::vector<float> scratch_;
    std::array<std::vector<float>, 2> input_;  // last kFftSize input samples, newest at the end
    std::array<std::vector<float>, 2> output_; // overlap-add accumulator; the first kHop are next
    std::vector<float> power_;
    std::vector<float> reductionDb_;
    std::vector<float> binGain_; // linear gain of each bin's reduction in the current frame
    std::vector<double> prefix_;
    int hopPos_ = 0;
    int startDelay_ = 0;
    bool spectralActive_ = false;
    float fade_ = 0.0f;
    float fadeStep_ = 0.0f;
    float sampleRate_ = 48000.0f;
};
