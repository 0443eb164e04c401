#include "engine/reverb.h"

#include "engine/instruction_sets.h"

#include "engine/sources/reverb_memory.h"
#include "engine/state_flush.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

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

std::atomic<bool> gFrameByFrame{false};

float Sanitised(float value, float fallback) {
    return std::isnan(value) ? fallback : std::clamp(value, 0.0f, 1.0f);
}

// The network's lines follow one another in the memory; a line's head is offset 0, its tail offset
// length - 1.
struct CoreLine {
    int base;
    int length;
};
constexpr CoreLine kAp[4] = {{0, 150}, {151, 214}, {366, 319}, {686, 527}};
constexpr CoreLine kDap1a{1214, 2182}, kDap1b{3397, 2690}, kDel1{6088, 4501};
constexpr CoreLine kDap2a{10590, 2525}, kDap2b{13116, 2197}, kDel2{15314, 6312};

using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));

// What the network does to the memory and its two low-passes, one frame at a time.
struct FrameIo {
    std::int16_t* memory;
    int writePos;
    std::int16_t& writtenBits;
    float& lp1;
    float& lp2;
    float lowpass;
    float o1;
    float o2;

    float Read(CoreLine line, int offset) const {
        return reverb_memory::Read(memory, writePos + line.base + offset);
    }
    float Tap(CoreLine line, float offset) const {
        return reverb_memory::ReadInterpolated(memory, writePos + line.base, offset);
    }
    void Write(CoreLine line, int offset, float value) {
        writtenBits |= reverb_memory::Write(memory, writePos + line.base + offset, value);
    }
    float LowPass1(float a) { return lp1 += lowpass * (a - lp1); }
    float LowPass2(float a) { return lp2 += lowpass * (a - lp2); }
};

// The same for four consecutive frames in lanes, lane j being frame j with its own write position.
// The lines' reads and writes of four frames never meet in one cell (every tap reads more than three
// cells behind any head written before it in the network, and no cell a later frame writes is read
// by an earlier frame after that write), so stage by stage across the lanes gives frame by frame's
// values. The low-passes run their four steps in frame order.
struct LanesIo {
    std::int16_t* memory;
    int writePos[4];
    std::int16_t& writtenBits;
    float& lp1;
    float& lp2;
    float lowpass;
    F4 o1;
    F4 o2;

    F4 Cells(const int* position) const {
        using reverb_memory::kMask;
        const I4 cells = {memory[position[0] & kMask], memory[position[1] & kMask], memory[position[2] & kMask],
                          memory[position[3] & kMask]};
        return __builtin_convertvector(cells, F4) * (1.0f / 32768.0f);
    }
    F4 Read(CoreLine line, int offset) const {
        const int at[4] = {writePos[0] + line.base + offset, writePos[1] + line.base + offset,
                           writePos[2] + line.base + offset, writePos[3] + line.base + offset};
        return Cells(at);
    }
    F4 Tap(CoreLine line, F4 offset) const {
        const I4 whole = __builtin_convertvector(offset, I4);
        const F4 t = offset - __builtin_convertvector(whole, F4);
        int at[4];
        int next[4];
        for (int j = 0; j < 4; ++j) {
            at[j] = writePos[j] + line.base + whole[j];
            next[j] = at[j] + 1;
        }
        const F4 a = Cells(at);
        const F4 b = Cells(next);
        return a + (b - a) * t;
    }
    void Write(CoreLine line, int offset, F4 value) {
        const I4 cells = __builtin_convertvector(reverb_memory::Saturated(value), I4);
        for (int j = 0; j < 4; ++j) {
            const auto cell = std::int16_t(cells[j]);
            memory[(writePos[j] + line.base + offset) & reverb_memory::kMask] = cell;
            writtenBits |= cell;
        }
    }
    F4 LowPass1(F4 a) { return Steps(lp1, a); }
    F4 LowPass2(F4 a) { return Steps(lp2, a); }
    F4 Steps(float& state, F4 a) const {
        F4 out;
        for (int j = 0; j < 4; ++j) {
            state += lowpass * (a[j] - state);
            out[j] = state;
        }
        return out;
    }
};

// One pass of the network: V is a frame (float) or four (F4). Returns the two branches' outputs
// before the wet gain.
template <class V, class Io>
[[gnu::always_inline]] inline void RunNetwork(Io& io, V a, float feedback, V& wetL, V& wetR) {
    io.Write(kAp[0], kSmearWrite, io.Tap(kAp[0], kSmearBase + kSmearDepth * io.o1));
    for (const CoreLine line : kAp) {
        const V t = io.Read(line, line.length - 1);
        a += kDiffusion * t;
        io.Write(line, 0, a);
        a = t - kDiffusion * a;
    }
    const V diffused = a;

    // Left branch, fed by the right branch's delay.
    a = diffused + feedback * io.Tap(kDel2, kDel2TapBase + kDel2TapDepth * io.o2);
    a = io.LowPass1(a);
    V t = io.Read(kDap1a, kDap1a.length - 1);
    a -= kDiffusion * t;
    io.Write(kDap1a, 0, a);
    a = kDiffusion * a + t;
    t = io.Read(kDap1b, kDap1b.length - 1);
    a += kDiffusion * t;
    io.Write(kDap1b, 0, a);
    a = t - kDiffusion * a;
    io.Write(kDel1, 0, a);
    wetL = a;

    // Right branch, fed by the left branch's delay.
    a = diffused + feedback * io.Tap(kDel1, kDel1TapBase + kDel1TapDepth * io.o1);
    a = io.LowPass2(a);
    t = io.Read(kDap2a, kDap2a.length - 1);
    a += kDiffusion * t;
    io.Write(kDap2a, 0, a);
    a = t - kDiffusion * a;
    t = io.Read(kDap2b, kDap2b.length - 1);
    a -= kDiffusion * t;
    io.Write(kDap2b, 0, a);
    a = kDiffusion * a + t;
    io.Write(kDel2, 0, a);
    wetR = a;
}

} // namespace

void Reverb::ForceFrameByFrame(bool on) { gFrameByFrame.store(on, std::memory_order_relaxed); }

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

// The network's lanes gather and scatter 16-bit cells one by one; AVX2's inserts, extracts and widening
// loads do in one instruction what SSE2 does in several shuffles. The same operations, no contraction
// (AVX2 brings no fused multiply-add), so both builds give the same bits.
namespace {

std::atomic<bool> gAvx2Core{instruction_sets::RunsAvx2()};

} // namespace

void Reverb::ForceBaselineCore(bool on) {
    gAvx2Core.store(!on && instruction_sets::RunsAvx2(), std::memory_order_relaxed);
}

void Reverb::ProcessCore(const float* input, int frames, float* wetL, float* wetR) {
#if defined(__x86_64__) || defined(__i386__)
    if (gAvx2Core.load(std::memory_order_relaxed)) {
        ProcessCoreAvx2(input, frames, wetL, wetR);
        return;
    }
#endif
    RunCore(input, frames, wetL, wetR);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void Reverb::ProcessCoreAvx2(const float* input, int frames, float* wetL,
                                                     float* wetR) {
    RunCore(input, frames, wetL, wetR);
}
#endif

[[gnu::always_inline]] inline void Reverb::RunCore(const float* input, int frames, float* wetL, float* wetR) {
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
    // One frame's gains, write position and oscillator offsets.
    const auto advance = [&](float& o1, float& o2) {
        inputGain += inputStep;
        wetGain += wetStep;
        writePos = (writePos - 1) & reverb_memory::kMask;
        if ((writePos & (kLfoInterval - 1)) == 0) {
            lfo1.Next();
            lfo2.Next();
        }
        o1 = lfo1.y1 + 0.5f;
        o2 = lfo2.y1 + 0.5f;
    };

    int i = 0;
    const int lanes = gFrameByFrame.load(std::memory_order_relaxed) ? 0 : frames;
    for (; i + 4 <= lanes; i += 4) {
        LanesIo io{memory, {}, writtenBits, lp1, lp2, lowpass, {}, {}};
        F4 in;
        F4 wet;
        for (int j = 0; j < 4; ++j) {
            float o1 = 0.0f;
            float o2 = 0.0f;
            advance(o1, o2);
            io.writePos[j] = writePos;
            io.o1[j] = o1;
            io.o2[j] = o2;
            in[j] = input[i + j] * inputGain;
            wet[j] = wetGain;
        }
        F4 l;
        F4 r;
        RunNetwork<F4>(io, in, feedback, l, r);
        l = wet * l;
        r = wet * r;
        std::memcpy(wetL + i, &l, sizeof l);
        std::memcpy(wetR + i, &r, sizeof r);
    }
    for (; i < frames; ++i) {
        FrameIo io{memory, 0, writtenBits, lp1, lp2, lowpass, 0.0f, 0.0f};
        advance(io.o1, io.o2);
        io.writePos = writePos;
        float l = 0.0f;
        float r = 0.0f;
        RunNetwork<float>(io, input[i] * inputGain, feedback, l, r);
        wetL[i] = wetGain * l;
        wetR[i] = wetGain * r;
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
