#include "engine/reverb.h"

#include "engine/sources/reverb_memory.h"
#include "engine/state_flush.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kHalfRateThreshold = 88200.0;
constexpr double kMinRate = 8000.0;
constexpr int kLfoInterval = 32; // core frames between oscillator steps
constexpr float kLfo1Hz = 0.5f;
constexpr float kLfo2Hz = 0.3f;
constexpr float kDiffusion = 0.625f;
constexpr float kOutputGain = 1.88f;
constexpr float kFreezeFeedback = 0.999f;
constexpr float kDefaultMix = 0.3f;
constexpr float kDefaultSize = 0.5f;
constexpr float kDefaultDamping = 0.5f;

// Smear tap of the first input allpass and the modulated taps of the two loop delays.
constexpr float kSmearBase = 10.0f;
constexpr float kSmearDepth = 80.0f;
constexpr int kSmearWrite = 100;
constexpr float kDel2TapBase = 6261.0f;
constexpr float kDel2TapDepth = 50.0f;
constexpr float kDel1TapBase = 4460.0f;
constexpr float kDel1TapDepth = 40.0f;

float Sanitised(float value, float fallback) {
    return std::isnan(value) ? fallback : std::clamp(value, 0.0f, 1.0f);
}

} // namespace

void Reverb::Prepare(double sampleRate) {
    const double rate = std::isnan(sampleRate) ? 48000.0 : sampleRate;
    const double coreRateBase = std::max(kMinRate, rate);
    mode_ = coreRateBase >= kHalfRateThreshold ? 2 : 1;
    const double coreRate = coreRateBase / mode_;

    memory_.fill(0);
    writePos_ = 0;
    lfo1_.Init(float(kLfo1Hz * kLfoInterval / coreRate));
    lfo2_.Init(float(kLfo2Hz * kLfoInterval / coreRate));

    lowpass_ = 0.7f;
    lp1_ = lp2_ = 0.0f;
    amount_ = wetGain_ = inputGain_ = 0.0f;
    phase_ = false;
    heldSum_ = 0.0f;
    lastWetL_ = lastWetR_ = 0.0f;
    resetDryRamp_ = true;
    writtenBits_ = 0;
    silentCoreFrames_ = 0;
    resting_ = false;
}

// The longest line of the network (del2).
constexpr int kLongestLine = 6312;
constexpr int kSilentFramesCap = 1 << 30;

// Input and wet gain move together so that their product, the loudness of the tail, depends on the mix
// alone; the loop gain (feedback) sets the split between them.
Reverb::Gains Reverb::CoreTargets() const {
    const float c = amount_;
    const float g = c * (2.0f - c);
    const float f = 0.2f * (1.0f - 0.333f * feedback_);
    return {f * g * (2.0f - g), 0.4f / f};
}

bool Reverb::MayRest(const float* left, const float* right, int frames, bool freeze) {
    const bool tailDead = silentCoreFrames_ >= kLongestLine && lp1_ == 0.0f && lp2_ == 0.0f &&
                          lastWetL_ == 0.0f && lastWetR_ == 0.0f;
    if (!tailDead) {
        return false;
    }
    bool silentInput = freeze || (inputGain_ == 0.0f && CoreTargets().input == 0.0f);
    for (int i = 0; i < frames && !silentInput; ++i) {
        const float sum = left[i] + right[i];
        if (sum != 0.0f && std::isfinite(sum)) {
            return false;
        }
    }
    return true;
}

void Reverb::SkipCore(int coreFrames) {
    // The oscillators step on every core frame that brings the write position to a multiple of the
    // interval: the first after writePos mod interval frames (a whole interval from a multiple).
    const int phase = writePos_ & (kLfoInterval - 1);
    const int first = phase == 0 ? kLfoInterval : phase;
    const int steps = coreFrames >= first ? (coreFrames - first) / kLfoInterval + 1 : 0;
    for (int i = 0; i < steps; ++i) {
        lfo1_.Next();
        lfo2_.Next();
    }
    writePos_ = (writePos_ - coreFrames) & reverb_memory::kMask;
    if (coreFrames > 0) { // a core call ends on its targets
        const Gains targets = CoreTargets();
        inputGain_ = targets.input;
        wetGain_ = targets.wet;
    }
}

void Reverb::ProcessCore(const float* input, int frames, float* wetL, float* wetR) {
    // Lines follow one another in the memory; a line's head is offset 0, its tail offset length - 1.
    constexpr Line ap[4] = {{0, 150}, {151, 214}, {366, 319}, {686, 527}};
    constexpr Line dap1a{1214, 2182}, dap1b{3397, 2690}, del1{6088, 4501};
    constexpr Line dap2a{10590, 2525}, dap2b{13116, 2197}, del2{15314, 6312};

    const Gains targets = CoreTargets();
    const float inputTarget = targets.input;
    const float wetTarget = targets.wet;
    const float inputStep = (inputTarget - inputGain_) / float(frames);
    const float wetStep = (wetTarget - wetGain_) / float(frames);
    const float feedback = feedback_;
    const float lowpass = lowpass_;
    // The state runs in locals: the 16-bit memory stores could alias writtenBits_ and the wet stores
    // every float member, which would force a reload and store of each one per sample.
    std::int16_t* memory = memory_.data();
    int writePos = writePos_;
    std::int16_t writtenBits = writtenBits_;
    CosineLfo lfo1 = lfo1_;
    CosineLfo lfo2 = lfo2_;
    float inputGain = inputGain_;
    float wetGain = wetGain_;
    float lp1 = lp1_;
    float lp2 = lp2_;
    const auto read = [&](Line line, int offset) {
        return reverb_memory::Read(memory, writePos + line.base + offset);
    };
    const auto readTap = [&](Line line, float offset) {
        return reverb_memory::ReadInterpolated(memory, writePos + line.base, offset);
    };
    const auto write = [&](Line line, int offset, float value) {
        writtenBits |= reverb_memory::Write(memory, writePos + line.base + offset, value);
    };

    for (int i = 0; i < frames; ++i) {
        inputGain += inputStep;
        wetGain += wetStep;
        writePos = (writePos - 1) & reverb_memory::kMask;
        if ((writePos & (kLfoInterval - 1)) == 0) {
            lfo1.Next();
            lfo2.Next();
        }
        const float o1 = lfo1.y1 + 0.5f;
        const float o2 = lfo2.y1 + 0.5f;

        write(ap[0], kSmearWrite, readTap(ap[0], kSmearBase + kSmearDepth * o1));

        float a = input[i] * inputGain;
        for (const Line line : ap) {
            const float t = read(line, line.length - 1);
            a += kDiffusion * t;
            write(line, 0, a);
            a = t - kDiffusion * a;
        }
        const float diffused = a;

        // Left branch, fed by the right branch's delay.
        a = diffused + feedback * readTap(del2, kDel2TapBase + kDel2TapDepth * o2);
        lp1 += lowpass * (a - lp1);
        a = lp1;
        float t = read(dap1a, dap1a.length - 1);
        a -= kDiffusion * t;
        write(dap1a, 0, a);
        a = kDiffusion * a + t;
        t = read(dap1b, dap1b.length - 1);
        a += kDiffusion * t;
        write(dap1b, 0, a);
        a = t - kDiffusion * a;
        write(del1, 0, a);
        wetL[i] = wetGain * a;

        // Right branch, fed by the left branch's delay.
        a = diffused + feedback * readTap(del1, kDel1TapBase + kDel1TapDepth * o1);
        lp2 += lowpass * (a - lp2);
        a = lp2;
        t = read(dap2a, dap2a.length - 1);
        a += kDiffusion * t;
        write(dap2a, 0, a);
        a = t - kDiffusion * a;
        t = read(dap2b, dap2b.length - 1);
        a -= kDiffusion * t;
        write(dap2b, 0, a);
        a = kDiffusion * a + t;
        write(del2, 0, a);
        wetR[i] = wetGain * a;
    }
    inputGain_ = inputTarget;
    wetGain_ = wetTarget;
    writePos_ = writePos;
    writtenBits_ = writtenBits;
    lfo1_ = lfo1;
    lfo2_ = lfo2;
    lp1_ = lp1;
    lp2_ = lp2;
    silentCoreFrames_ = writtenBits_ == 0 ? std::min(silentCoreFrames_ + frames, kSilentFramesCap) : 0;
    writtenBits_ = 0;
}

void Reverb::Process(const ReverbSettings& settings, float* left, float* right, int frames) {
    const float mix = Sanitised(settings.mix, kDefaultMix);
    const bool freeze = settings.freeze;
    amount_ = mix * mix;
    if (freeze) {
        feedback_ = kFreezeFeedback;
        lowpass_ = 1.0f;
    } else {
        feedback_ = 0.3f + 0.65f * Sanitised(settings.size, kDefaultSize);
        lowpass_ = 0.85f - 0.6f * Sanitised(settings.damping, kDefaultDamping);
    }
    const float dryTarget = (1.0f - amount_) * (1.0f + amount_);
    if (frames <= 0) {
        return;
    }
    if (resetDryRamp_) {
        dryRamp_ = dryTarget;
        resetDryRamp_ = false;
    }
    const float dryStep = (dryTarget - dryRamp_) / float(frames);

    const bool rest = MayRest(left, right, frames, freeze);
    if (rest && !resting_) {
        // Cells outside the lines slide into them as the write position moves: clear them once, so the
        // skipped frames leave the memory as the zero writes would have.
        memory_.fill(0);
    }
    resting_ = rest;
    if (rest) {
        Rest(left, right, frames, freeze, dryStep);
    } else if (mode_ == 2) {
        ProcessHalfRate(left, right, frames, freeze, dryStep);
    } else {
        float* input = input_.data();
        for (int start = 0; start < frames; start += kChunkFrames) {
            const int count = std::min(kChunkFrames, frames - start);
            float* l = left + start;
            float* r = right + start;
            for (int i = 0; i < count; ++i) {
                // Nothing enters while the tail is held; a non-finite sample must not reach the loop.
                const float sum = l[i] + r[i];
                input[i] = (freeze || !std::isfinite(sum)) ? 0.0f : sum;
            }
            ProcessCore(input, count, wetL_.data(), wetR_.data());
            for (int i = 0; i < count; ++i) {
                dryRamp_ += dryStep;
                l[i] = dryRamp_ * l[i] + kOutputGain * wetL_[std::size_t(i)];
                r[i] = dryRamp_ * r[i] + kOutputGain * wetR_[std::size_t(i)];
            }
        }
    }
    dryRamp_ = dryTarget;

    // The loop's low-pass states are the only float recursion; keep them out of the denormal range.
    FlushState(lp1_);
    FlushState(lp2_);
}

void Reverb::Rest(float* left, float* right, int frames, bool freeze, float dryStep) {
    int coreFrames = frames;
    if (mode_ == 2) {
        // The decimator's open pair carries on as if the core ran.
        coreFrames = 0;
        for (int i = 0; i < frames; ++i) {
            coreFrames += phase_ ? 1 : 0;
            if (!phase_) {
                const float sum = left[i] + right[i];
                heldSum_ = (freeze || !std::isfinite(sum)) ? 0.0f : sum;
            }
            phase_ = !phase_;
        }
    }
    SkipCore(coreFrames);
    // The silent network adds a wet +0 to every frame, as it would have.
    for (int i = 0; i < frames; ++i) {
        dryRamp_ += dryStep;
        left[i] = dryRamp_ * left[i] + kOutputGain * 0.0f;
        right[i] = dryRamp_ * right[i] + kOutputGain * 0.0f;
    }
}

void Reverb::ProcessHalfRate(float* left, float* right, int frames, bool freeze, float dryStep) {
    constexpr int kInputChunk = 2 * kChunkFrames;
    float* input = input_.data();
    for (int start = 0; start < frames; start += kInputChunk) {
        const int count = std::min(kInputChunk, frames - start);
        float* l = left + start;
        float* r = right + start;

        // Decimate pairs of input frames by their mean, carrying an open pair across chunks.
        const bool startPhase = phase_;
        int coreFrames = 0;
        for (int i = 0; i < count; ++i) {
            const float sum = l[i] + r[i];
            const float x = (freeze || !std::isfinite(sum)) ? 0.0f : sum;
            if (phase_) {
                input[coreFrames++] = (heldSum_ + x) * 0.5f;
            } else {
                heldSum_ = x;
            }
            phase_ = !phase_;
        }
        if (coreFrames > 0) {
            ProcessCore(input, coreFrames, wetL_.data(), wetR_.data());
        }

        // Upsample: the frame completing a pair takes the mean of the new and the previous wet frame.
        bool completes = startPhase;
        int j = 0;
        for (int i = 0; i < count; ++i) {
            float wl = lastWetL_;
            float wr = lastWetR_;
            if (completes) {
                wl = (wetL_[std::size_t(j)] + lastWetL_) * 0.5f;
                wr = (wetR_[std::size_t(j)] + lastWetR_) * 0.5f;
                lastWetL_ = wetL_[std::size_t(j)];
                lastWetR_ = wetR_[std::size_t(j)];
                ++j;
            }
            completes = !completes;
            dryRamp_ += dryStep;
            l[i] = dryRamp_ * l[i] + kOutputGain * wl;
            r[i] = dryRamp_ * r[i] + kOutputGain * wr;
        }
    }
}
