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
void BloomDetector::MeasureChunk(const float* left, const float* right, int n, float& sumLeft, float& sumRight) {
    float yl[kChunk];
    float yr[kChunk];
    const Svf start[4] = {lowL_, lowR_, highL_, highR_};
    bool finite = true;
    for (int i = 0; i < n; ++i) {
        float low = 0.0f;
        float high = 0.0f;
        float y = left[i];
        if (enabled) {
            SvfStep(y, lowG_, damping_, lowL_.ic1, lowL_.ic2, low, high);
            SvfStep(low, highG_, damping_, highL_.ic1, highL_.ic2, low, high);
            y = high;
        }
        yl[i] = y;
        y = right[i];
        if (enabled) {
            SvfStep(y, lowG_, damping_, lowR_.ic1, lowR_.ic2, low, high);
            SvfStep(low, highG_, damping_, highR_.ic1, highR_.ic2, low, high);
            y = high;
        }
        yr[i] = y;
        finite = finite && std::isfinite(yl[i]) && std::isfinite(yr[i]);
    }
    if (!finite) {
        lowL_ = start[0];
        lowR_ = start[1];
        highL_ = start[2];
        highR_ = start[3];
        for (int i = 0; i < n; ++i) {
            sumLeft += Detect(left[i], lowL_, highL_);
            sumRight += Detect(right[i], lowR_, highR_);
        }
        return;
    }
    if (drive > 0.001f) {
        const float gain = drive * 15.0f + 1.0f;
        for (int i = 0; i < n; ++i) {
            yl[i] *= gain;
            yr[i] *= gain;
        }
        TanhBlock(yl, yl, n);
        TanhBlock(yr, yr, n);
    }
    for (int i = 0; i < n; ++i) {
        sumLeft += std::clamp(yl[i], -kClamp, kClamp);
        sumRight += std::clamp(yr[i], -kClamp, kClamp);
    }
}
