#pragma once

// Band-limits and saturates the cloud's output to measure how much of it feeds back into the
// resonators as bloom. Its output is only measured, never heard.
class BloomDetector {
public:
    static constexpr float kUpperHz = 8000.0f;
    static constexpr float kLowerHz = 40.0f;
    static constexpr float kResonance = 0.25f;
    static constexpr float kDrive = 0.4f;
    static constexpr float kClamp = 0.85f;

    void Prepare(float sampleRate);
    void Clear();
    // Audio thread: the sum of the clamped detector output over the block, per channel.
    void Measure(const float* left, const float* right, int frames, float& sumLeft, float& sumRight);

    float drive = kDrive;
    bool enabled = true;

private:
    struct Svf {
        float ic1 = 0.0f;
        float ic2 = 0.0f;
    };
    static constexpr int kChunk = 64;
    float Detect(float x, Svf& lowPass, Svf& highPass);
    void MeasureChunk(const float* left, const float* right, int n, float& sumLeft, float& sumRight);
    void UpdateCoefficients();

    float sampleRate_ = 48000.0f;
    float lowG_ = 0.0f;
    float highG_ = 0.0f;
    float damping_ = 1.0f;
    Svf lowL_, lowR_, highL_, highR_;
};
