#pragma once

#include "engine/sources/cosine_lfo.h"
#include "engine/sources/reverb_memory.h"

#include <cstdint>

// Plate-like reverb on a part's 16-bit reverb memory (32,768 cells): four input all-passes into a
// figure-eight tank of two all-pass pairs and two modulated delays. Used by model 5 and the string synth.
class CoreReverb {
public:
    static constexpr int kCells = reverb_memory::kCells;

    void Init(std::int16_t* memory);
    void Clear();
    void SetAmount(float x) { amount_ = x; }
    void SetInputGain(float x) { inputGain_ = x; }
    void SetTime(float x) { time_ = x; }
    void SetDiffusion(float x) { diffusion_ = x; }
    void SetLowPass(float x) { lowPass_ = x; }
    void SetLfoDepth(float x) { lfoDepth_ = x; }
    // Audio thread, in place.
    void Process(float* left, float* right, int n);

private:
    float Read(int head, int offset) const;
    float ReadInterpolated(int head, float offset) const;
    void Write(int head, float value);

    std::int16_t* memory_ = nullptr;
    int writePosition_ = 0;
    int lfoCounter_ = 0;
    float amount_ = 0.0f;
    float inputGain_ = 0.0f;
    float time_ = 0.0f;
    float diffusion_ = 0.625f;
    float lowPass_ = 0.7f;
    float lfoDepth_ = 1.0f;
    float lp1_ = 0.0f;
    float lp2_ = 0.0f;
    float lfoValue1_ = 0.5f;
    float lfoValue2_ = 0.5f;
    CosineLfo lfo1_;
    CosineLfo lfo2_;
};
