#include "engine/sources/karplus_string.h"

#include "engine/sources/resonator_tables.h"
#include "engine/sources/shared_noise.h"
#include "engine/state_flush.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLineMask = KarplusString::kLineSize - 1;
constexpr int kStretchMask = KarplusString::kStretchSize - 1;
constexpr float kMinDelay = 4.0f;
constexpr float kMaxDelay = 2044.0f;
constexpr float kAcPole = 0.9995833f;
constexpr float kLowPassDamping = 2.0f;

// The lines flush each value as it is written; block-end states go through FlushState.
float Flushed(float x) {
    return std::fabs(x) < kStateFloor ? 0.0f : x;
}

} // namespace

void KarplusString::Init(bool dispersionOn) {
    dispersionOn_ = dispersionOn;
    frequency_ = 220.0f / resonator_tables::kNominalRate;
    dispersion_ = 0.25f;
    brightness_ = 0.5f;
    damping_ = 0.3f;
    position_ = 0.8f;
    delay_ = 1.0f / frequency_;
    clampedPosition_ = 0.0f;
    dispersionState_ = 0.0f;
    compensation_ = 0.0f;
    phase_ = 0.0f;
    dispersionNoise_ = curvedBridge_ = 0.0f;
    outSample_ = outPrevious_ = auxSample_ = auxPrevious_ = 0.0f;
    filterBrightness_ = filterDecay_ = 0.0f;
    x1_ = x2_ = 0.0f;
    acState_ = acPrevious_ = 0.0f;
    lowPass_.Reset();
    writeIndex_ = stretchWriteIndex_ = 0;
    std::fill(std::begin(line_), std::end(line_), 0.0f);
    std::fill(std::begin(stretch_), std::end(stretch_), 0.0f);
}

float KarplusString::ReadHermite(float delay) const {
    const int integral = int(delay);
    const float t = delay - float(integral);
    // Before the write, cell writeIndex_ + k holds the sample of k steps ago.
    const int base = writeIndex_ + integral;
    const float ym1 = line_[(base - 1) & kLineMask];
    const float y0 = line_[base & kLineMask];
    const float y1 = line_[(base + 1) & kLineMask];
    const float y2 = line_[(base + 2) & kLineMask];
    const float c1 = (y1 - ym1) * 0.5f;
    const float w = y0 - y1;
    const float a = c1 + w;
    const float b = w + a + (y2 - y0) * 0.5f;
    return ((t * b - (a + b)) * t + c1) * t + y0;
}

float KarplusString::ReadLinear(float delay) const {
    const int integral = int(delay);
    const float t = delay - float(integral);
    // After the write: cell writeIndex_ + 1 is the newest sample.
    const float a = line_[(writeIndex_ + integral + 1) & kLineMask];
    const float b = line_[(writeIndex_ + integral + 2) & kLineMask];
    return a + (b - a) * t;
}

void KarplusString::Render(const float* in, float* out, float* aux, int n) {
    namespace rt = resonator_tables;
    const float delay = std::clamp(1.0f / frequency_, kMinDelay, kMaxDelay);
    float src = frequency_ * delay;
    if (src >= 0.9999f) {
        phase_ = 1.0f;
        src = 1.0f;
    }

    const float d = damping_;
    const float rtSamples = 0.07f * rt::SemitonesToRatio(96.0f * d * (2.0f - d)) * rt::kNominalRate;
    float decay = rt::SemitonesToRatio(std::max(-127.0f, -120.0f * delay / src / rtSamples));
    float b = brightness_ * brightness_;
    float cut = std::min(84.0f, 24.0f + 48.0f * d * d + 24.0f * b);
    float fc = std::min(0.499f, frequency_ * rt::SemitonesToRatio(cut));
    if (d >= 0.95f) {
        // Towards full damping the string crossfades to an undamped, fully bright loop.
        const float t = 20.0f * (d - 0.95f);
        cut += (128.0f - cut) * t;
        fc += (0.4999f - fc) * t;
        b += (1.0f - b) * t;
        decay += (1.0f - decay) * t;
    }
    lowPass_.SetCoefficients(rt::TanAccurate(fc), kLowPassDamping);

    const float targetPosition = 0.5f - 0.98f * std::fabs(position_ - 0.5f);
    const float targetCompensation = 1.0f - rt::FilterShift(cut);
    if (n <= 0) {
        filterBrightness_ = b;
        filterDecay_ = decay;
        return;
    }
    const float inv = 1.0f / float(n);
    const float brightnessStep = (b - filterBrightness_) * inv;
    const float decayStep = (decay - filterDecay_) * inv;
    const float compensationStep = (targetCompensation - compensation_) * inv;
    const float delayStep = (delay - delay_) * inv;
    const float positionStep = (targetPosition - clampedPosition_) * inv;
    const float dispersionStep = (dispersion_ - dispersionState_) * inv;

    const float nf = dispersionOn_ ? rt::SemitonesToRatio(48.0f * (brightness_ - 1.0f)) : 0.0f;
    NoiseStream noise;
    for (int t = 0; t < n; ++t) {
        filterBrightness_ += brightnessStep;
        filterDecay_ += decayStep;
        compensation_ += compensationStep;
        delay_ += delayStep;
        clampedPosition_ += positionStep;
        dispersionState_ += dispersionStep;

        phase_ += src;
        if (phase_ >= 1.0f) {
            phase_ -= 1.0f;
            float read = compensation_ * delay_ - 1.0f;
            float s;
            if (dispersionOn_) {
                const float k = dispersionState_;
                const float white = noise.NextBipolar() / (0.2f + nf);
                dispersionNoise_ += (white - dispersionNoise_) * nf;
                const float stretchPoint = k <= 0.0f ? 0.0f : k * (2.0f - k) * 0.475f;
                const float noiseAmount = k > 0.75f ? 4.0f * (k - 0.75f) : 0.0f;
                const float curve = k < 0.0f ? -k : 0.0f;
                read *= 1.0f + 0.025f * noiseAmount * noiseAmount * dispersionNoise_ -
                        0.01f * curve * curve * curvedBridge_;
                const float apDelay = read * stretchPoint;
                const float mainDelay = read - apDelay;
                if (apDelay >= 4.0f && mainDelay >= 4.0f) {
                    const float apGain = -0.618f * k / (0.15f + std::fabs(k));
                    s = ReadHermite(mainDelay);
                    const float delayed = stretch_[(stretchWriteIndex_ + int(apDelay)) & kStretchMask];
                    const float v = s + apGain * delayed;
                    stretch_[stretchWriteIndex_] = Flushed(v);
                    stretchWriteIndex_ = (stretchWriteIndex_ - 1) & kStretchMask;
                    s = delayed - apGain * v;
                } else {
                    s = ReadHermite(std::max(1.0f, read));
                }
                acState_ = kAcPole * acState_ + s - acPrevious_;
                acPrevious_ = s;
                s += (acState_ - s) * curve;
                const float value = std::fabs(s) - 0.025f;
                curvedBridge_ = (std::fabs(value) + value) * (s > 0.0f ? 1.0f : -1.5f);
            } else {
                s = ReadHermite(std::max(1.0f, read));
            }
            s += in[t];
            const float y = filterDecay_ * ((1.0f + filterBrightness_) * 0.5f * x1_ +
                                            (1.0f - filterBrightness_) * 0.25f * (s + x2_));
            x2_ = x1_;
            x1_ = s;
            const float written = Flushed(lowPass_.LowPass(y));
            line_[writeIndex_] = written;
            writeIndex_ = (writeIndex_ - 1) & kLineMask;
            outPrevious_ = outSample_;
            outSample_ = written;
            auxPrevious_ = auxSample_;
            auxSample_ = ReadLinear(clampedPosition_ * delay_);
        }
        out[t] += outPrevious_ + (outSample_ - outPrevious_) * phase_;
        aux[t] += auxPrevious_ + (auxSample_ - auxPrevious_) * phase_;
    }
    FlushTiny();
}

void KarplusString::FlushTiny() {
    lowPass_.FlushTiny();
    for (float* v : {&x1_, &x2_, &acState_, &acPrevious_, &dispersionNoise_, &outSample_, &outPrevious_,
                     &auxSample_, &auxPrevious_}) {
        FlushState(*v);
    }
}
