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

namespace {

// Before the write, cell writeIndex + k holds the sample of k steps ago.
inline float ReadHermite(const float* line, int writeIndex, float delay) {
    const int integral = int(delay);
    const float t = delay - float(integral);
    const int base = writeIndex + integral;
    const float ym1 = line[(base - 1) & kLineMask];
    const float y0 = line[base & kLineMask];
    const float y1 = line[(base + 1) & kLineMask];
    const float y2 = line[(base + 2) & kLineMask];
    const float c1 = (y1 - ym1) * 0.5f;
    const float w = y0 - y1;
    const float a = c1 + w;
    const float b = w + a + (y2 - y0) * 0.5f;
    return ((t * b - (a + b)) * t + c1) * t + y0;
}

// After the write: cell writeIndex + 1 is the newest sample.
inline float ReadLinear(const float* line, int writeIndex, float delay) {
    const int integral = int(delay);
    const float t = delay - float(integral);
    const float a = line[(writeIndex + integral + 1) & kLineMask];
    const float b = line[(writeIndex + integral + 2) & kLineMask];
    return a + (b - a) * t;
}

} // namespace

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
    // The state lives in locals for the loop: the line and output stores would otherwise alias every
    // float member and force a reload and store of each one per sample.
    float filterBrightness = filterBrightness_;
    float filterDecay = filterDecay_;
    float compensation = compensation_;
    float delayNow = delay_;
    float position = clampedPosition_;
    float dispersion = dispersionState_;
    float phase = phase_;
    float dispersionNoise = dispersionNoise_;
    float curvedBridge = curvedBridge_;
    float outSample = outSample_;
    float outPrevious = outPrevious_;
    float auxSample = auxSample_;
    float auxPrevious = auxPrevious_;
    float x1 = x1_;
    float x2 = x2_;
    float acState = acState_;
    float acPrevious = acPrevious_;
    Svf lowPass = lowPass_;
    int writeIndex = writeIndex_;
    int stretchWriteIndex = stretchWriteIndex_;
    float* line = line_;
    float* stretch = stretch_;
    NoiseStream noise;
    for (int t = 0; t < n; ++t) {
        filterBrightness += brightnessStep;
        filterDecay += decayStep;
        compensation += compensationStep;
        delayNow += delayStep;
        position += positionStep;
        dispersion += dispersionStep;

        phase += src;
        if (phase >= 1.0f) {
            phase -= 1.0f;
            float read = compensation * delayNow - 1.0f;
            float s;
            if (dispersionOn_) {
                const float k = dispersion;
                const float white = noise.NextBipolar() / (0.2f + nf);
                dispersionNoise += (white - dispersionNoise) * nf;
                const float stretchPoint = k <= 0.0f ? 0.0f : k * (2.0f - k) * 0.475f;
                const float noiseAmount = k > 0.75f ? 4.0f * (k - 0.75f) : 0.0f;
                const float curve = k < 0.0f ? -k : 0.0f;
                read *= 1.0f + 0.025f * noiseAmount * noiseAmount * dispersionNoise -
                        0.01f * curve * curve * curvedBridge;
                const float apDelay = read * stretchPoint;
                const float mainDelay = read - apDelay;
                if (apDelay >= 4.0f && mainDelay >= 4.0f) {
                    const float apGain = -0.618f * k / (0.15f + std::fabs(k));
                    s = ReadHermite(line, writeIndex, mainDelay);
                    const float delayed = stretch[(stretchWriteIndex + int(apDelay)) & kStretchMask];
                    const float v = s + apGain * delayed;
                    stretch[stretchWriteIndex] = Flushed(v);
                    stretchWriteIndex = (stretchWriteIndex - 1) & kStretchMask;
                    s = delayed - apGain * v;
                } else {
                    s = ReadHermite(line, writeIndex, std::max(1.0f, read));
                }
                acState = kAcPole * acState + s - acPrevious;
                acPrevious = s;
                s += (acState - s) * curve;
                const float value = std::fabs(s) - 0.025f;
                curvedBridge = (std::fabs(value) + value) * (s > 0.0f ? 1.0f : -1.5f);
            } else {
                s = ReadHermite(line, writeIndex, std::max(1.0f, read));
            }
            s += in[t];
            const float y = filterDecay * ((1.0f + filterBrightness) * 0.5f * x1 +
                                           (1.0f - filterBrightness) * 0.25f * (s + x2));
            x2 = x1;
            x1 = s;
            const float written = Flushed(lowPass.LowPass(y));
            line[writeIndex] = written;
            writeIndex = (writeIndex - 1) & kLineMask;
            outPrevious = outSample;
            outSample = written;
            auxPrevious = auxSample;
            auxSample = ReadLinear(line, writeIndex, position * delayNow);
        }
        out[t] += outPrevious + (outSample - outPrevious) * phase;
        aux[t] += auxPrevious + (auxSample - auxPrevious) * phase;
    }
    filterBrightness_ = filterBrightness;
    filterDecay_ = filterDecay;
    compensation_ = compensation;
    delay_ = delayNow;
    clampedPosition_ = position;
    dispersionState_ = dispersion;
    phase_ = phase;
    dispersionNoise_ = dispersionNoise;
    curvedBridge_ = curvedBridge;
    outSample_ = outSample;
    outPrevious_ = outPrevious;
    auxSample_ = auxSample;
    auxPrevious_ = auxPrevious;
    x1_ = x1;
    x2_ = x2;
    acState_ = acState;
    acPrevious_ = acPrevious;
    lowPass_ = lowPass;
    writeIndex_ = writeIndex;
    stretchWriteIndex_ = stretchWriteIndex;
    FlushTiny();
}

void KarplusString::FlushTiny() {
    lowPass_.FlushTiny();
    for (float* v : {&x1_, &x2_, &acState_, &acPrevious_, &dispersionNoise_, &outSample_, &outPrevious_,
                     &auxSample_, &auxPrevious_}) {
        FlushState(*v);
    }
}
