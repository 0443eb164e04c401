/*
 * Splits the excitation into three bands, follows their levels and turns them into an energy and a
 * spectral centroid that drive a two-operator FM pair. For each sample Render runs the band
 * filters, followers, modulation index, oscillators and gain in that order, since the later stages
 * read what the earlier ones just wrote. The smoothed carrier feeds back into the next sample's
 * modulator. Init sets the values the parameter ramps start from, and FlushTiny closes each
 * Render.
 */
#include "engine/sources/fm_voice.h"

#include "engine/sources/resonator_tables.h"
#include "engine/state_flush.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPi = 6.28318530718f;
constexpr float kSplitHigh = kTwoPi * 1600.0f / resonator_tables::kNominalRate;
constexpr float kSplitLow = kTwoPi * 160.0f / resonator_tables::kNominalRate;
// One cycle spans the full 32-bit range, so the phase accumulators wrap by plain unsigned
// overflow.
constexpr float kPhaseScale = 4294967296.0f;

// Envelope follower rates (attack, decay) of the three bands.
const float kLowAttack = 0.0033333f;
const float kLowDecay = std::sqrt(5.555556e-7f);
const float kMidAttack = std::sqrt(0.00011111112f);
const float kMidDecay = 0.0033333f;
const float kHighAttack = std::sqrt(0.016666668f);
const float kHighDecay = std::sqrt(0.00011111112f);

float Follow(float value, float target, float up, float down) {
    return value + (target - value) * (target > value ? up : down);
}

// Sine table read with 12 index bits and linear interpolation; offset is in cycles.
float SineAt(std::uint32_t phase, float offsetCycles) {
    // The cast through a signed 64-bit integer lets negative offsets wrap: -0.25 cycle adds
    // 3221225472, the same as +0.75.
    const std::uint32_t p = phase + std::uint32_t(std::int64_t(offsetCycles * kPhaseScale));
    const float* sine = resonator_tables::SineTable();
    // Index 4095 also reads entry 4096, so the table needs one entry beyond its 4096 steps.
    const std::uint32_t index = p >> 20;
    const float t = float(p & 0xFFFFFu) * (1.0f / 1048576.0f);
    return sine[index] + (sine[index + 1] - sine[index]) * t;
}

float DecayCoefficient(float damping, float semitoneSpan) {
    const float samples =
        0.1f * resonator_tables::kNominalRate * resonator_tables::SemitonesToRatio(semitoneSpan * damping);
    // After that many steps 0.001 of the distance to the target is left, a 60 dB decay.
    return 1.0f - std::pow(0.001f, 1.0f / samples);
}

} // namespace

void FmVoice::Init() {
    carrier_ = 220.0f / resonator_tables::kNominalRate;
    modulator_ = carrier_;
    brightness_ = 0.5f;
    feedback_ = 0.0f;
    // No damping in 0..1 equals -1, so the next Render computes both decay coefficients.
    dampingForDecay_ = -1.0f;
    carrierPhase_ = modulatorPhase_ = 0;
    previous_ = 0.0f;
    amplitudeEnvelope_ = brightnessEnvelope_ = fmAmount_ = gain_ = 0.0f;
    high_ = Band{};
    low_ = Band{};
    lowEnvelope_ = midEnvelope_ = highEnvelope_ = centroid_ = 0.0f;
}

void FmVoice::Render(const float* in, float* out, float* aux, int n, float frequency, float ratio,
                     float brightness, float damping, float feedback) {
    // Above damping 0.9 the envelopes lose their hold: 0.95 gives 0.5, and 1 gives 0, where the
    // gain target is simply 1 and the voice sustains.
    const float e = damping < 0.9f ? 1.0f : 10.0f * (1.0f - damping);
    if (damping != dampingForDecay_) {
        dampingForDecay_ = damping;
        amplitudeDecay_ = DecayCoefficient(damping, 96.0f);
        brightnessDecay_ = DecayCoefficient(damping, 84.0f);
    }
    const float modulator = std::min(
        0.5f, frequency * resonator_tables::SemitonesToRatio(resonator_tables::FmRatioSemitones(ratio)));
    const float feedbackTarget = 2.0f * (feedback - 0.5f);

    const float inv = n > 0 ? 1.0f / float(n) : 0.0f;
    const float carrierStep = (frequency - carrier_) * inv;
    const float modulatorStep = (modulator - modulator_) * inv;
    const float brightnessStep = (brightness - brightness_) * inv;
    const float feedbackStep = (feedbackTarget - feedback_) * inv;

    for (int t = 0; t < n; ++t) {
        carrier_ += carrierStep;
        modulator_ += modulatorStep;
        brightness_ += brightnessStep;
        feedback_ += feedbackStep;

        const float x = in[t];
        high_.Step(x, kSplitHigh);
        low_.Step(high_.lp, kSplitLow);
        lowEnvelope_ = Follow(lowEnvelope_, std::fabs(low_.lp), kLowAttack, kLowDecay);
        midEnvelope_ = Follow(midEnvelope_, std::fabs(low_.hp), kMidAttack, kMidDecay);
        highEnvelope_ = Follow(highEnvelope_, std::fabs(high_.hp), kHighAttack, kHighDecay);
        const float energy = lowEnvelope_ + midEnvelope_ + highEnvelope_;
        centroid_ =
            Follow(centroid_, (0.5f * midEnvelope_ + highEnvelope_) / (energy + 0.001f), 0.05f, 0.001f);
        amplitudeEnvelope_ = Follow(amplitudeEnvelope_, energy, 0.05f, amplitudeDecay_);
        // The energy term peaks at 2 for energy 1 and turns negative beyond energy 2.
        brightnessEnvelope_ =
            Follow(brightnessEnvelope_, 2.0f * energy * (2.0f - energy) * centroid_, 0.01f, brightnessDecay_);

        const float bb = brightness_ * brightness_;
        // Up to a squared brightness of 0.5 only the range grows; past it the floor rises instead.
        // Brightness 0.5 gives min 0 and max 0.5, brightness 1 gives 1 and 1.
        const float fmMin = bb < 0.5f ? 0.0f : 2.0f * bb - 1.0f;
        const float fmMax = bb < 0.5f ? 2.0f * bb : 1.0f;
        const float fmEnvelope = 0.5f + e * (brightnessEnvelope_ - 0.5f);
        const float target = 2.0f * (fmMin + fmMax * fmEnvelope);
        const float maxStep = 0.005f + 0.015f * fmMax;
        fmAmount_ += std::clamp(target - fmAmount_, -maxStep, maxStep);

        // The sign picks one path: negative bends the modulator's frequency, positive its phase,
        // and 0 disables both.
        const float frequencyFeedback = feedback_ < 0.0f ? 0.5f * feedback_ * feedback_ : 0.0f;
        const float phaseFeedback = feedback_ > 0.0f ? 0.25f * feedback_ * feedback_ : 0.0f;
        modulatorPhase_ +=
            std::uint32_t(std::int64_t((1.0f + previous_ * frequencyFeedback) * modulator_ * kPhaseScale));
        carrierPhase_ += std::uint32_t(std::int64_t(carrier_ * kPhaseScale));
        const float mod = SineAt(modulatorPhase_, phaseFeedback * previous_);
        const float car = SineAt(carrierPhase_, fmAmount_ * mod);

        gain_ += ((1.0f + e * (amplitudeEnvelope_ - 1.0f)) - gain_) * (0.005f + 0.045f * fmAmount_);
        out[t] = (car + 0.5f * mod) * gain_;
        aux[t] = 0.5f * mod * gain_;
        previous_ += (car - previous_) * 0.1f;
    }
    FlushTiny();
}

// hp is not listed because Band::Step overwrites it before reading it.
void FmVoice::FlushTiny() {
    for (float* v : {&high_.lp, &high_.bp, &low_.lp, &low_.bp, &lowEnvelope_, &midEnvelope_, &highEnvelope_,
                     &amplitudeEnvelope_, &brightnessEnvelope_, &centroid_, &gain_, &previous_}) {
        FlushState(*v);
    }
}
