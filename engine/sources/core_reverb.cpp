/*
 * Runs a stereo reverb whose delay lines share one circular 16-bit buffer. The lines are fixed
 * offsets from a write position that steps down once per sample, so stored values move towards the
 * tails without being copied. The summed input is diffused and then enters both tank halves, each
 * of which also takes the other's delay output. Init has to supply the memory first; with a null
 * pointer Process leaves the audio untouched.
 */
#include "engine/sources/core_reverb.h"

#include "engine/sources/resonator_tables.h"
#include "engine/sources/reverb_memory.h"
#include "engine/state_flush.h"

#include <cstring>

namespace {

constexpr int kLfoInterval = 32;
constexpr float kLfo1Hz = 0.5f;
constexpr float kLfo2Hz = 0.3f;

struct Line {
    int head;
    int length;
    // Last cell of the line. A line is read here before its head is written, so the delay is
    // length - 1 samples: 149 for the first input line.
    int Tail() const { return head + length - 1; }
};

constexpr Line kInput[4] = {{0, 150}, {151, 214}, {366, 319}, {686, 527}};
constexpr Line kLeftAp1{1214, 2182};
constexpr Line kLeftAp2{3397, 2690};
constexpr Line kLeftDelay{6088, 4501};
constexpr Line kRightAp1{10590, 2525};
constexpr Line kRightAp2{13116, 2197};
constexpr Line kRightDelay{15314, 6312};

// With full depth and an LFO value of 1 the taps reach 6311 and 4500, the last cells of the right
// and left delays. Longer taps or deeper modulation would run out of those lines.
constexpr float kLeftTap = 6261.0f;
constexpr float kLeftTapDepth = 50.0f;
constexpr float kRightTap = 4460.0f;
constexpr float kRightTapDepth = 40.0f;

} // namespace

void CoreReverb::Init(std::int16_t* memory) {
    memory_ = memory;
    Clear();
    // The LFOs advance once per 32 samples, so their frequencies are given in cycles per 32-sample
    // step.
    const float step = float(kLfoInterval) / resonator_tables::kNominalRate;
    lfo1_.Init(kLfo1Hz * step);
    lfo2_.Init(kLfo2Hz * step);
    diffusion_ = 0.625f;
    lowPass_ = 0.7f;
    lfoDepth_ = 1.0f;
}

void CoreReverb::Clear() {
    if (memory_ != nullptr) {
        std::memset(memory_, 0, sizeof(std::int16_t) * kCells);
    }
    writePosition_ = 0;
    lfoCounter_ = 0;
    lp1_ = lp2_ = 0.0f;
}

float CoreReverb::Read(int head, int offset) const {
    return reverb_memory::Read(memory_, writePosition_ + head + offset);
}

float CoreReverb::ReadInterpolated(int head, float offset) const {
    return reverb_memory::ReadInterpolated(memory_, writePosition_ + head, offset);
}

void CoreReverb::Write(int head, float value) {
    reverb_memory::Write(memory_, writePosition_ + head, value);
}

void CoreReverb::Process(float* left, float* right, int n) {
    if (memory_ == nullptr) {
        return;
    }
    const float k = diffusion_;
    for (int i = 0; i < n; ++i) {
        if (lfoCounter_ == 0) {
            lfoValue1_ = lfo1_.Next();
            lfoValue2_ = lfo2_.Next();
        }
        lfoCounter_ = (lfoCounter_ + 1) & (kLfoInterval - 1);

        float a = (left[i] + right[i]) * inputGain_;
        for (const Line& line : kInput) {
            const float t = Read(line.Tail(), 0);
            // All-pass step: with k = 0.625 and an empty line, an input of 1 gives -0.625 at once
            // and 1 - 0.625 * 0.625 = 0.609 when it returns from the tail.
            a += k * t;
            Write(line.head, a);
            a = t - k * a;
        }

        // Left half of the tank, fed from the right delay.
        lp1_ +=
            (a +
             time_ * ReadInterpolated(kRightDelay.head, kLeftTap + kLeftTapDepth * lfoDepth_ * lfoValue2_) -
             lp1_) *
            lowPass_;
        float x = lp1_;
        float t = Read(kLeftAp1.Tail(), 0);
        // The two all-passes of a half use opposite signs of k, and the right half has them in the
        // other order. Within one stage the signs before and after the write must stay opposite,
        // or the response is no longer flat.
        x -= k * t;
        Write(kLeftAp1.head, x);
        x = t + k * x;
        t = Read(kLeftAp2.Tail(), 0);
        x += k * t;
        Write(kLeftAp2.head, x);
        x = t - k * x;
        Write(kLeftDelay.head, x);
        // Amount 0 keeps the dry sample and 1 leaves only the doubled tank signal. The input sum
        // was taken earlier, so overwriting left[i] does not disturb the right half.
        left[i] += (2.0f * x - left[i]) * amount_;

        // Right half, fed from the left delay.
        lp2_ +=
            (a +
             time_ * ReadInterpolated(kLeftDelay.head, kRightTap + kRightTapDepth * lfoDepth_ * lfoValue1_) -
             lp2_) *
            lowPass_;
        x = lp2_;
        t = Read(kRightAp1.Tail(), 0);
        x += k * t;
        Write(kRightAp1.head, x);
        x = t - k * x;
        t = Read(kRightAp2.Tail(), 0);
        x -= k * t;
        Write(kRightAp2.head, x);
        x = t + k * x;
        Write(kRightDelay.head, x);
        right[i] += (2.0f * x - right[i]) * amount_;

        writePosition_ = (writePosition_ - 1) & reverb_memory::kMask;
    }
    FlushState(lp1_);
    FlushState(lp2_);
}
