#pragma once

#include "engine/sources/svf.h"

// One plucked/bowed string: a delay line with a brightness-dependent damping filter, optional
// dispersion (an all-pass stretch line and noise on the read point) and linear resampling for notes
// below the shortest period the line can hold.
class KarplusString {
public:
    static constexpr int kLineSize = 2048;
    static constexpr int kStretchSize = 1024;

    void Init(bool dispersionOn);
    void SetFrequency(float f) { frequency_ = f; }
    float Frequency() const { return frequency_; }
    void SetDispersion(float x) { dispersion_ = x; }
    void SetBrightness(float x) { brightness_ = x; }
    void SetDamping(float x) { damping_ = x; }
    void SetPosition(float x) { position_ = x; }
    // Audio thread: adds n samples into out and aux.
    void Render(const float* in, float* out, float* aux, int n);

private:
    void FlushTiny();

    bool dispersionOn_ = false;
    float frequency_ = 0.0f;
    float dispersion_ = 0.0f;
    float brightness_ = 0.0f;
    float damping_ = 0.0f;
    float position_ = 0.0f;

    float delay_ = 0.0f;
    float clampedPosition_ = 0.0f;
    float dispersionState_ = 0.0f;
    float compensation_ = 1.0f;
    float phase_ = 0.0f;
    float dispersionNoise_ = 0.0f;
    float curvedBridge_ = 0.0f;
    float outSample_ = 0.0f;
    float outPrevious_ = 0.0f;
    float auxSample_ = 0.0f;
    float auxPrevious_ = 0.0f;
    float filterBrightness_ = 0.0f;
    float filterDecay_ = 0.0f;
    float x1_ = 0.0f;
    float x2_ = 0.0f;
    float acState_ = 0.0f;
    float acPrevious_ = 0.0f;
    Svf lowPass_;
    int writeIndex_ = 0;
    int stretchWriteIndex_ = 0;
    float line_[kLineSize]{};
    float stretch_[kStretchSize]{};
};
