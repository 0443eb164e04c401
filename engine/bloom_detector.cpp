#include "engine/bloom_detector.h"

#include "engine/tanh_block.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
float PrewarpedGain(float hz, float rate) {
    const float limited = std::min(hz, 0.49f * rate);
    return std::tan(std::numbers::pi_v<float> * limited / rate);
}

// A trapezoidal state-variable filter's coefficients, the step's invariant products taken once.
struct StepCoefficients {
    float g, k, a1, ga1;
    StepCoefficients(float gain, float damping)
        : g(gain), k(damping), a1(1.0f / (1.0f + gain * (gain + damping))), ga1(gain * a1) {}
};

// One trapezoidal state-variable step; returns (low, high).
[[gnu::always_inline]] inline void SvfStep(float x, const StepCoefficients& c, float& ic1, float& ic2,
                                           float& low, float& high) {
    const float v3 = x - ic2;
    const float v1 = c.a1 * ic1 + c.ga1 * v3;
    const float v2 = ic2 + c.g * v1;
    ic1 = 2.0f * v1 - ic1;
    ic2 = 2.0f * v2 - ic2;
    low = v2;
    high = x - c.k * v1 - v2;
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
        SvfStep(y, StepCoefficients(lowG_, damping_), lowPass.ic1, lowPass.ic2, low, high);
        SvfStep(low, StepCoefficients(highG_, damping_), highPass.ic1, highPass.ic2, low, high);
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
    for (int done = 0; done < frames;) {
        const int n = std::min(kChunk, frames - done);
        MeasureChunk(left + done, right + done, n, l, r);
        done += n;
    }
    sumLeft = l;
    sumRight = r;
}

// The filters run first, then the saturation over the whole chunk in lanes, then the sums in sample
// order: the same operations as Detect, sample by sample. A non-finite value clears the filters mid
// chunk, so such a chunk runs again through Detect from the states it started with.
void BloomDetector::MeasureChunk(const float* left, const float* right, int n, float& sumLeft,
                                 float& sumRight) {
    float yl[kChunk];
    float yr[kChunk];
    const StepCoefficients lowPass(lowG_, damping_);
    const StepCoefficients highPass(highG_, damping_);
    // Locals: the stores of yl and yr would otherwise reload and store the states every sample. The
    // members keep the chunk's start until it ends finite.
    Svf lowL = lowL_;
    Svf lowR = lowR_;
    Svf highL = highL_;
    Svf highR = highR_;
    bool finite = true;
    for (int i = 0; i < n; ++i) {
        float low = 0.0f;
        float high = 0.0f;
        float y = left[i];
        if (enabled) {
            SvfStep(y, lowPass, lowL.ic1, lowL.ic2, low, high);
            SvfStep(low, highPass, highL.ic1, highL.ic2, low, high);
            y = high;
        }
        yl[i] = y;
        y = right[i];
        if (enabled) {
            SvfStep(y, lowPass, lowR.ic1, lowR.ic2, low, high);
            SvfStep(low, highPass, highR.ic1, highR.ic2, low, high);
            y = high;
        }
        yr[i] = y;
        finite = finite && std::isfinite(yl[i]) && std::isfinite(yr[i]);
    }
    if (!finite) {
        for (int i = 0; i < n; ++i) {
            sumLeft += Detect(left[i], lowL_, highL_);
            sumRight += Detect(right[i], lowR_, highR_);
        }
        return;
    }
    lowL_ = lowL;
    lowR_ = lowR;
    highL_ = highL;
    highR_ = highR;
    if (drive > 0.001f) {
        const float gain = drive * 15.0f + 1.0f;
        for (int i = 0; i < n; ++i) {
            yl[i] *= gain;
            yr[i] *= gain;
        }
        TanhBlock(yl, yl, n);
        TanhBlock(yr, yr, n);
    }
    // Locals, in sample order: the references could alias what the loop reads.
    float l = sumLeft;
    float r = sumRight;
    for (int i = 0; i < n; ++i) {
        l += std::clamp(yl[i], -kClamp, kClamp);
        r += std::clamp(yr[i], -kClamp, kClamp);
    }
    sumLeft = l;
    sumRight = r;
}
