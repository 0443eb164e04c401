/*
 * Fills a block from the source selected by kind, with silence when the slot is off or its gate is
 * closed. The owner sets the note, gate and retrigger, while ChangeKind prepares the exciter
 * function before Render can use it. The sines, Morph and sample-and-hold share phase, so a change
 * among the oscillators carries on from the current phase, whereas sample-and-hold restarts its
 * own when holdStarted is false.
 */
#include "engine/sources/exciter_slot.h"

#include "engine/sources/resonator_tables.h"
#include "engine/sources/shared_noise.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPi = 6.28318530718f;
constexpr float kSineLevel = 0.25f;
constexpr float kSine220Hz = 220.0f;
constexpr float kMinPulseWidth = 0.02f;
// Output gains in the order of ExciterFunction::Kind, indexed by kind - kFirstFunction.
constexpr float kFunctionGain[5] = {12.0f, 12.0f, 12.0f, 0.294653f, 0.528053f};

float Frac(float x) {
    return x - std::floor(x);
}

float NoteIncrement(float note) {
    return std::pow(2.0f, (note - 69.0f) / 12.0f) * resonator_tables::kA4Normalised;
}

// Polynomial band-limited step residual around the wrap of a phase running at f0 per sample.
float Blep(float t, float f0) {
    // Covers one sample on each side of the wrap, running up to 1 before it and starting from -1
    // after it. Subtracted from a rising saw at phase 0, it turns -1 into 0, the middle of the
    // jump.
    if (t < f0) {
        const float x = t / f0;
        return 2.0f * x - x * x - 1.0f;
    }
    if (t > 1.0f - f0) {
        const float u = (t - 1.0f) / f0;
        return u * u + 2.0f * u + 1.0f;
    }
    return 0.0f;
}

} // namespace

void ExciterSlot::ChangeKind(int newKind) {
    // Setting the same kind again must not disturb a running function or a pending strike.
    if (newKind == kind) {
        return;
    }
    kind = newKind;
    holdStarted = false;
    if (kind >= kFirstFunction && kind <= kLastFunction) {
        if (!functionReady) {
            function.Reset();
            functionReady = true;
        }
        function.SetKind(kind - kFirstFunction);
        // A function chosen in mid-note gets no strike of its own; it waits until retrigger is set
        // again.
        retrigger = false;
        previousGate = false;
    }
}

void ExciterSlot::Render(float* out, int m) {
    if (kind == kOff || !gate) {
        std::fill(out, out + m, 0.0f);
        return;
    }
    switch (kind) {
    case kSine220:
    case kSineNote: {
        const float increment = kind == kSine220 ? kSine220Hz / sampleRate : NoteIncrement(note);
        for (int i = 0; i < m; ++i) {
            out[i] = kSineLevel * std::sin(kTwoPi * phase);
            phase = Frac(phase + increment);
        }
        break;
    }
    case kMorph:
        RenderMorph(out, m);
        break;
    case kSampleHold:
        RenderSampleHold(out, m);
        break;
    case kExternal: {
        // An input shorter than the block is padded with zeros, and a null input gives silence.
        const int copied = external != nullptr ? std::min(m, externalCount) : 0;
        std::copy(external, external + copied, out);
        std::fill(out + copied, out + m, 0.0f);
        break;
    }
    default: {
        function.SetParameter(value2);
        // Maps an amount of 0..1 to a timbre of 0.3..1, so the low end of the control does not
        // close the filter fully.
        function.SetTimbre(0.7f * value1 + 0.3f);
        int flags;
        // The strike is consumed here, so it reaches the function in one block only.
        if (retrigger) {
            retrigger = false;
            flags = gate ? ExciterFunction::kStrike | ExciterFunction::kGateHeld : ExciterFunction::kStrike;
        } else {
            flags = gate ? ExciterFunction::kGateHeld : 0;
        }
        if (!gate && previousGate) {
            flags |= ExciterFunction::kGateFell;
        }
        previousGate = gate;
        const int rendered = std::min(m, kMaxBlock);
        function.Render(flags, out, rendered);
        const float gain = kFunctionGain[kind - kFirstFunction];
        for (int i = 0; i < rendered; ++i) {
            out[i] *= gain;
        }
        std::fill(out + rendered, out + m, 0.0f);
        break;
    }
    }
}

void ExciterSlot::RenderMorph(float* out, int m) {
    // Up to 0.5 the two Blep regions around a wrap do not overlap.
    const float f0 = std::min(NoteIncrement(note), 0.5f);
    const float x = 4.0f * resonator_tables::SafeClamp(value1, 0.0f, 1.0f);
    // The integer part picks the crossfade and the fraction its position. An amount of 0.6 gives x
    // = 2.4: saw 0.6, pulse 0.4 and width 0.5 - 0.16 = 0.34. An amount of 1 reaches the default
    // case, a plain square before value2 scales it.
    const int i = int(x);
    const float t = x - float(i);
    float sine = 0.0f, triangle = 0.0f, saw = 0.0f, pulse = 0.0f, width = 0.5f;
    switch (i) {
    case 0:
        sine = 1.0f - t;
        triangle = t;
        break;
    case 1:
        triangle = 1.0f - t;
        saw = t;
        break;
    case 2:
        saw = 1.0f - t;
        pulse = t;
        width = 0.5f - 0.4f * t;
        break;
    case 3:
        pulse = 1.0f;
        width = 0.1f + 0.4f * t;
        break;
    default:
        pulse = 1.0f;
        width = 0.5f;
        break;
    }
    width = std::max(width * value2, kMinPulseWidth);
    for (int k = 0; k < m; ++k) {
        const float p = phase;
        float s = 0.0f;
        if (sine != 0.0f) {
            s += sine * std::sin(kTwoPi * p);
        }
        if (triangle != 0.0f) {
            s += triangle * (2.0f * std::fabs(2.0f * p - 1.0f) - 1.0f);
        }
        if (saw != 0.0f) {
            s += saw * (2.0f * p - 1.0f - Blep(p, f0));
        }
        if (pulse != 0.0f) {
            // The pulse falls at the wrap and rises at width, hence the opposite signs of the two
            // corrections.
            s += pulse * ((p < width ? -1.0f : 1.0f) - Blep(p, f0) + Blep(Frac(p - width), f0));
        }
        out[k] = kSineLevel * s;
        phase = Frac(p + f0);
    }
}

void ExciterSlot::RenderSampleHold(float* out, int m) {
    const float f0 = NoteIncrement(note);
    const float c = value3;
    float d;
    // Up to 0.75 the clock goes from the note frequency to 16 times it (2^4). Above that the
    // exponent falls from 1 to 0, so the rate climbs on without a jump to one new value per sample
    // at 1.
    if (c <= 0.75f) {
        d = std::min(1.0f, std::pow(2.0f, 5.3333335f * c) * f0);
    } else {
        d = 16.0f * f0 >= 1.0f ? 1.0f : std::pow(16.0f * f0, 1.0f - 4.0f * (c - 0.75f));
    }
    // value4 = 0 makes k = 1, which gives hard steps; value4 = 1 makes k = d, a glide that slows
    // with the clock.
    const float k = std::pow(d, value4);
    NoiseStream noise;
    if (!holdStarted) {
        holdStarted = true;
        phase = 0.0f;
        // Target and value start equal, so a new note does not glide from the previous one's last
        // value.
        holdTarget = holdValue = noise.NextBipolar();
    }
    for (int i = 0; i < m; ++i) {
        phase += d;
        if (phase >= 1.0f) {
            phase = Frac(phase);
            holdTarget = noise.NextBipolar();
        }
        holdValue += (holdTarget - holdValue) * k;
        out[i] = kSineLevel * holdValue;
    }
}
