#pragma once

#include "engine/relaxed.h"
#include "engine/sources/cosine_lfo.h"
#include "engine/sources/reverb_memory.h"

#include <array>
#include <cstdint>

// Values the setters store for the reverb; the reverb reads them once a block.
struct ReverbSettings {
    float mix = 0.3f;
    float size = 0.5f;
    float damping = 0.5f;
    Relaxed<bool> freeze = false; // read by the editor
};

// Stereo reverb of the output: the summed input is diffused by four allpasses and circulates in a
// loop of two branches (modulated delay, low-pass, two allpasses each); the left output taps the
// first branch, the right the second. All delay memory is one 16-bit ring. At 88.2 kHz and above
// the network runs at half rate so that it sounds the same in seconds.
class Reverb {
public:
    static constexpr int kMemorySize = reverb_memory::kCells;
    static constexpr int kChunkFrames = 256;

    void Prepare(double sampleRate); // control thread; clears the memory
    // Audio thread, in place. Settings are read once, at the start of the block.
    void Process(const ReverbSettings& settings, float* left, float* right, int frames);

    int Mode() const { return mode_; } // 1 full rate, 2 half rate
    // Tests: the network one frame at a time, as its four-frame lanes must match.
    static void ForceFrameByFrame(bool on);
    // Tests: the network built for any x86-64 in place of the AVX2 build picked at load.
    static void ForceBaselineCore(bool on);
    // True while the network rests: its tail has died and nothing enters it, so it is skipped.
    bool Resting() const { return resting_; }

private:
    struct Gains {
        float input;
        float wet;
    };

    Gains CoreTargets() const;
    // Runs the network over mono input sums; gains ramp from their last values over the call.
    void ProcessCore(const float* input, int frames, float* wetL, float* wetR);
    void ProcessCoreAvx2(const float* input, int frames, float* wetL, float* wetR);
    void RunCore(const float* input, int frames, float* wetL, float* wetR);
    void ProcessHalfRate(float* left, float* right, int frames, bool freeze, float dryStep);
    // Whether this block may skip the network, given what would enter it (mono sums, full rate).
    bool MayRest(const float* left, const float* right, int frames, bool freeze);
    // The write position and oscillators move as `coreFrames` core frames would move them.
    void SkipCore(int coreFrames);
    void Rest(float* left, float* right, int frames, bool freeze, float dryStep);

    int writePos_ = 0;
    CosineLfo lfo1_;
    CosineLfo lfo2_;
    float amount_ = 0.0f;
    float wetGain_ = 0.0f;
    float inputGain_ = 0.0f;
    float feedback_ = 0.0f;
    float lowpass_ = 0.7f;
    float lp1_ = 0.0f;
    float lp2_ = 0.0f;
    std::array<std::int16_t, kMemorySize> memory_{};
    std::array<float, kChunkFrames> input_{}; // mono sums entering the core
    std::array<float, kChunkFrames> wetL_{};
    std::array<float, kChunkFrames> wetR_{};
    float dryRamp_ = 1.0f;
    bool resetDryRamp_ = true;
    int mode_ = 1;
    bool phase_ = false;
    float heldSum_ = 0.0f;
    float lastWetL_ = 0.0f;
    float lastWetR_ = 0.0f;
    // Rest: every cell the lines hold is written at its head within the longest line's length, so
    // that many core frames of zero writes (with the low-passes at zero) leave the network silent.
    std::int16_t writtenBits_ = 0;
    int silentCoreFrames_ = 0;
    bool resting_ = false;
};
