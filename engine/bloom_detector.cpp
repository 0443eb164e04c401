#include "engine/bloom_detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
float PrewarpedGain(float hz, float rate) {
    const float limited = std::min(hz, 0.49f * rate);
    return std::tan(std::numbers::pi_v<float> * limited / rate);
}

// One trapezoidal state-variable step; returns (low, high).
void SvfStep(float x, float g, float k, float& ic1, float& ic2, float& low, float& high) {
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float v3 = x - ic2;
    const float v1 = a1 * ic1 + g * a1 * v3;
    const float v2 = ic2 + g * v1;
    ic1 = 2.0f * v1 - ic1;
    ic2 = 2.0f * v2 - ic2;
    low = v2;
    high = x - k * v1 - v2;
}
} // namespace

void BloomDetector::Prepare(float sampleRate) {
    sampleRate_ = std::max(1.0f, sampleRate);
    damping_ = 1.0f / (2.0f * kResonance + 0.5f);
    UpdateCoefficients();
    Clear();
}

void BloomDetector::UpdateCoefficients() {
    lowG_ = PrewarpedGain(kUpperHz, sampleRate_);
    highG_ = PrewarpedGain(kLowerHz, sampleRate_);
}

void BloomDetector::Clear() { lowL_ = lowR_ = highL_ = highR_ = Svf{}; }

float BloomDetector::Detect(float x, Svf& lowPass, Svf& highPass) {
    float y = x;
    if (enabled) {
        float low = 0.0f;
        float high = 0.0f;
        SvfStep(y, lowG_, damping_, lowPass.ic1, lowPass.ic2, low, high);
        SvfStep(low, highG_, damping_, highPass.ic1, highPass.ic2, low, high);
        y = high;
    }
    if (drive > 0.001f) {
        y = std::tanh((drive * 15.0f + 1.0f) * y);
    }
    if (!std::isfinite(y)) {
        Clear();
        return 0.0f;
    }
    return std::clamp(y, -kClamp, kClamp);
}

void BloomDetector::Measure(const float* left, const float* right, int frames, float& sumLeft,
                            float& sumRight) {
    float l = 0.0f;
    float r = 0.0f;
    for (int i = 0; i < frames; ++i) {
        l += Detect(left[i], lowL_, highL_);
        r += Detect(right[i], lowR_, highR_);
    }
    sumLeft = l;
    sumRight = r;
}
