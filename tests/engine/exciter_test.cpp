/*
 * Tests the exciter from its envelope up through slot and voice, then the function generators,
 * with sample counts that assume 48 kHz. The helpers build an envelope, step it until it enters a
 * given state, and render a slot in pieces it accepts. Timing is checked as exact counts of
 * envelope steps, waveforms by the energy around their harmonics. The generators share one noise
 * source, which has to be reseeded before takes can be compared.
 */
#include "engine/sources/exciter_envelope.h"
#include "engine/sources/exciter_function.h"
#include "engine/sources/exciter_slot.h"
#include "engine/sources/exciter_voice.h"
#include "engine/sources/shared_noise.h"
#include "tests/support/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Times are in seconds and sustain is a level. The coefficients are updated last, once all four
// fields are set.
ExciterEnvelope Envelope(float attack, float decay, float sustain, float release) {
    ExciterEnvelope e;
    e.attack = attack;
    e.decay = decay;
    e.sustain = sustain;
    e.release = release;
    e.UpdateCoefficients();
    return e;
}

// Returns the number of Next calls made, counting the one that entered the state, or -1 if the
// limit runs out. Callers that expect more than 0 therefore also catch a state that is never
// reached. The envelope stops right at the change, so its level can be checked there.
int SamplesUntil(ExciterEnvelope& e, int state, int limit) {
    for (int i = 0; i < limit; ++i) {
        e.Next();
        if (e.state == state) {
            return i + 1;
        }
    }
    return -1;
}

std::vector<float> RenderSlot(ExciterSlot& slot, int frames) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    // A slot renders at most kMaxBlock frames per call, so the last piece is cut to what remains.
    for (int at = 0; at < frames; at += ExciterSlot::kMaxBlock) {
        slot.Render(out.data() + at, std::min(ExciterSlot::kMaxBlock, frames - at));
    }
    return out;
}

} // namespace

TEST(ExciterEnvelope, ReleasesWaitForTheAttackThatMustRun) {
    // A release during the delay lets the attack reach 1, then goes straight to release.
    ExciterEnvelope delayed = Envelope(0.01f, 0.1f, 0.5f, 0.01f);
    delayed.Start(100);
    delayed.Release();
    // 100 samples of delay plus 0.01 s of attack, which is 480 samples.
    EXPECT_EQ(SamplesUntil(delayed, ExciterEnvelope::kRelease, 10000), 100 + 480);
    EXPECT_FLOAT_EQ(delayed.level, 1.0f);

    // A release in the first 5 ms of a long attack takes effect once 5 ms (240 samples) have run.
    ExciterEnvelope early = Envelope(1.0f, 0.1f, 0.5f, 0.01f);
    early.Start(0);
    for (int i = 0; i < 10; ++i) {
        early.Next();
    }
    early.Release();
    EXPECT_EQ(early.state, ExciterEnvelope::kAttack);
    // Ten of the 240 samples ran before the release, which leaves 230.
    EXPECT_EQ(SamplesUntil(early, ExciterEnvelope::kRelease, 10000), 230);

    // The decay settles on the sustain level once within 0.00001 of it, and the release ends idle.
    ExciterEnvelope full = Envelope(0.001f, 0.05f, 0.3f, 0.02f);
    full.Start(0);
    EXPECT_GT(SamplesUntil(full, ExciterEnvelope::kSustain, 100000), 0);
    EXPECT_FLOAT_EQ(full.level, 0.3f);
    full.Release();
    EXPECT_GT(SamplesUntil(full, ExciterEnvelope::kIdle, 100000), 0);
    EXPECT_EQ(full.level, 0.0f);
}

TEST(ExciterVoice, EqualPowerMixAndSilentVoices) {
    EqualPowerMix mix;
    mix.Set(0.5f);
    EXPECT_NEAR(mix.cosGain, 0.70710678f, 1e-6f);
    EXPECT_NEAR(mix.sinGain, 0.70710678f, 1e-6f);
    mix.Set(1.0f);
    // Exact zero is required here; a plain float cosine of pi/2 would give about -4e-8.
    EXPECT_EQ(mix.cosGain, 0.0f);

    ExciterVoice voice;
    voice.SetRate(48000.0f);
    EXPECT_EQ(voice.Render(24), nullptr); // idle
    voice.slotA.ChangeKind(ExciterSlot::kSineNote);
    voice.Strike(69.0f, 1.0f, 0);
    EXPECT_NE(voice.Render(24), nullptr);
    // The voice has been struck and was sounding just before, so the null result now comes from
    // the slots and not from an idle voice.
    voice.slotA.ChangeKind(ExciterSlot::kOff);
    EXPECT_EQ(voice.Render(24), nullptr); // both slots off
}

TEST(ExciterSlot, MorphShapesAndExternalInput) {
    struct Case {
        float shape;
        float width;
        double oddToEven; // energy of the 3rd harmonic over the 2nd
        bool expectEven;
    };
    // Sine: neither; saw: both; 50 % pulse: odd only.
    for (const Case c :
         {Case{0.0f, 1.0f, 0.0, false}, Case{0.5f, 1.0f, 0.0, true}, Case{1.0f, 1.0f, 0.0, false}}) {
        ExciterSlot slot;
        slot.ChangeKind(ExciterSlot::kMorph);
        slot.value1 = c.shape;
        slot.value2 = c.width;
        slot.note = 57.0f; // 220 Hz
        slot.gate = true;
        const std::vector<float> out = RenderSlot(slot, 16384);
        // Each band reaches 10 Hz either side of a multiple of 220 Hz. At 16384 samples the
        // resolution is about 3 Hz, so neighbouring harmonics stay well apart.
        const double fundamental = qvtest::BandEnergy(out.data(), out.size(), 48000.0, 210.0, 230.0);
        const double second = qvtest::BandEnergy(out.data(), out.size(), 48000.0, 430.0, 450.0);
        const double third = qvtest::BandEnergy(out.data(), out.size(), 48000.0, 650.0, 670.0);
        EXPECT_GT(fundamental, 0.0) << c.shape;
        // An ideal saw has a second harmonic at half the amplitude, a quarter of the energy, far
        // above the 1 % threshold.
        EXPECT_EQ(second > fundamental * 0.01, c.expectEven) << c.shape;
        if (c.shape == 1.0f) {
            // An ideal square's third harmonic has a third of the amplitude, so about 0.11 of the
            // energy.
            EXPECT_GT(third, fundamental * 0.05); // a square has its odd harmonics
        }
        if (c.shape == 0.0f) {
            EXPECT_LT(third, fundamental * 1e-3); // a sine has none
        }
    }

    ExciterSlot external;
    external.ChangeKind(ExciterSlot::kExternal);
    external.gate = true;
    const float input[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    external.external = input;
    external.externalCount = 10;
    float out[24];
    // Asks for 24 frames with only 10 supplied. The output array starts uninitialised, so the
    // zeros from index 10 on must be written by Render.
    external.Render(out, 24);
    EXPECT_EQ(out[9], 10.0f);
    EXPECT_EQ(out[10], 0.0f);
    EXPECT_EQ(out[23], 0.0f);
}

TEST(ExciterFunction, EveryKindIsFiniteAndRepeatable) {
    for (int kind = 0; kind < 5; ++kind) {
        std::vector<float> takes[2];
        for (auto& take : takes) {
            // Without this the second take would continue the noise where the first left off, and
            // the takes could differ.
            shared_noise::Reseed();
            ExciterFunction f;
            f.Reset();
            f.SetKind(kind);
            f.SetParameter(0.6f);
            f.SetTimbre(0.7f);
            float block[24];
            for (int b = 0; b < 200; ++b) {
                // The strike flag is set in the first block only, while the gate stays held for
                // all 200 blocks, 4800 samples in total.
                const int flags = (b == 0 ? ExciterFunction::kStrike : 0) | ExciterFunction::kGateHeld;
                f.Render(flags, block, 24);
                take.insert(take.end(), block, block + 24);
            }
        }
        EXPECT_EQ(takes[0], takes[1]) << kind;
        float peak = 0.0f;
        for (float v : takes[0]) {
            ASSERT_TRUE(std::isfinite(v)) << kind;
            peak = std::max(peak, std::fabs(v));
        }
        // Silence would pass the repeatability check, so some output is required as well.
        EXPECT_GT(peak, 0.0f) << kind;
        EXPECT_LT(peak, 4.0f) << kind;
    }
}
