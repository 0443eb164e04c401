#pragma once

// The motor: a slow tremolo that also dips the resonators' brightness, fading in and out when its
// rate is switched on and off.
class Motor {
public:
    static constexpr int kChunkFrames = 256;
    static constexpr float kDipDb = -7.5f;
    static constexpr float kBrightnessDip = 0.25f;
    static constexpr float kRateGlideSeconds = 0.33333334f;
    static constexpr float kFadeOutSeconds = 1.5f;

    void Prepare(float sampleRate);
    // Audio thread: scales both channels in place. Returns true when the brightness dip changed
    // (after a scaled chunk, and once when the motor has just stopped).
    bool Process(float* left, float* right, int frames);

    float rateHz = 0.0f; // written by the setters
    float depth = 0.0f;
    float BrightnessDip() const { return brightnessDip_; }

private:
    static float Shape(float phase);

    float sampleRate_ = 48000.0f;
    float currentRate_ = 0.0f;
    float phase_ = 0.0f;
    float fade_ = 0.0f;
    float startGain_ = 1.0f;
    float endGain_ = 1.0f;
    float brightnessDip_ = 0.0f;
    bool stopped_ = true;
};
