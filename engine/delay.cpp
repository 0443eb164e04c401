#include "engine/delay.h"

#include "engine/state_flush.h"
#include "engine/tanh_block.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace {

constexpr double kMinTimeMs = 5.0;
constexpr double kMaxTimeMs = 8000.0;
constexpr double kFreeTimeRange = 546.0; // 5 ms × 546 = 2730 ms at the top of the knob
constexpr float kMinTempo = 20.0f;
constexpr float kMaxFeedback = 1.25f;
constexpr double kGlideRate = 0.0005; // per sample
constexpr double kRetargetThresholdSeconds = 0.001;
constexpr double kCrossfadeSeconds = 0.01;
constexpr float kToneOff = 1e-4f;
constexpr float kLowPassTopHz = 18000.0f;
constexpr float kLowPassRangeHz = 17300.0f; // down to 700 Hz at tone -1
constexpr float kHighPassBottomHz = 20.0f;
constexpr float kHighPassRangeHz = 2180.0f; // up to 2200 Hz at tone +1
constexpr float kDenormalGuard = 1e-18f;

struct Division {
    double beats;
    const char* label;
};

constexpr Division kDivisions[Delay::kDivisionCount] = {
    {0.0625, "1/64"},     {0.125, "1/32"}, {0.16666667, "1/16T"}, {0.25, "1/16"},
    {0.33333334, "1/8T"}, {0.5, "1/8"},    {0.6666667, "1/4T"},   {1.0, "1/4"},
    {1.3333334, "1/4D"},  {1.5, "3/8"},    {2.0, "1/2"},          {2.6666667, "1/2D"},
    {4.0, "1/1"},         {6.0, "3/2"},    {8.0, "2/1"},          {16.0, "4/1"},
};

float Finite(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

// What enters a line: a non-finite sample would circulate for ever and mute the output, so it is
// dropped. Adding and removing the guard flushes values far below audibility to zero before they
// decay into the slow denormal range; audio-range samples pass bit for bit.
float Storable(float x) {
    return std::isfinite(x) ? (x + kDenormalGuard) - kDenormalGuard : 0.0f;
}

// The equal-power gains of a fade a fraction q of the way through: the cosine and sine of a quarter
// turn times q, from one library call, bit for bit as std::cos and std::sin.
void QuarterTurn(float q, float& cosine, float& sine) {
    ::sincosf(q * float(std::numbers::pi) * 0.5f, &sine, &cosine);
}

std::atomic<bool> gSampleBySample{false};

} // namespace

void Delay::ForceSampleBySample(bool on) { gSampleBySample.store(on, std::memory_order_relaxed); }

double Delay::DivisionBeats(int index) {
    return kDivisions[std::clamp(index, 0, kDivisionCount - 1)].beats;
}

const char* Delay::DivisionLabel(int index) {
    return kDivisions[std::clamp(index, 0, kDivisionCount - 1)].label;
}

double Delay::TimeMs(const DelaySettings& settings, float tempoBpm) {
    const float knob = std::clamp(Finite(settings.timeKnob, 0.0f), 0.0f, 1.0f);
    if (settings.sync) {
        const int index =
            std::clamp(int(std::lround(knob * float(kDivisionCount - 1))), 0, kDivisionCount - 1);
        const float tempo = std::max(Finite(tempoBpm, kMinTempo), kMinTempo);
        return 60000.0 / double(tempo) * kDivisions[index].beats;
    }
    return kMinTimeMs * std::pow(kFreeTimeRange, double(knob));
}

void Delay::Prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    const int length = 4 + int(kMaxSeconds * std::max(0.0, sampleRate));
    lineL_.assign(std::size_t(length), 0.0f);
    lineR_.assign(std::size_t(length), 0.0f);
    writePos_ = 0;
    initialised_ = false;
    mixUnheard_ = true;
    crossfading_ = false;
    crossfadeCounter_ = 0;
    toneStateL_ = toneStateR_ = 0.0f;
    current_ = target_ = crossfadeFrom_ = crossfadeTo_ = timeMs_ * 0.001 * sampleRate_;
    UpdateTone();
}

void Delay::TakeOver(const DelaySettings& settings, float tempoBpm) {
    // The setters store values unchanged; anything non-finite is read as the neutral setting.
    mix_ = std::clamp(Finite(settings.mix, 0.0f), 0.0f, 1.0f);
    if (mixUnheard_) {
        mixHeard_ = mix_;
        mixUnheard_ = false;
    }
    feedback_ = std::clamp(Finite(settings.feedback, 0.0f), 0.0f, kMaxFeedback);
    pingPong_ = settings.pingPong;
    const float tone = std::clamp(Finite(settings.tone, 0.0f), -1.0f, 1.0f);
    if (tone != tone_) {
        tone_ = tone;
        UpdateTone();
    }
    const int mode = settings.timeChangeMode == 1 ? 1 : 0;
    const std::uint32_t resets = settings.timeRampResets.load(std::memory_order_relaxed);
    if (mode != timeChangeMode_ || resets != timeRampResetsSeen_) {
        timeChangeMode_ = mode;
        timeRampResetsSeen_ = resets;
        ClearTimeRamps();
    }
    SetTime(TimeMs(settings, tempoBpm));
}

void Delay::SetTime(double milliseconds) {
    timeMs_ = std::clamp(milliseconds, kMinTimeMs, kMaxTimeMs);
    // The longest time always fits the lines; the bound only guards a rate that is not positive.
    const double rate = sampleRate_ > 0.0 ? sampleRate_ : 0.0;
    const double d = std::clamp(timeMs_ * 0.001 * rate, 0.0, std::max(0.0, double(LineLength() - 4)));
    if (!initialised_) {
        initialised_ = true;
        current_ = d;
    } else if (timeChangeMode_ == 1 && !crossfading_) {
        if (std::fabs(d - current_) > kRetargetThresholdSeconds * sampleRate_) {
            StartCrossfade(current_, d);
        } else {
            current_ = d;
        }
    }
    target_ = d;
}

int Delay::FadeLength() const {
    return std::max(1, int(sampleRate_ * kCrossfadeSeconds));
}

void Delay::StartCrossfade(double from, double to) {
    crossfading_ = true;
    crossfadeFrom_ = from;
    crossfadeTo_ = to;
    crossfadeCounter_ = 0;
}

// A new mode, or the time-change setter, starts from the tap in use with neither ramp running: a
// crossfade collapses onto the tap it mostly plays, and the glide's target waits for the next time.
void Delay::ClearTimeRamps() {
    if (crossfading_) {
        current_ = 2 * crossfadeCounter_ >= FadeLength() ? crossfadeTo_ : crossfadeFrom_;
    }
    crossfading_ = false;
    crossfadeCounter_ = 0;
    crossfadeFrom_ = crossfadeTo_ = target_ = current_;
}

void Delay::UpdateTone() {
    if (std::fabs(tone_) < kToneOff) {
        toneMode_ = 0;
        return;
    }
    toneMode_ = tone_ < 0.0f ? -1 : 1;
    const float cornerHz = tone_ < 0.0f ? kLowPassTopHz - kLowPassRangeHz * std::fabs(tone_)
                                        : kHighPassBottomHz + kHighPassRangeHz * tone_;
    const double rate = sampleRate_ > 0.0 ? sampleRate_ : 48000.0;
    toneCoefficient_ = float(1.0 - std::exp(-2.0 * std::numbers::pi * double(cornerHz) / rate));
}

// Four-point cubic read at a fractional distance behind the write position. Inlined into the sample
// loop: a call there would take its results through memory and spill the loop's registers.
[[gnu::always_inline]] inline void Delay::ReadLines(double delaySamples, float& left, float& right) const {
    // Both lines share the read position; the taps' wrap is worked out once.
    const int length = int(lineL_.size());
    double x = double(writePos_) - delaySamples;
    x += x < 0.0 ? double(length) : 0.0;
    int i = int(x);
    const float t = float(x - double(i));
    if (i >= length) {
        i -= length;
    }
    const auto wrap = [length](int k) {
        k += k < 0 ? length : 0;
        k -= k >= length ? length : 0;
        return std::size_t(k);
    };
    const std::size_t km1 = wrap(i - 1);
    const std::size_t k0 = std::size_t(i);
    const std::size_t k1 = wrap(i + 1);
    const std::size_t k2 = wrap(i + 2);
    const auto read = [&](const auto& line) {
        const float ym1 = line[km1];
        const float y0 = line[k0];
        const float y1 = line[k1];
        const float y2 = line[k2];
        const float c = y2 - y1 - ym1 + y0;
        return ((ym1 - y0 - c + c * t) * t + (y1 - ym1)) * t + y0;
    };
    left = read(lineL_);
    right = read(lineR_);
}

void Delay::Process(float* left, float* right, int frames) {
    if (lineL_.empty()) {
        return;
    }
    // When every tap of a chunk reads behind the cells the chunk writes, the feedback's saturation can
    // wait for the chunk's end and run in lanes; the writes keep their values and their order.
    const double shortest = gSampleBySample.load(std::memory_order_relaxed)
                                ? 0.0
                                : std::min(std::min(current_, target_), std::min(crossfadeFrom_, crossfadeTo_));
    const float mixFrom = mixHeard_;
    const float mixStep = frames > 0 ? (mix_ - mixFrom) / float(frames) : 0.0f;
    for (int done = 0; done < frames;) {
        const int n = std::min(kChunk, frames - done);
        const float mixStart = mixFrom + mixStep * float(done);
        if (shortest >= double(n + kTapReach)) {
            ProcessChunk<true>(left + done, right + done, n, mixStart, mixStep);
        } else {
            ProcessChunk<false>(left + done, right + done, n, mixStart, mixStep);
        }
        done += n;
    }
    mixHeard_ = mix_;
    FlushState(toneStateL_);
    FlushState(toneStateR_);
}

template <bool kDeferred>
void Delay::ProcessChunk(float* left, float* right, int frames, float mixStart, float mixStep) {
    // The mix's gains of every sample first: a call in the sample loop would spill its registers.
    float dry[kChunk];
    float wet[kChunk];
    if (mixStep != 0.0f) {
        for (int i = 0; i < frames; ++i) {
            QuarterTurn(mixStart + mixStep * float(i + 1), dry[i], wet[i]);
        }
    } else {
        QuarterTurn(mixStart, dry[0], wet[0]);
        std::fill(dry + 1, dry + frames, dry[0]);
        std::fill(wet + 1, wet + frames, wet[0]);
    }
    const int fadeLength = FadeLength();
    const double retarget = kRetargetThresholdSeconds * sampleRate_;
    const int length = LineLength();
    const float coefficient = toneCoefficient_;
    // Locals: the line and output stores would otherwise reload these floats every sample.
    const float feedback = feedback_;
    float toneStateL = toneStateL_;
    float toneStateR = toneStateR_;
    const int firstWrite = writePos_;
    // What each line takes: tanh(drive) + add.
    float driveL[kChunk];
    float driveR[kChunk];
    float addL[kChunk];
    float addR[kChunk];

    for (int i = 0; i < frames; ++i) {
        float rL = 0.0f;
        float rR = 0.0f;
        if (timeChangeMode_ == 0) {
            current_ += (target_ - current_) * kGlideRate;
            ReadLines(current_, rL, rR);
        } else if (crossfading_) {
            ++crossfadeCounter_;
            const float q = std::min(float(crossfadeCounter_) / float(fadeLength), 1.0f);
            float toGain;
            float fromGain;
            QuarterTurn(q, fromGain, toGain);
            float toL, toR, fromL, fromR;
            ReadLines(crossfadeTo_, toL, toR);
            ReadLines(crossfadeFrom_, fromL, fromR);
            rL = toL * toGain + fromL * fromGain;
            rR = toR * toGain + fromR * fromGain;
            if (q >= 1.0f) {
                current_ = crossfadeTo_;
                crossfading_ = false;
                if (std::fabs(target_ - crossfadeTo_) > retarget) {
                    StartCrossfade(crossfadeTo_, target_);
                }
            }
        } else {
            current_ = target_;
            ReadLines(target_, rL, rR);
        }

        float feedL = rL;
        float feedR = rR;
        if (toneMode_ != 0) {
            toneStateL += (rL - toneStateL) * coefficient;
            toneStateR += (rR - toneStateR) * coefficient;
            feedL = toneMode_ < 0 ? toneStateL : rL - toneStateL;
            feedR = toneMode_ < 0 ? toneStateR : rR - toneStateR;
        }

        const float inL = left[i];
        const float inR = right[i];
        if (pingPong_) {
            driveL[i] = feedback * feedR;
            driveR[i] = feedback * feedL;
            addL[i] = (inL + inR) * 0.5f;
            addR[i] = 0.0f;
        } else {
            driveL[i] = feedback * feedL;
            driveR[i] = feedback * feedR;
            addL[i] = inL;
            addR[i] = inR;
        }
        if constexpr (!kDeferred) {
            lineL_[std::size_t(writePos_)] = Storable(std::tanh(driveL[i]) + addL[i]);
            lineR_[std::size_t(writePos_)] = Storable(std::tanh(driveR[i]) + addR[i]);
        }

        left[i] = inL * dry[i] + rL * wet[i];
        right[i] = inR * dry[i] + rR * wet[i];

        if (++writePos_ >= length) {
            writePos_ = 0;
        }
    }

    if constexpr (kDeferred) {
        TanhBlock(driveL, driveL, frames);
        TanhBlock(driveR, driveR, frames);
        int w = firstWrite;
        for (int i = 0; i < frames; ++i) {
            lineL_[std::size_t(w)] = Storable(driveL[i] + addL[i]);
            lineR_[std::size_t(w)] = Storable(driveR[i] + addR[i]);
            if (++w >= length) {
                w = 0;
            }
        }
    }

    toneStateL_ = toneStateL;
    toneStateR_ = toneStateR;
}
