/*
 * Renders plucked or driven strings as a delay line fed back through a three-tap smoother and a
 * low-pass, with an optional dispersion stage of all-pass, noise and curved bridge. A block goes
 * from DrawNoise, which fetches the noise, to Render or RenderTogether, where BeginBlock turns the
 * settings into per-sample ramps and one of several loops adds to the out and aux buffers.
 * StepLine defines the sound; the four-sample groups and the four-string lanes repeat its
 * arithmetic operation by operation, so a change to one must be made in the others. Counters of
 * consecutive zero writes let a string whose loop has died out skip the work in Rest.
 */
#include "engine/sources/karplus_string.h"

#include "engine/instruction_sets.h"

#include "engine/silence.h"
#include "engine/sources/resonator_tables.h"
#include "engine/sources/shared_noise.h"
#include "engine/state_flush.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include <xmmintrin.h>
#include <emmintrin.h>

namespace {

// Indices wrap by masking, which needs both sizes to be powers of two. It also wraps negative
// indices correctly, and the write positions count downwards.
constexpr int kLineMask = KarplusString::kLineSize - 1;
constexpr int kStretchMask = KarplusString::kStretchSize - 1;
// The line's delay is held between these bounds, in samples. A period below 4 samples plays at 4,
// while a period above 2044 keeps that delay and steps the line less often, see ReadRate.
constexpr float kMinDelay = 4.0f;
constexpr float kMaxDelay = 2044.0f;
// Pole of the one-pole DC blocker in the dispersion path; the closer to 1, the lower the
// frequencies it lets through.
constexpr float kAcPole = 0.9995833f;
// With damping 2 the filter has two equal real poles, so the loop's low-pass adds no resonance of
// its own.
constexpr float kLowPassDamping = 2.0f;

// The lines flush each value as it is written; block-end states go through FlushState.
float Flushed(float x) {
    // Exact zeros matter beyond speed: the zero-run counters compare with 0.0f, so a tail that
    // merely became tiny would never count as silent.
    return std::fabs(x) < kStateFloor ? 0.0f : x;
}

} // namespace

// Puts the string in a silent state with default settings. Everything that carries sound is
// cleared, so a call in the middle of a note cuts it off.
void KarplusString::Init(bool dispersionOn) {
    dispersionOn_ = dispersionOn;
    // Frequencies are in cycles per sample, so the inverse is the period in samples.
    frequency_ = 220.0f / resonator_tables::kNominalRate;
    dispersion_ = 0.25f;
    brightness_ = 0.5f;
    damping_ = 0.3f;
    position_ = 0.8f;
    // Starts at the target delay, so the first block has no pitch glide from zero.
    delay_ = 1.0f / frequency_;
    clampedPosition_ = 0.0f;
    dispersionState_ = 0.0f;
    compensation_ = 0.0f;
    phase_ = 0.0f;
    dispersionNoise_ = curvedBridge_ = 0.0f;
    outSample_ = outPrevious_ = auxSample_ = auxPrevious_ = 0.0f;
    // The loop gain starts at 0 and ramps up to its target over the first block.
    filterBrightness_ = filterDecay_ = 0.0f;
    x1_ = x2_ = 0.0f;
    acState_ = acPrevious_ = 0.0f;
    lowPass_.Reset();
    writeIndex_ = stretchWriteIndex_ = 0;
    // Both lines are filled with zeros below, so their counters start full and a new string can
    // rest until input arrives.
    lineZeroRun_ = kLineSize;
    // The cache key holds frequency, damping, brightness and position but not the dispersion
    // switch, which also decides the noise filter. Without this line a switch change could leave
    // the old coefficient in use.
    targets_.valid = false;
    stretchZeroRun_ = kStretchSize;
    std::fill(std::begin(line_), std::end(line_), 0.0f);
    std::fill(std::begin(stretch_), std::end(stretch_), 0.0f);
}

namespace {

// Before the write, cell writeIndex + k holds the sample of k steps ago.
inline float ReadHermite(const float* line, int writeIndex, float delay) {
    // A delay of 10.25 reads the cells at 9, 10, 11 and 12 past the write index and weighs them
    // with t = 0.25. Callers pass at least 1, the newest sample, because cell writeIndex has yet
    // to be overwritten.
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
    // The cubic passes through its inner points: t = 0 gives y0 and t = 1 gives y1, so a gliding
    // delay moves from cell to cell without a jump.
    return ((t * b - (a + b)) * t + c1) * t + y0;
}

// After the write: cell writeIndex + 1 is the newest sample.
inline float ReadLinear(const float* line, int writeIndex, float delay) {
    // The write index has already moved down by one here, hence the extra 1 in both taps: delay 0
    // returns the sample just written.
    const int integral = int(delay);
    const float t = delay - float(integral);
    const float a = line[(writeIndex + integral + 1) & kLineMask];
    const float b = line[(writeIndex + integral + 2) & kLineMask];
    return a + (b - a) * t;
}

} // namespace

// Tells how many line steps fall on each output sample, at most 1. A period of 4088 samples
// exceeds the line, so the delay stays at 2044 and the rate is 0.5: the line moves on every second
// sample and still sounds at the right pitch. TargetsNow repeats this calculation and must agree
// with it.
float KarplusString::ReadRate() const {
    const float delay = std::clamp(1.0f / frequency_, kMinDelay, kMaxDelay);
    const float src = frequency_ * delay;
    // Multiplying the frequency by its own inverse may round to just under 1, so near values snap
    // to 1. The fast paths test for exactly 1.
    return src >= 0.9999f ? 1.0f : src;
}

// Call this before Render with the same n and unchanged frequency and phase, so that the number of
// draws equals the number of line steps. Drawing apart from rendering fixes each string's share of
// the stream whatever order the strings render in. Without dispersion nothing is drawn and white
// stays untouched.
void KarplusString::DrawNoise(NoiseStream& noise, float* white, int n) const {
    if (!dispersionOn_) {
        return;
    }
    // BeginBlock sets the phase to 1 whenever the rate is 1, so n draws are right here whatever
    // the phase holds now.
    const float src = ReadRate();
    if (src == 1.0f) {
        // The line steps on every sample.
        noise.NextBipolars(white, n);
        return;
    }
    // One draw per line step, in order: the steps are counted first, then drawn together.
    noise.NextBipolars(white, WalkPhase(src, n).steps);
}

// Counts the line steps of the next n samples and finds the phase after them, without changing
// phase_. The last result is kept, so Rest can reuse what DrawNoise counted for the same block.
const KarplusString::PhaseWalk& KarplusString::WalkPhase(float src, int n) const {
    // Start and rate are compared as bits: the stored walk is reused just for identical inputs,
    // and because the result depends on nothing else it cannot go stale.
    const std::uint32_t start = std::bit_cast<std::uint32_t>(phase_);
    const std::uint32_t rate = std::bit_cast<std::uint32_t>(src);
    if (walk_.n == n && walk_.start == start && walk_.src == rate) {
        return walk_;
    }
    float phase = phase_;
    int steps = 0;
    // The phase is added up sample by sample as in RenderSamples, since a product n * src would
    // round differently and could miscount a step. From phase 0.25 at rate 0.5, four samples give
    // 0.75, 0.25, 0.75, 0.25: two steps.
    for (int t = 0; t < n; ++t) {
        phase += src;
        const bool step = phase >= 1.0f;
        phase -= step ? 1.0f : 0.0f;
        steps += step ? 1 : 0;
    }
    walk_ = {start, rate, n, phase, steps};
    return walk_;
}

// Turns the settings into loop coefficients, and recomputes them when one of the four keyed
// settings has changed. A new setting that influences a target must join the key. Dispersion is
// left out because BeginBlock reads it directly.
const KarplusString::Targets& KarplusString::TargetsNow() {
    namespace rt = resonator_tables;
    const std::uint32_t key[] = {
        std::bit_cast<std::uint32_t>(frequency_), std::bit_cast<std::uint32_t>(damping_),
        std::bit_cast<std::uint32_t>(brightness_), std::bit_cast<std::uint32_t>(position_)};
    if (targets_.valid && std::equal(std::begin(key), std::end(key), std::begin(targets_.key))) {
        return targets_;
    }
    Targets& t = targets_;
    std::copy(std::begin(key), std::end(key), std::begin(t.key));
    t.valid = true;
    const float delay = std::clamp(1.0f / frequency_, kMinDelay, kMaxDelay);
    float src = frequency_ * delay;
    if (src >= 0.9999f) {
        src = 1.0f;
    }

    // The decay time grows from 0.07 s at damping 0 by up to 96 semitones, a factor of 256, at
    // damping 1. The default 0.3 gives 48.96 semitones, about 1.2 s. Higher damping values
    // therefore ring longer.
    const float d = damping_;
    const float rtSamples = 0.07f * rt::SemitonesToRatio(96.0f * d * (2.0f - d)) * rt::kNominalRate;
    // Gain for one trip round the loop. delay / src is the period in samples, and 120 semitones
    // down is a factor of 1/1024, about -60 dB, reached after rtSamples. A period of a hundredth
    // of that time gives -1.2 semitones, a gain near 0.93.
    float decay = rt::SemitonesToRatio(std::max(-127.0f, -120.0f * delay / src / rtSamples));
    float b = brightness_ * brightness_;
    // Cutoff in semitones above the fundamental, from 24 up to the cap of 84. The defaults,
    // damping 0.3 and brightness 0.5, give 24 + 4.32 + 6 = 34.32.
    float cut = std::min(84.0f, 24.0f + 48.0f * d * d + 24.0f * b);
    // The cutoff stays below half the sample rate, where the tangent taken for the filter
    // coefficient would run to infinity.
    float fc = std::min(0.499f, frequency_ * rt::SemitonesToRatio(cut));
    if (d >= 0.95f) {
        // Towards full damping the string crossfades to an undamped, fully bright loop.
        const float x = 20.0f * (d - 0.95f);
        // x goes from 0 at damping 0.95 to 1 at damping 1. At 1 the gain per trip is 1 and b is 1,
        // which reduces the three-tap smoother to a plain one-sample delay, so the string hardly
        // loses energy.
        cut += (128.0f - cut) * x;
        fc += (0.4999f - fc) * x;
        b += (1.0f - b) * x;
        decay += (1.0f - decay) * x;
    }
    Svf filter;
    filter.SetCoefficients(rt::TanAccurate(fc), kLowPassDamping);
    t.delay = delay;
    t.src = src;
    t.decay = decay;
    t.brightness = b;
    t.g = filter.g;
    t.h = filter.h;
    // Folds the position about the middle, as a pickup at 0.2 or 0.8 of a string is equally far
    // from an end. The result runs from 0.01 to 0.5; the default 0.8 gives 0.206.
    t.position = 0.5f - 0.98f * std::fabs(position_ - 0.5f);
    // The low-pass delays the loop too. The read point is scaled by this factor so that line and
    // filter together make up the period; without it, darker strings would sound flat.
    t.compensation = 1.0f - rt::FilterShift(cut);
    // Coefficient of the one-pole filter on the dispersion noise: 1 at brightness 1, which passes
    // the noise unsmoothed, 0.25 at brightness 0.5 and 1/16 at 0.
    t.noiseFilter = dispersionOn_ ? rt::SemitonesToRatio(48.0f * (brightness_ - 1.0f)) : 0.0f;
    return t;
}

// Prepares a block: loads the filter coefficients, which change at once, and returns the
// per-sample increments that bring the other controls to their targets over n samples. It must run
// before any of the render loops, since they take the filter and phase from the members it sets.
KarplusString::Ramp KarplusString::BeginBlock(int n) {
    const Targets& t = TargetsNow();
    if (t.src == 1.0f) {
        // With rate 1 the phase then goes 1, 2, 1 on every sample, and the output interpolation
        // lands on the newest line sample. This is what lets the group and lane loops leave the
        // phase out.
        phase_ = 1.0f;
    }
    lowPass_.g = t.g;
    lowPass_.r = kLowPassDamping;
    lowPass_.h = t.h;
    Ramp ramp;
    ramp.src = t.src;
    // An empty block must not divide by n. Loop gain and brightness jump to their targets, while
    // the delay and the other controls keep their values and glide in the next real block.
    if (n <= 0) {
        filterBrightness_ = t.brightness;
        filterDecay_ = t.decay;
        return ramp;
    }
    const float inv = 1.0f / float(n);
    ramp.brightness = (t.brightness - filterBrightness_) * inv;
    ramp.decay = (t.decay - filterDecay_) * inv;
    ramp.compensation = (t.compensation - compensation_) * inv;
    ramp.delay = (t.delay - delay_) * inv;
    ramp.position = (t.position - clampedPosition_) * inv;
    ramp.dispersion = (dispersion_ - dispersionState_) * inv;
    ramp.noiseFilter = t.noiseFilter;
    return ramp;
}

// The values are listed in the field order of Controls. RenderGroupsBody builds the same struct
// from a list, so reordering its fields affects both.
KarplusString::Controls KarplusString::LoadControls() const {
    return {filterBrightness_, filterDecay_, compensation_, delay_, clampedPosition_, dispersionState_};
}

void KarplusString::StoreControls(const Controls& controls) {
    filterBrightness_ = controls.brightness;
    filterDecay_ = controls.decay;
    compensation_ = controls.compensation;
    delay_ = controls.delay;
    clampedPosition_ = controls.position;
    dispersionState_ = controls.dispersion;
}

// True when another step with zero input could produce nothing but zeros. The dispersion noise and
// the curved bridge are not tested, because they shift the read point but add no sound.
bool KarplusString::Silent() const {
    // The counters stop at the line sizes, so a full counter means that each cell was last written
    // with zero. Without dispersion the stretch counter keeps its full start value.
    if (lineZeroRun_ < kLineSize || stretchZeroRun_ < kStretchSize) {
        return false;
    }
    for (float x : {x1_, x2_, lowPass_.s1, lowPass_.s2, acState_, acPrevious_, outSample_, outPrevious_, auxSample_,
                    auxPrevious_}) {
        if (x != 0.0f) {
            return false;
        }
    }
    return true;
}

// The input is scanned last, after the cheaper tests. A single non-zero input sample sends the
// whole block through the normal render.
bool KarplusString::CanRest(const float* in, int n) const {
    return restAllowed_ && Silent() && AllZero(in, n);
}

void KarplusString::Rest(const Ramp& ramp, const float* white, int n) {
    // Zeros in, zeros everywhere in the loop: every sample and state of the loop stays zero, whatever
    // the read points, and an all-zero line has no position. What the render would still move are the
    // controls' ramps, the phase, the write position and the dispersion noise with its draws.
    // The line's steps are those the draws counted; the noise filter takes their draws in order.
    Controls controls = LoadControls();
    // The ramps are stepped n times instead of being multiplied out, so that rounding leaves the
    // controls with the bits a render would have given them.
    for (int t = 0; t < n; ++t) {
        controls.Step(ramp);
    }
    // This follows BeginBlock, so the phase is already 1 for strings at full rate and the walk
    // then counts n steps.
    const PhaseWalk& walk = WalkPhase(ramp.src, n);
    const int steps = walk.steps;
    if (dispersionOn_) {
        const float nf = ramp.noiseFilter;
        float dispersionNoise = dispersionNoise_;
        for (int k = 0; k < steps; ++k) {
            const float noise = white[k] / (0.2f + nf);
            dispersionNoise += (noise - dispersionNoise) * nf;
        }
        dispersionNoise_ = dispersionNoise;
    }
    StoreControls(controls);
    phase_ = walk.end;
    if (steps > 0 && dispersionOn_) {
        // What the bridge curve makes of a zero sample.
        curvedBridge_ = -0.0f;
    }
    // The write index moves down once per line step. The cells passed over hold zero already, so
    // nothing is written and the zero counters stay full.
    writeIndex_ = (writeIndex_ - steps) & kLineMask;
    FlushTiny();
}

// Copies the loop's state into a local struct in the order of its fields. The render loops work on
// the copy, so the members are out of date until StoreLoop puts it back.
KarplusString::Loop KarplusString::LoadLoop() const {
    return {dispersionNoise_,
            curvedBridge_,
            outSample_,
            outPrevious_,
            auxSample_,
            auxPrevious_,
            x1_,
            x2_,
            acState_,
            acPrevious_,
            lowPass_,
            writeIndex_,
            stretchWriteIndex_,
            lineZeroRun_,
            stretchZeroRun_};
}

// Must cover each field that LoadLoop reads; one left out would return to its old value at every
// block.
void KarplusString::StoreLoop(const Loop& loop) {
    dispersionNoise_ = loop.dispersionNoise;
    curvedBridge_ = loop.curvedBridge;
    outSample_ = loop.outSample;
    outPrevious_ = loop.outPrevious;
    auxSample_ = loop.auxSample;
    auxPrevious_ = loop.auxPrevious;
    x1_ = loop.x1;
    x2_ = loop.x2;
    acState_ = loop.acState;
    acPrevious_ = loop.acPrevious;
    lowPass_ = loop.lowPass;
    writeIndex_ = loop.writeIndex;
    stretchWriteIndex_ = loop.stretchWriteIndex;
    lineZeroRun_ = loop.lineZeroRun;
    stretchZeroRun_ = loop.stretchZeroRun;
}

// Advances the line by one sample: read, disperse, add the input, smooth, filter, write, then read
// the pickup. The order is part of the result, since the main read precedes the write and the
// pickup read follows it.
template <bool kDispersion>
[[gnu::always_inline]] inline void KarplusString::StepLine(Loop& loop, const Controls& controls, float in) {
    // The smoother below is symmetric about x1, which is one sample old, and so adds exactly one
    // sample to the loop. The read is shortened by that much.
    float read = controls.compensation * controls.delay - 1.0f;
    float s;
    if constexpr (kDispersion) {
        const float k = controls.dispersion;
        // Positive k moves part of the delay into the all-pass, up to 0.475 of it at k = 1. Above
        // 0.75 noise also jitters the read point, and negative k bends it by the bridge instead.
        const float stretchPoint = k <= 0.0f ? 0.0f : k * (2.0f - k) * 0.475f;
        const float noiseAmount = k > 0.75f ? 4.0f * (k - 0.75f) : 0.0f;
        const float curve = k < 0.0f ? -k : 0.0f;
        // Without a curve the bridge term is a zero that leaves the factor (near 1) as it is;
        // leaving it out cuts the chain from one sample's bridge to the next one's read.
        float factor = 1.0f + 0.025f * noiseAmount * noiseAmount * loop.dispersionNoise;
        if (curve != 0.0f) {
            factor -= 0.01f * curve * curve * loop.curvedBridge;
        }
        read *= factor;
        const float apDelay = read * stretchPoint;
        const float mainDelay = read - apDelay;
        // Both parts need at least four samples, else the whole delay is read from the main line.
        // With k = 0.25 the share is about 0.208: a read of 20 splits into 4.2 and 15.8, while a
        // read of 15 would give 3.1 and stays whole.
        if (apDelay >= 4.0f && mainDelay >= 4.0f) {
            const float apGain = -0.618f * k / (0.15f + std::fabs(k));
            s = ReadHermite(line_, loop.writeIndex, mainDelay);
            // The tap is read before the cell at the write index is replaced. It takes whole
            // samples, so the all-pass length moves in steps.
            const float delayed = stretch_[(loop.stretchWriteIndex + int(apDelay)) & kStretchMask];
            // A Schroeder all-pass: the same gain feeds back here and, with its sign turned,
            // forward into s below. That changes the delay of each frequency but not its level, so
            // the partials spread without altering the decay.
            const float v = s + apGain * delayed;
            const float stored = Flushed(v);
            stretch_[loop.stretchWriteIndex] = stored;
            loop.stretchZeroRun = stored == 0.0f ? std::min(loop.stretchZeroRun + 1, kStretchSize) : 0;
            // The stretch line moves only when the all-pass is in use, so its index is separate
            // from the main line's.
            loop.stretchWriteIndex = (loop.stretchWriteIndex - 1) & kStretchMask;
            s = delayed - apGain * v;
        } else {
            s = ReadHermite(line_, loop.writeIndex, std::max(1.0f, read));
        }
        // The DC blocker runs even when the curve is zero, so that its state is up to date when a
        // curve sets in.
        loop.acState = kAcPole * loop.acState + s - loop.acPrevious;
        loop.acPrevious = s;
        // A zero curve adds a zero, which only matters to the sign of a zero sample.
        if (curve != 0.0f || s == 0.0f) {
            s += (loop.acState - s) * curve;
        }
        const float value = std::fabs(s) - 0.025f;
        // Zero within 0.025 of the centre, and beyond it twice the excess, with the factor 1 above
        // and -1.5 below. A sample of 0.125 gives 0.2 and one of -0.125 gives -0.3. The next
        // sample's read point uses it.
        loop.curvedBridge = (std::fabs(value) + value) * (s > 0.0f ? 1.0f : -1.5f);
    } else {
        s = ReadHermite(line_, loop.writeIndex, std::max(1.0f, read));
    }
    // The input joins after the bridge and the DC blocker, which therefore see just the returning
    // wave.
    s += in;
    // The three weights add up to 1 at any brightness, so decay alone sets the gain at low
    // frequencies. Brightness 0 weighs the samples 0.25, 0.5, 0.25; brightness 1 leaves x1 by
    // itself.
    const float y = controls.decay * ((1.0f + controls.brightness) * 0.5f * loop.x1 +
                                      (1.0f - controls.brightness) * 0.25f * (s + loop.x2));
    loop.x2 = loop.x1;
    loop.x1 = s;
    const float written = Flushed(loop.lowPass.LowPass(y));
    // Goes through Write rather than straight into line_, because the cells at the start of the
    // line are repeated in guard cells after its end, which the vector loads run into.
    Write(loop.writeIndex, written);
    // Counts zeros in a row up to the line size; one non-zero sample starts it again from 0.
    loop.lineZeroRun = written == 0.0f ? std::min(loop.lineZeroRun + 1, kLineSize) : 0;
    loop.writeIndex = (loop.writeIndex - 1) & kLineMask;
    loop.outPrevious = loop.outSample;
    loop.outSample = written;
    loop.auxPrevious = loop.auxSample;
    loop.auxSample = ReadLinear(line_, loop.writeIndex, controls.position * controls.delay);
}

// The general loop, right for any rate and any block length. It steps the line whenever the phase
// passes 1 and takes one noise value per step, not per sample, which matches the count in
// DrawNoise.
template <bool kDispersion>
void KarplusString::RenderSamples(const Ramp& ramp, const float* in, float* out, float* aux,
                                  const float* white, int n) {
    const float src = ramp.src;
    const float nf = ramp.noiseFilter;
    Controls controls = LoadControls();
    Loop loop = LoadLoop();
    float phase = phase_;
    for (int t = 0; t < n; ++t) {
        controls.Step(ramp);
        phase += src;
        if (phase >= 1.0f) {
            phase -= 1.0f;
            if constexpr (kDispersion) {
                const float noise = *white++ / (0.2f + nf);
                loop.dispersionNoise += (noise - loop.dispersionNoise) * nf;
            }
            StepLine<kDispersion>(loop, controls, in[t]);
        }
        // Slides from the previous line sample to the newest one as the phase runs from 0 to 1, so
        // the output of a line that steps less than once per sample has no stairs. The result is
        // added to what the buffer holds.
        out[t] += loop.outPrevious + (loop.outSample - loop.outPrevious) * phase;
        aux[t] += loop.auxPrevious + (loop.auxSample - loop.auxPrevious) * phase;
    }
    StoreControls(controls);
    StoreLoop(loop);
    phase_ = phase;
    FlushTiny();
}

namespace {

// Shared by all strings. It needs no ordering with other data, so relaxed access is enough.
std::atomic<bool> gSampleBySample{false};

} // namespace

// Makes Render use the plain loop instead of the groups of four, for instance to compare the two.
// The lanes in RenderTogether do not look at this switch.
void KarplusString::ForceSampleBySample(bool on) {
    gSampleBySample.store(on, std::memory_order_relaxed);
}

// Chooses between resting, the groups of four and the plain loop. BeginBlock runs even for a
// silent string, because its controls have to keep moving towards their targets.
void KarplusString::Render(const float* in, float* out, float* aux, const float* white, int n) {
    const bool silent = CanRest(in, n);
    const Ramp ramp = BeginBlock(n);
    if (n <= 0) {
        return;
    }
    if (silent) {
        Rest(ramp, white, n);
        return;
    }
    // A line that steps on every sample renders in groups of four samples (see RenderGroups).
    const bool groups =
        ramp.src == 1.0f && n <= kMaxLaneBlock && !gSampleBySample.load(std::memory_order_relaxed);
    if (dispersionOn_) {
        groups ? RenderGroups<true>(ramp, in, out, aux, white, n)
               : RenderSamples<true>(ramp, in, out, aux, white, n);
    } else {
        groups ? RenderGroups<false>(ramp, in, out, aux, white, n)
               : RenderSamples<false>(ramp, in, out, aux, white, n);
    }
}

namespace {

// Lane i of every vector belongs to string i. Each operation is the one of Render, in the same order
// and in single precision, so every lane gives Render's bits.
using Lanes = __m128;
using LaneMask = __m128;

inline Lanes Splat(float x) {
    // The same value in all four lanes.
    return _mm_set1_ps(x);
}
inline Lanes Abs(Lanes x) {
    // Clears the sign bit, as std::fabs does.
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
}
inline Lanes Select(LaneMask mask, Lanes a, Lanes b) {
    // Takes a where the mask is set and b elsewhere. It works on bits, so each lane of the mask
    // must be all ones or all zeros, as the compare instructions leave it.
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
inline Lanes FlushedLanes(Lanes x) {
    // Lanes below the floor become +0, also when they were negative. A NaN fails the compare and
    // passes through, as in Flushed.
    return _mm_andnot_ps(_mm_cmplt_ps(Abs(x), Splat(kStateFloor)), x);
}
// std::max(1.0f, x): x where 1 < x, else 1.
inline Lanes AtLeastOne(Lanes x) {
    // Written as compare and select so that a NaN gives 1, the same answer as std::max(1.0f, x) in
    // StepLine.
    return Select(_mm_cmplt_ps(Splat(1.0f), x), x, Splat(1.0f));
}

struct LaneIndices {
    int lane[KarplusString::kMaxLanes];
};
inline LaneIndices Integral(Lanes x) {
    LaneIndices i;
    // Truncates towards zero like the int() conversion in the scalar reads.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(i.lane), _mm_cvttps_epi32(x));
    return i;
}
inline Lanes Fraction(Lanes x) {
    return x - _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
}

// Sample t of four buffers in lanes[t] (lane i from buffer i), four samples at a time through a
// transpose, for t < n.
[[gnu::always_inline]] inline void InterleaveLanes(const float* const* x, int n, float (*lanes)[4]) {
    // The stores need lanes aligned to 16 bytes and at least n rows long. A block length that is
    // no multiple of 4 leaves up to three samples to the second loop.
    int t = 0;
    for (; t + 4 <= n; t += 4) {
        Lanes r0 = _mm_loadu_ps(x[0] + t);
        Lanes r1 = _mm_loadu_ps(x[1] + t);
        Lanes r2 = _mm_loadu_ps(x[2] + t);
        Lanes r3 = _mm_loadu_ps(x[3] + t);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_store_ps(lanes[t], r0);
        _mm_store_ps(lanes[t + 1], r1);
        _mm_store_ps(lanes[t + 2], r2);
        _mm_store_ps(lanes[t + 3], r3);
    }
    for (; t < n; ++t) {
        _mm_store_ps(lanes[t], _mm_setr_ps(x[0][t], x[1][t], x[2][t], x[3][t]));
    }
}

// ReadHermite of four lanes: each lane's four taps one contiguous load from its first cell (the line's
// guard cells make it so), then a transpose.
[[gnu::always_inline]] inline Lanes HermiteLanes(const float* const* taps, Lanes frac) {
    // Each pointer is at the cell before the whole-sample delay, so one load brings ym1, y0, y1
    // and y2 in order, and the transpose puts each tap in its own vector.
    Lanes ym1 = _mm_loadu_ps(taps[0]);
    Lanes y0 = _mm_loadu_ps(taps[1]);
    Lanes y1 = _mm_loadu_ps(taps[2]);
    Lanes y2 = _mm_loadu_ps(taps[3]);
    _MM_TRANSPOSE4_PS(ym1, y0, y1, y2);
    const Lanes c1 = (y1 - ym1) * Splat(0.5f);
    const Lanes w = y0 - y1;
    const Lanes a = c1 + w;
    const Lanes b = w + a + (y2 - y0) * Splat(0.5f);
    // Keep the order of operations as in ReadHermite; an equal formula with other grouping would
    // round differently.
    return ((frac * b - (a + b)) * frac + c1) * frac + y0;
}

// StepLine's dispersion terms of k: the all-pass share of the read, and the noise on the read point.
struct Dispersion {
    Lanes stretchPoint, noiseAmount;
};
[[gnu::always_inline]] inline Dispersion DispersionOf(Lanes k) {
    // Both terms are computed for every lane and then masked to zero where k is out of their
    // range, in place of the branches in StepLine.
    return {_mm_andnot_ps(_mm_cmple_ps(k, Splat(0.0f)), k * (Splat(2.0f) - k) * Splat(0.475f)),
            _mm_and_ps(_mm_cmpgt_ps(k, Splat(0.75f)), Splat(4.0f) * (k - Splat(0.75f)))};
}

// StepLine's read points once the factor is in the read: split into the all-pass and the main read
// where both reach four samples, else the whole read (at least one sample) from the line.
struct ReadPoints {
    Lanes hermiteDelay, apDelay, apGain;
    LaneMask through;
    int allPass;
};
[[gnu::always_inline]] inline ReadPoints ReadPointsOf(Lanes read, Lanes k, Lanes stretchPoint) {
    ReadPoints p;
    // The comparison is made per lane, so some lanes may use the all-pass while others read the
    // main line whole.
    p.apDelay = read * stretchPoint;
    const Lanes mainDelay = read - p.apDelay;
    p.through = _mm_and_ps(_mm_cmpge_ps(p.apDelay, Splat(4.0f)), _mm_cmpge_ps(mainDelay, Splat(4.0f)));
    // Bit i stands for lane i. Zero lets the caller skip the all-pass altogether.
    p.allPass = _mm_movemask_ps(p.through);
    p.apGain = Splat(-0.618f) * k / (Splat(0.15f) + Abs(k));
    p.hermiteDelay = Select(p.through, mainDelay, AtLeastOne(read));
    return p;
}

// The all-pass taps of the lanes set in allPass, the others 0. Gathered in registers: a vector load
// over scalar stores would wait for them to retire.
[[gnu::always_inline]] inline Lanes AllPassTaps(const float* const* cells, int allPass) {
    // Cells of lanes that are not set are not read; their zeros are dropped later by the Select on
    // through.
    const auto tap = [&](int i) {
        return ((allPass >> i) & 1) != 0 ? _mm_load_ss(cells[i]) : _mm_setzero_ps();
    };
    return _mm_movelh_ps(_mm_unpacklo_ps(tap(0), tap(1)), _mm_unpacklo_ps(tap(2), tap(3)));
}

// ReadLinear of four lanes: each lane's two taps contiguous from its first cell.
[[gnu::always_inline]] inline Lanes LinearLanes(const float* const* taps, Lanes frac) {
    // Four cells are loaded per lane though two are used, so the guard cells must also cover the
    // two unused ones when a tap is the last cell of the line.
    const Lanes r0 = _mm_loadu_ps(taps[0]);
    const Lanes r1 = _mm_loadu_ps(taps[1]);
    const Lanes r2 = _mm_loadu_ps(taps[2]);
    const Lanes r3 = _mm_loadu_ps(taps[3]);
    const Lanes low = _mm_unpacklo_ps(r0, r1);
    const Lanes high = _mm_unpacklo_ps(r2, r3);
    const Lanes first = _mm_movelh_ps(low, high);
    const Lanes second = _mm_movehl_ps(high, low);
    return first + (second - first) * frac;
}

} // namespace

// A string alone would leave three of four string lanes empty, but its line steps on every sample, so
// the lanes hold four consecutive samples instead: all but the loop filter's recursion and the
// all-pass and DC chains runs four samples at a time, each lane with the operations of StepLine in
// its order. While a group reads only cells the group does not write (every main read at least five
// samples back and short of the line's length, the all-pass taps at least four back, the pickup behind
// the write), reading all four before writing gives the values of one sample at a time. A group that
// reads closer, or whose bridge curve ties each read to the previous sample's bridge, steps sample by
// sample.
template <bool kDispersion>
[[gnu::always_inline]] inline void KarplusString::RenderGroupsBody(const Ramp& ramp, const float* in,
                                                                   float* out, float* aux, const float* white,
                                                                   int n) {
    // With five samples of delay, the last of the four samples has its first tap at w - 3 + 5 - 1
    // = w + 1, the newest sample before the group. At four it would be cell w, which the group's
    // first sample has yet to write. The upper limit keeps the farthest tap from wrapping round to
    // the group's own cells.
    constexpr int kGroup = 4;
    constexpr float kNearestRead = 5.0f;
    constexpr float kFarthestRead = float(kLineSize - 8);
    constexpr float kFarthestAllPass = float(kStretchSize - 4);
    // The controls and the dispersion noise of every sample first: they do not depend on the signal.
    alignas(16) float brightness[kMaxLaneBlock], decay[kMaxLaneBlock], compensation[kMaxLaneBlock];
    alignas(16) float delay[kMaxLaneBlock], position[kMaxLaneBlock], dispersion[kMaxLaneBlock];
    alignas(16) float noise[kMaxLaneBlock];
    Controls controls = LoadControls();
    Loop loop = LoadLoop();
    const float nf = ramp.noiseFilter;
    float dispersionNoise = loop.dispersionNoise;
    // Doing the ramps and the noise ahead gives both the groups and the single steps below the
    // same values. At full rate each sample has its own draw, so white is indexed by t.
    for (int t = 0; t < n; ++t) {
        controls.Step(ramp);
        brightness[t] = controls.brightness;
        decay[t] = controls.decay;
        compensation[t] = controls.compensation;
        delay[t] = controls.delay;
        position[t] = controls.position;
        dispersion[t] = controls.dispersion;
        if constexpr (kDispersion) {
            const float x = white[t] / (0.2f + nf);
            dispersionNoise += (x - dispersionNoise) * nf;
            noise[t] = dispersionNoise;
        }
    }
    // phase stays 1: the products by it are exact and left out.
    const auto step = [&](int t) {
        if constexpr (kDispersion) {
            // StepLine reads the noise from the loop state, so this sample's value is put there
            // first.
            loop.dispersionNoise = noise[t];
        }
        StepLine<kDispersion>(
            loop, {brightness[t], decay[t], compensation[t], delay[t], position[t], dispersion[t]}, in[t]);
        // Not simplified to outSample: the subtraction and addition round, and the result has to
        // match what RenderSamples gives at phase 1.
        out[t] += loop.outPrevious + (loop.outSample - loop.outPrevious);
        aux[t] += loop.auxPrevious + (loop.auxSample - loop.auxPrevious);
    };
    // Lanes 0..2 of x moved up one, and last in lane 0.
    const auto after = [](float last, Lanes x) {
        // Turns x0, x1, x2, x3 into last, x0, x1, x2, which is each sample's predecessor when the
        // lanes are consecutive samples.
        return _mm_move_ss(_mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(last));
    };
    const auto laneOf = [](Lanes x, auto lane) {
        // The shuffle needs its lane as a compile-time constant, so the lane comes in as a type
        // and not as a number.
        return _mm_cvtss_f32(_mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 0, 0, decltype(lane)::value)));
    };
    using Lane2 = std::integral_constant<int, 2>;
    using Lane3 = std::integral_constant<int, 3>;

    int t = 0;
    // Each turn handles four samples, either together or, when their reads come too close, one by
    // one. Both ways leave the same loop state, so they can alternate freely.
    for (; t + kGroup <= n; t += kGroup) {
        const Lanes delayNow = _mm_load_ps(delay + t);
        Lanes read = _mm_load_ps(compensation + t) * delayNow - Splat(1.0f);
        ReadPoints points{};
        int far = 0;
        if constexpr (kDispersion) {
            const Lanes k = _mm_load_ps(dispersion + t);
            const Dispersion d = DispersionOf(k);
            const Lanes factor =
                Splat(1.0f) + Splat(0.025f) * d.noiseAmount * d.noiseAmount * _mm_load_ps(noise + t);
            read *= factor;
            points = ReadPointsOf(read, k, d.stretchPoint);
            // A curve (k < 0) or an all-pass tap that wraps onto the group's own cells.
            far = _mm_movemask_ps(_mm_cmplt_ps(k, Splat(0.0f))) |
                  _mm_movemask_ps(
                      _mm_andnot_ps(_mm_cmplt_ps(points.apDelay, Splat(kFarthestAllPass)), points.through));
        } else {
            points.hermiteDelay = AtLeastOne(read);
        }
        const Lanes auxDelay = _mm_load_ps(position + t) * delayNow;
        // All four samples must pass. A NaN in a read point fails these compares, so it takes the
        // slow path as well.
        const LaneMask behind = _mm_and_ps(
            _mm_and_ps(_mm_cmpge_ps(points.hermiteDelay, Splat(kNearestRead)),
                       _mm_cmplt_ps(points.hermiteDelay, Splat(kFarthestRead))),
            _mm_and_ps(_mm_cmpge_ps(auxDelay, Splat(0.0f)), _mm_cmplt_ps(auxDelay, Splat(kFarthestRead))));
        if (far != 0 || _mm_movemask_ps(behind) != 0xF) {
            for (int j = 0; j < kGroup; ++j) {
                step(t + j);
            }
            continue;
        }

        // The four samples' Hermite reads: one contiguous load each, then a transpose.
        const int w = loop.writeIndex;
        const LaneIndices integral = Integral(points.hermiteDelay);
        const float* taps[kGroup];
        for (int j = 0; j < kGroup; ++j) {
            // Sample j would find the write index at w - j, and its first tap lies one cell before
            // its whole-sample delay.
            taps[j] = line_ + ((w - j + integral.lane[j] - 1) & kLineMask);
        }
        Lanes sample = HermiteLanes(taps, Fraction(points.hermiteDelay));

        if constexpr (kDispersion) {
            if (points.allPass != 0) {
                const LaneIndices apIntegral = Integral(points.apDelay);
                int at[kGroup];
                int index = loop.stretchWriteIndex;
                // Works out the write cell of each sample before anything is written, since
                // samples that bypass the all-pass do not use one up. If all but the third go
                // through, the cells are i, i - 1, i - 2, i - 2 and the index ends at i - 3.
                for (int j = 0; j < kGroup; ++j) {
                    at[j] = index;
                    if ((points.allPass >> j) & 1) {
                        index = (index - 1) & kStretchMask;
                    }
                }
                const float* cells[kGroup];
                for (int j = 0; j < kGroup; ++j) {
                    cells[j] = &stretch_[(at[j] + apIntegral.lane[j]) & kStretchMask];
                }
                const Lanes delayed = AllPassTaps(cells, points.allPass);
                const Lanes v = sample + points.apGain * delayed;
                alignas(16) float stored[kGroup];
                _mm_store_ps(stored, FlushedLanes(v));
                // Stores just the samples that went through the all-pass. The flushed value is
                // stored while the output below uses the unflushed v, as StepLine does.
                for (int j = 0; j < kGroup; ++j) {
                    if ((points.allPass >> j) & 1) {
                        stretch_[at[j]] = stored[j];
                        loop.stretchZeroRun =
                            stored[j] == 0.0f ? std::min(loop.stretchZeroRun + 1, kStretchSize) : 0;
                    }
                }
                loop.stretchWriteIndex = index;
                sample = Select(points.through, delayed - points.apGain * v, sample);
            }
            alignas(16) float s[kGroup];
            alignas(16) float ac[kGroup];
            _mm_store_ps(s, sample);
            // Each state needs the one before, so this chain runs in scalar code, on the samples
            // before the input is added.
            for (int j = 0; j < kGroup; ++j) {
                loop.acState = kAcPole * loop.acState + s[j] - loop.acPrevious;
                loop.acPrevious = s[j];
                ac[j] = loop.acState;
            }
            // Without a curve the DC term adds a zero, which only matters to the sign of a zero sample.
            const LaneMask zero = _mm_cmpeq_ps(sample, Splat(0.0f));
            if (_mm_movemask_ps(zero) != 0) {
                sample = Select(zero, sample + (_mm_load_ps(ac) - sample) * Splat(0.0f), sample);
            }
            // With no curve in this group its bridge values are not used, so the last one is
            // enough: it is what the next block or a following single step may read.
            const float last = laneOf(sample, Lane3{});
            const float value = std::fabs(last) - 0.025f;
            loop.curvedBridge = (std::fabs(value) + value) * (last > 0.0f ? 1.0f : -1.5f);
        }
        sample += _mm_loadu_ps(in + t);
        const Lanes bright = _mm_load_ps(brightness + t);
        // Has to come after the input is added, because x1 and x2 hold samples that include it.
        const Lanes previous = after(loop.x1, sample);
        // The lanes become x2, x1, sample 0 and sample 1: for each sample, the one two steps back.
        const Lanes beforePrevious =
            _mm_movelh_ps(_mm_unpacklo_ps(_mm_set_ss(loop.x2), _mm_set_ss(loop.x1)), sample);
        const Lanes y =
            _mm_load_ps(decay + t) * ((Splat(1.0f) + bright) * Splat(0.5f) * previous +
                                      (Splat(1.0f) - bright) * Splat(0.25f) * (sample + beforePrevious));
        loop.x2 = laneOf(sample, Lane2{});
        loop.x1 = laneOf(sample, Lane3{});

        // The loop filter one sample after another, and the writes.
        alignas(16) float input[kGroup];
        _mm_store_ps(input, y);
        float written[kGroup];
        // The low-pass feeds on its own state and cannot run across the lanes. Its four writes
        // come after all the main reads of the group.
        for (int j = 0; j < kGroup; ++j) {
            written[j] = Flushed(loop.lowPass.LowPass(input[j]));
            Write(loop.writeIndex, written[j]);
            loop.lineZeroRun = written[j] == 0.0f ? std::min(loop.lineZeroRun + 1, kLineSize) : 0;
            loop.writeIndex = (loop.writeIndex - 1) & kLineMask;
        }
        const Lanes outSample = _mm_setr_ps(written[0], written[1], written[2], written[3]);
        const Lanes outPrevious = after(loop.outSample, outSample);
        _mm_storeu_ps(out + t, _mm_loadu_ps(out + t) + (outPrevious + (outSample - outPrevious)));
        // Leaves the last two samples of the group as the pair a single step would have left.
        loop.outPrevious = written[2];
        loop.outSample = written[3];

        // The pickup after each sample's write (index w - j - 1): two contiguous taps per sample.
        const LaneIndices auxIntegral = Integral(auxDelay);
        const float* auxTaps[kGroup];
        for (int j = 0; j < kGroup; ++j) {
            // Uses w as it was before the group's writes, so sample j's pickup at delay 0 is the
            // cell it wrote itself, w - j. Later writes of the group lie beyond its reach because
            // auxDelay is bounded above.
            auxTaps[j] = line_ + ((w - j + auxIntegral.lane[j]) & kLineMask);
        }
        const Lanes auxSample = LinearLanes(auxTaps, Fraction(auxDelay));
        const Lanes auxPrevious = after(loop.auxSample, auxSample);
        _mm_storeu_ps(aux + t, _mm_loadu_ps(aux + t) + (auxPrevious + (auxSample - auxPrevious)));
        loop.auxPrevious = laneOf(auxSample, Lane2{});
        loop.auxSample = laneOf(auxSample, Lane3{});
    }
    // Up to three samples remain when n is no multiple of four.
    for (; t < n; ++t) {
        step(t);
    }
    // The groups take their noise from the array without updating the loop state, so the final
    // value is set here before it is stored.
    if constexpr (kDispersion) {
        loop.dispersionNoise = dispersionNoise;
    }
    StoreControls(controls);
    StoreLoop(loop);
    FlushTiny();
}

// Renders up to four strings at once, one per lane. It expects BeginBlock to have run for each, a
// rate of 1, the same dispersion switch in all of them and n no larger than kMaxLaneBlock, the
// size of the buffers on the stack.
template <bool kDispersion>
[[gnu::always_inline]] inline void KarplusString::RenderLanesBody(KarplusString* const* strings, int count,
                                                                  const Ramp* ramps, const float* const* in,
                                                                  float* const* out, float* const* aux,
                                                                  const float* const* white, int n) {
    constexpr int kLanes = kMaxLanes;
    // Lanes past count repeat string 0 and never store.
    KarplusString* s[kLanes];
    const Ramp* r[kLanes];
    // The unused lanes read string 0's memory, so their loads are valid. Loops that store into a
    // string run to count, not to kLanes.
    for (int i = 0; i < kLanes; ++i) {
        s[i] = strings[i < count ? i : 0];
        r[i] = &ramps[i < count ? i : 0];
    }
    const auto state = [&s](float KarplusString::*member) {
        return _mm_setr_ps(s[0]->*member, s[1]->*member, s[2]->*member, s[3]->*member);
    };
    const auto step = [&r](float Ramp::*member) {
        return _mm_setr_ps(r[0]->*member, r[1]->*member, r[2]->*member, r[3]->*member);
    };
    const auto filter = [&s](float Svf::*member) {
        return _mm_setr_ps(s[0]->lowPass_.*member, s[1]->lowPass_.*member, s[2]->lowPass_.*member,
                           s[3]->lowPass_.*member);
    };

    // The increments stay fixed for the block; the states loaded below them move with every
    // sample.
    const Lanes brightnessStep = step(&Ramp::brightness);
    const Lanes decayStep = step(&Ramp::decay);
    const Lanes compensationStep = step(&Ramp::compensation);
    const Lanes delayStep = step(&Ramp::delay);
    const Lanes positionStep = step(&Ramp::position);
    const Lanes dispersionStep = step(&Ramp::dispersion);
    const Lanes nf = step(&Ramp::noiseFilter);
    const Lanes whiteScale = Splat(0.2f) + nf;
    Lanes filterBrightness = state(&KarplusString::filterBrightness_);
    Lanes filterDecay = state(&KarplusString::filterDecay_);
    Lanes compensation = state(&KarplusString::compensation_);
    Lanes delayNow = state(&KarplusString::delay_);
    Lanes position = state(&KarplusString::clampedPosition_);
    Lanes dispersion = state(&KarplusString::dispersionState_);
    Lanes dispersionNoise = state(&KarplusString::dispersionNoise_);
    Lanes curvedBridge = state(&KarplusString::curvedBridge_);
    Lanes outSample = state(&KarplusString::outSample_);
    Lanes auxSample = state(&KarplusString::auxSample_);
    Lanes x1 = state(&KarplusString::x1_);
    Lanes x2 = state(&KarplusString::x2_);
    Lanes acState = state(&KarplusString::acState_);
    Lanes acPrevious = state(&KarplusString::acPrevious_);
    const Lanes g = filter(&Svf::g);
    const Lanes damp = filter(&Svf::r);
    const Lanes h = filter(&Svf::h);
    Lanes s1 = filter(&Svf::s1);
    Lanes s2 = filter(&Svf::s2);
    Lanes outPrevious = state(&KarplusString::outPrevious_);
    Lanes auxPrevious = state(&KarplusString::auxPrevious_);
    int writeIndex[kLanes];
    int stretchWriteIndex[kLanes];
    alignas(16) int lineZeroRun[kLanes];
    int stretchZeroRun[kLanes];
    float* line[kLanes];
    float* stretch[kLanes];
    // The lanes share a sample count but not a position, so each keeps its own write indices and
    // line pointers.
    for (int i = 0; i < kLanes; ++i) {
        writeIndex[i] = s[i]->writeIndex_;
        stretchWriteIndex[i] = s[i]->stretchWriteIndex_;
        lineZeroRun[i] = s[i]->lineZeroRun_;
        stretchZeroRun[i] = s[i]->stretchZeroRun_;
        line[i] = s[i]->line_;
        stretch[i] = s[i]->stretch_;
    }
    __m128i lineZeroRuns = _mm_load_si128(reinterpret_cast<const __m128i*>(lineZeroRun));
    // The inputs and the noise in sample order first, one vector per sample.
    const float* inputs[kLanes];
    const float* noises[kLanes];
    for (int i = 0; i < kLanes; ++i) {
        inputs[i] = in[i < count ? i : 0];
        // Without dispersion the noise buffers are not read, and the caller's pointers are not
        // even looked at.
        noises[i] = kDispersion ? white[i < count ? i : 0] : nullptr;
    }
    alignas(16) float inLanes[kMaxLaneBlock][kLanes];
    alignas(16) float noiseLanes[kMaxLaneBlock][kLanes];
    InterleaveLanes(inputs, n, inLanes);
    if constexpr (kDispersion) {
        InterleaveLanes(noises, n, noiseLanes);
    }

    alignas(16) float outLanes[kMaxLaneBlock][kLanes];
    alignas(16) float auxLanes[kMaxLaneBlock][kLanes];
    // Every lane steps its line on every sample (ReadRate is 1), so phase stays 1.
    for (int t = 0; t < n; ++t) {
        // The controls step before they are used, the same order as Controls::Step at the top of
        // the scalar loops.
        filterBrightness += brightnessStep;
        filterDecay += decayStep;
        compensation += compensationStep;
        delayNow += delayStep;
        position += positionStep;
        dispersion += dispersionStep;

        Lanes read = compensation * delayNow - Splat(1.0f);
        ReadPoints points{};
        Lanes curve;
        int curved = 0;
        if constexpr (kDispersion) {
            const Lanes k = dispersion;
            const Lanes noise = _mm_load_ps(noiseLanes[t]) / whiteScale;
            dispersionNoise += (noise - dispersionNoise) * nf;
            const Dispersion d = DispersionOf(k);
            // The bridge can be curved here, unlike in the groups of four: the lanes are different
            // strings, so each one's previous bridge value is ready.
            curve = _mm_and_ps(_mm_cmplt_ps(k, Splat(0.0f)), Splat(0.0f) - k);
            curved = _mm_movemask_ps(_mm_cmpneq_ps(curve, Splat(0.0f)));
            Lanes factor = Splat(1.0f) + Splat(0.025f) * d.noiseAmount * d.noiseAmount * dispersionNoise;
            // One curved lane makes all four do the subtraction. For the others it takes away a
            // zero, which leaves a factor near 1 with the same bits.
            if (curved != 0) {
                factor -= Splat(0.01f) * curve * curve * curvedBridge;
            }
            read *= factor;
            points = ReadPointsOf(read, k, d.stretchPoint);
        } else {
            points.hermiteDelay = AtLeastOne(read);
        }

        // Four-tap Hermite read of every lane: one contiguous load per lane, then a transpose.
        const LaneIndices integral = Integral(points.hermiteDelay);
        const float* taps[kLanes];
        for (int i = 0; i < kLanes; ++i) {
            taps[i] = line[i] + ((writeIndex[i] + integral.lane[i] - 1) & kLineMask);
        }
        Lanes sample = HermiteLanes(taps, Fraction(points.hermiteDelay));

        if constexpr (kDispersion) {
            if (points.allPass != 0) {
                const LaneIndices apIntegral = Integral(points.apDelay);
                const float* cells[kLanes];
                for (int i = 0; i < kLanes; ++i) {
                    cells[i] = &stretch[i][(stretchWriteIndex[i] + apIntegral.lane[i]) & kStretchMask];
                }
                const Lanes delayed = AllPassTaps(cells, points.allPass);
                const Lanes v = sample + points.apGain * delayed;
                alignas(16) float stored[kLanes];
                _mm_store_ps(stored, FlushedLanes(v));
                // Each lane advances its stretch index on its own, and just when its string went
                // through the all-pass.
                for (int i = 0; i < count; ++i) {
                    if ((points.allPass >> i) & 1) {
                        stretch[i][stretchWriteIndex[i]] = stored[i];
                        stretchZeroRun[i] = stored[i] == 0.0f ? std::min(stretchZeroRun[i] + 1, kStretchSize) : 0;
                        stretchWriteIndex[i] = (stretchWriteIndex[i] - 1) & kStretchMask;
                    }
                }
                sample = Select(points.through, delayed - points.apGain * v, sample);
            }
            acState = Splat(kAcPole) * acState + sample - acPrevious;
            acPrevious = sample;
            // Skipped when it would add zeros to non-zero samples in every lane. A zero sample
            // still needs it, since adding +0 turns -0 into +0.
            if (curved != 0 || _mm_movemask_ps(_mm_cmpeq_ps(sample, Splat(0.0f))) != 0) {
                sample += (acState - sample) * curve;
            }
            const Lanes value = Abs(sample) - Splat(0.025f);
            curvedBridge =
                (Abs(value) + value) * Select(_mm_cmpgt_ps(sample, Splat(0.0f)), Splat(1.0f), Splat(-1.5f));
        }
        sample += _mm_load_ps(inLanes[t]);
        const Lanes y = filterDecay * ((Splat(1.0f) + filterBrightness) * Splat(0.5f) * x1 +
                                       (Splat(1.0f) - filterBrightness) * Splat(0.25f) * (sample + x2));
        // The shift must follow the smoother, which still needs the old x1 and x2.
        x2 = x1;
        x1 = sample;
        // Svf::LowPass.
        const Lanes hp = (y - damp * s1 - g * s1 - s2) * h;
        const Lanes bp = g * hp + s1;
        s1 = g * hp + bp;
        const Lanes lp = g * bp + s2;
        s2 = g * bp + lp;
        const Lanes written = FlushedLanes(lp);
        alignas(16) float writtenLanes[kLanes];
        _mm_store_ps(writtenLanes, written);
        // The writes are scalar because each string has its own line and position. Write also
        // keeps the guard cells in step.
        for (int i = 0; i < count; ++i) {
            s[i]->Write(writeIndex[i], writtenLanes[i]);
        }
        lineZeroRuns = ZeroRuns(lineZeroRuns, written, kLineSize);
        for (int i = 0; i < kLanes; ++i) {
            writeIndex[i] = (writeIndex[i] - 1) & kLineMask;
        }
        outPrevious = outSample;
        outSample = written;
        auxPrevious = auxSample;
        // Linear read after the write: two contiguous taps per lane.
        const Lanes auxDelay = position * delayNow;
        const LaneIndices auxIntegral = Integral(auxDelay);
        const float* auxTaps[kLanes];
        for (int i = 0; i < kLanes; ++i) {
            // The write index has moved down already, so the newest sample is at + 1, as in
            // ReadLinear.
            auxTaps[i] = line[i] + ((writeIndex[i] + auxIntegral.lane[i] + 1) & kLineMask);
        }
        auxSample = LinearLanes(auxTaps, Fraction(auxDelay));
        // phase is 1: the product by it is exact and left out.
        _mm_store_ps(outLanes[t], outPrevious + (outSample - outPrevious));
        _mm_store_ps(auxLanes[t], auxPrevious + (auxSample - auxPrevious));
    }

    _mm_store_si128(reinterpret_cast<__m128i*>(lineZeroRun), lineZeroRuns);
    // Adds one string after the other, so several strings may share an output buffer and still sum
    // up.
    for (int i = 0; i < count; ++i) {
        float* o = out[i];
        float* x = aux[i];
        for (int t = 0; t < n; ++t) {
            o[t] += outLanes[t][i];
            x[t] += auxLanes[t][i];
        }
    }
    alignas(16) float v[18][kLanes];
    // The order here is tied to the numbers v[0] to v[17] below; a state added or moved has to
    // change in both places.
    const Lanes all[18] = {filterBrightness, filterDecay, compensation, delayNow,    position,   dispersion,
                           dispersionNoise,  curvedBridge, outSample,   outPrevious, auxSample,  auxPrevious,
                           x1,               x2,           acState,     acPrevious,  s1,         s2};
    for (int k = 0; k < 18; ++k) {
        _mm_store_ps(v[k], all[k]);
    }
    for (int i = 0; i < count; ++i) {
        KarplusString& string = *s[i];
        string.filterBrightness_ = v[0][i];
        string.filterDecay_ = v[1][i];
        string.compensation_ = v[2][i];
        string.delay_ = v[3][i];
        string.clampedPosition_ = v[4][i];
        string.dispersionState_ = v[5][i];
        string.dispersionNoise_ = v[6][i];
        string.curvedBridge_ = v[7][i];
        string.outSample_ = v[8][i];
        string.outPrevious_ = v[9][i];
        string.auxSample_ = v[10][i];
        string.auxPrevious_ = v[11][i];
        string.x1_ = v[12][i];
        string.x2_ = v[13][i];
        string.acState_ = v[14][i];
        string.acPrevious_ = v[15][i];
        string.lowPass_.s1 = v[16][i];
        string.lowPass_.s2 = v[17][i];
        string.writeIndex_ = writeIndex[i];
        string.stretchWriteIndex_ = stretchWriteIndex[i];
        string.lineZeroRun_ = lineZeroRun[i];
        string.stretchZeroRun_ = stretchZeroRun[i];
        string.FlushTiny();
    }
}

namespace {

// The lane loop keeps some thirty vectors live: with AVX-512's thirty-two registers (the same
// 128-bit operations, and no contraction: see CMakeLists.txt) it spills far less.
std::atomic<bool> gWideRegisters{instruction_sets::RunsAvx512Vl()};

} // namespace

// Picks the build of the same loop for this processor. The body is inlined into both, so they
// differ in the instructions used and not in what they compute.
template <bool kDispersion>
void KarplusString::RenderGroups(const Ramp& ramp, const float* in, float* out, float* aux,
                                 const float* white, int n) {
#if defined(__x86_64__) || defined(__i386__)
    if (gWideRegisters.load(std::memory_order_relaxed)) {
        RenderGroupsWide<kDispersion>(ramp, in, out, aux, white, n);
        return;
    }
#endif
    RenderGroupsBody<kDispersion>(ramp, in, out, aux, white, n);
}

#if defined(__x86_64__) || defined(__i386__)
// May be called only where the processor supports these instructions, which RenderGroups ensures
// through gWideRegisters.
template <bool kDispersion>
[[gnu::target("avx512f,avx512vl")]] void KarplusString::RenderGroupsWide(const Ramp& ramp, const float* in,
                                                                         float* out, float* aux,
                                                                         const float* white, int n) {
    RenderGroupsBody<kDispersion>(ramp, in, out, aux, white, n);
}
#endif

void KarplusString::ForceBaselineLanes(bool on) {
    // Switching the baseline off asks the processor again, so the wide build cannot be turned on
    // where it would not run.
    gWideRegisters.store(!on && instruction_sets::RunsAvx512Vl(), std::memory_order_relaxed);
}

// The counterpart of RenderGroups for several strings, with the same choice at run time.
template <bool kDispersion>
void KarplusString::RenderLanes(KarplusString* const* strings, int count, const Ramp* ramps,
                                const float* const* in, float* const* out, float* const* aux,
                                const float* const* white, int n) {
#if defined(__x86_64__) || defined(__i386__)
    if (gWideRegisters.load(std::memory_order_relaxed)) {
        RenderLanesWide<kDispersion>(strings, count, ramps, in, out, aux, white, n);
        return;
    }
#endif
    RenderLanesBody<kDispersion>(strings, count, ramps, in, out, aux, white, n);
}

#if defined(__x86_64__) || defined(__i386__)
template <bool kDispersion>
// Not vectorised by the compiler: it would turn the per-lane line writes into scatters, which are slow.
[[gnu::target("avx512f,avx512vl"), gnu::optimize("no-tree-vectorize")]] void KarplusString::RenderLanesWide(KarplusString* const* strings, int count,
                                                                         const Ramp* ramps, const float* const* in,
                                                                         float* const* out, float* const* aux,
                                                                         const float* const* white, int n) {
    RenderLanesBody<kDispersion>(strings, count, ramps, in, out, aux, white, n);
}
#endif

// Renders a set of strings, sharing lanes where it can. A count of 0 does nothing, as strings[0]
// is not looked at outside the loop.
void KarplusString::RenderTogether(KarplusString* const* strings, int count, const float* const* in,
                                   float* const* out, float* const* aux, const float* const* white, int n) {
    // Strings that step their line on every sample share the lanes; the others (notes too low for
    // the line) render on their own. Their order does not matter: each has its noise already.
    KarplusString* lanes[kMaxLanes];
    const float* laneIn[kMaxLanes];
    float* laneOut[kMaxLanes];
    float* laneAux[kMaxLanes];
    const float* laneWhite[kMaxLanes];
    int together = 0;
    for (int i = 0; i < count; ++i) {
        // Silent strings are taken out first so that they do not fill a lane; Render repeats the
        // test and rests them.
        if (strings[i]->CanRest(in[i], n)) {
            strings[i]->Render(in[i], out[i], aux[i], white[i], n);
            continue;
        }
        // The first test keeps the lane arrays from overflowing, so strings from index kMaxLanes
        // on render alone. The dispersion switch must match string 0's because the lane loop is
        // built for one setting.
        const bool fits = i < kMaxLanes && n > 0 && n <= kMaxLaneBlock && strings[i]->ReadRate() == 1.0f &&
                          strings[i]->dispersionOn_ == strings[0]->dispersionOn_;
        if (fits) {
            lanes[together] = strings[i];
            laneIn[together] = in[i];
            laneOut[together] = out[i];
            laneAux[together] = aux[i];
            laneWhite[together] = white[i];
            ++together;
        } else {
            strings[i]->Render(in[i], out[i], aux[i], white[i], n);
        }
    }
    // A single string gains nothing from lanes of its own, and Render can use them for four
    // consecutive samples instead.
    if (together == 1) {
        lanes[0]->Render(laneIn[0], laneOut[0], laneAux[0], laneWhite[0], n);
    } else if (together > 1) {
        Ramp ramps[kMaxLanes];
        for (int i = 0; i < together; ++i) {
            // Render does this step itself, but the lane loops do not, so it is done here for each
            // string before any of them starts.
            ramps[i] = lanes[i]->BeginBlock(n);
        }
        if (lanes[0]->dispersionOn_) {
            RenderLanes<true>(lanes, together, ramps, laneIn, laneOut, laneAux, laneWhite, n);
        } else {
            RenderLanes<false>(lanes, together, ramps, laneIn, laneOut, laneAux, laneWhite, n);
        }
    }
}

// Each render path ends here. Clearing tiny states to exact zero keeps slow denormal arithmetic
// out of the next block and lets Silent come true once the lines have emptied.
void KarplusString::FlushTiny() {
    lowPass_.FlushTiny();
    for (float* v : {&x1_, &x2_, &acState_, &acPrevious_, &dispersionNoise_, &outSample_, &outPrevious_,
                     &auxSample_, &auxPrevious_}) {
        FlushState(*v);
    }
}
