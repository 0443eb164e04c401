/*
 * A tremolo applied in place, in chunks of up to 256 frames. Each chunk moves the fade and the
 * gliding rate, advances the phase, evaluates Shape at both ends and ramps the gain linearly
 * between them. A positive rateHz starts it; otherwise it slows and fades until stopped_ is set,
 * after which the audio passes untouched.
 */
#include "engine/motor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void Motor::Prepare(float sampleRate) {
    sampleRate_ = sampleRate > 0.0f ? sampleRate : 48000.0f;
    currentRate_ = 0.0f;
    phase_ = 0.0f;
    fade_ = 0.0f;
    startGain_ = 1.0f;
    endGain_ = 1.0f;
    brightnessDip_ = 0.0f;
    stopped_ = true;
}

float Motor::Shape(float phase) {
    // Runs from 0 at phase 0 to 1 at phase 0.5 and back; the power narrows the peak, so phase 0.25
    // gives about 0.33 instead of 0.5.
    const float raised = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * phase);
    return std::pow(raised, 1.6f);
}

bool Motor::Process(float* left, float* right, int frames) {
    bool brightnessChanged = false;
    for (int start = 0; start < frames; start += kChunkFrames) {
        const int count = std::min(kChunkFrames, frames - start);
        const float chunkSeconds = float(count) / sampleRate_;
        if (rateHz > 0.0f) {
            if (stopped_) {
                stopped_ = false;
                phase_ = 0.0f;
            }
            fade_ = std::min(fade_ + chunkSeconds, 1.0f);
            // The limit of 1 keeps a long chunk from overshooting the target rate.
            currentRate_ += std::min(chunkSeconds / kRateGlideSeconds, 1.0f) * (rateHz - currentRate_);
        } else {
            if (stopped_) {
                continue;
            }
            currentRate_ -= std::min(2.0f * chunkSeconds, 1.0f) * currentRate_;
            fade_ = std::max(fade_ - chunkSeconds / kFadeOutSeconds, 0.0f);
            if (fade_ <= 0.0f) {
                // Unity gain and a zero dip are reported once, through the return value, before
                // later chunks are skipped.
                startGain_ = endGain_ = 1.0f;
                brightnessDip_ = 0.0f;
                phase_ = 0.0f;
                stopped_ = true;
                brightnessChanged = true;
                continue;
            }
        }
        const float p0 = phase_;
        float p1 = p0 + currentRate_ * chunkSeconds;
        p1 -= std::floor(p1);
        phase_ = p1;
        const float d = fade_ * depth;
        startGain_ = std::pow(10.0f, Shape(p0) * d * kDipDb / 20.0f);
        endGain_ = std::pow(10.0f, Shape(p1) * d * kDipDb / 20.0f);
        brightnessDip_ = Shape(p1) * d * kBrightnessDip;

        const float step = (endGain_ - startGain_) / float(count);
        float gain = startGain_;
        for (int i = start; i < start + count; ++i) {
            // Stepping before the multiply makes the chunk's last sample land on endGain_.
            gain += step;
            left[i] *= gain;
            right[i] *= gain;
        }
        brightnessChanged = true;
    }
    return brightnessChanged;
}
