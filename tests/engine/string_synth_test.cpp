/*
 * Renders notes through a ResonatorPart and judges the samples by peak level, largest jump between
 * neighbours, spectral peak or exact equality of two takes. PartRig gives each take a fresh part
 * with the shared noise reseeded; the tests then set controls, render a short lead-in, send notes
 * and render again. The part keeps its state between Render calls, so a take can be split around a
 * control change or a note-off. Some tests read the event queue or the exciter voices' envelopes
 * instead of the sound, and one drives a bare SynthOscillator.
 */
#include "engine/sources/resonator_part.h"
#include "engine/sources/shared_noise.h"
#include "engine/sources/string_synth.h"
#include "engine/sources/synth_oscillator.h"
#include "tests/support/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;

struct PartRig {
    std::unique_ptr<ResonatorPart> part = std::make_unique<ResonatorPart>();

    PartRig(int model, int polyphony, float rate = kRate) {
        // The noise is shared between parts, so it starts over with each rig: the tests that
        // compare two takes sample for sample would otherwise hear different noise.
        shared_noise::Reseed();
        part->Prepare(rate);
        // 0.5 is the unshifted pitch: with it the tuning test expects note 69 at 440 Hz.
        part->SetPitchOffset(0.5f);
        part->SetModel(model);
        part->SetPolyphony(polyphony);
    }
    std::vector<float> Render(int frames, int block = 256) {
        std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
        for (int at = 0; at < frames; at += block) {
            // The last block is cut to what is left: 9600 frames make 37 blocks of 256 and one of
            // 128.
            const int n = std::min(block, frames - at);
            part->Process(nullptr, left.data() + at, right.data() + at, n);
        }
        return left;
    }
};

float Peak(const std::vector<float>& x, std::size_t from = 0) {
    float peak = 0.0f;
    for (std::size_t i = from; i < x.size(); ++i) {
        peak = std::max(peak, std::fabs(x[i]));
    }
    return peak;
}

// Compares each sample with the one before it, so from is raised to 1 when it is 0; to must not
// exceed the size.
float LargestStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float step = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) {
        step = std::max(step, std::fabs(x[i] - x[i - 1]));
    }
    return step;
}

} // namespace

TEST(SynthOscillator, FadesOutTowardsNyquistAndFallsSilent) {
    struct Case {
        float f;
        bool sounds;
    };
    // 0.25 is already on the silent side, and silent means exactly zero rather than merely quiet.
    for (const Case c : {Case{0.01f, true}, Case{0.2f, true}, Case{0.25f, false}, Case{0.3f, false}}) {
        SynthOscillator oscillator;
        float out[24] = {};
        for (int b = 0; b < 4; ++b) {
            oscillator.Render<false>(c.f, 1.0f, 0.0f, out, 24);
        }
        // The comparison ignores the sign but the element found keeps it, so the check below takes
        // the magnitude again.
        const float peak =
            *std::max_element(out, out + 24, [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(std::fabs(peak) > 0.0f, c.sounds) << c.f;
    }
}

TEST(StringSynth, DampingNearOneHoldsTheChordAsADrone) {
    float tail[2];
    for (int k = 0; k < 2; ++k) {
        PartRig rig(10, 1);
        rig.part->SetDamping(k == 0 ? 0.5f : 1.0f);
        rig.Render(256);
        rig.part->NoteOn(57.0f, 100.0f);
        const std::vector<float> x = rig.Render(48000 * 4);
        // Dividing by the loudest sample of the same take removes the level, so the two dampings
        // compare by decay alone. The last 4800 samples are the last 0.1 s of 4 s.
        tail[k] = Peak(x, x.size() - 4800) / Peak(x);
    }
    EXPECT_LT(tail[0], 0.05f); // the envelope decays
    EXPECT_GT(tail[1], 0.5f);  // the drone holds
}

TEST(StringSynth, ControlChangesDoNotClick) {
    for (int model : {6, 7, 8, 10}) {
        PartRig rig(model, 2);
        rig.part->SetDamping(1.0f);
        rig.Render(256);
        rig.part->NoteOn(57.0f, 100.0f);
        std::vector<float> x = rig.Render(24000);
        rig.part->SetBrightness(0.9f);
        rig.part->SetPosition(0.9f);
        rig.part->SetStructure(0.9f);
        const std::vector<float> after = rig.Render(9600);
        // Joined into one take, so that the step from sample 23999 to 24000, the seam where the
        // controls change, is measured too.
        x.insert(x.end(), after.begin(), after.end());
        // The reference starts 0.3 s after the note to leave its attack out. With a largest step
        // of 0.02 before, the change may reach 3 x 0.02 + 0.001 = 0.061.
        const float before = LargestStep(x, 14400, 24000);
        const float change = LargestStep(x, 24000, 28800);
        EXPECT_LT(change, 3.0f * before + 1e-3f) << model;
    }
}

TEST(ResonatorPart, SubBlocksTakeOneEventEach) {
    PartRig rig(0, 4);
    rig.part->SetSlotKind(-1, 0, 2); // a sine at the note in every exciter voice
    rig.Render(24);
    for (float note : {48.0f, 52.0f, 55.0f, 59.0f, 62.0f}) {
        rig.part->NoteOn(note, 100.0f);
    }
    EXPECT_EQ(rig.part->EventRoom(), ResonatorPart::kEventCapacity - 5);
    rig.Render(100, 100); // 24, 24, 24, 24 and 4 samples: all five are taken
    EXPECT_EQ(rig.part->EventRoom(), ResonatorPart::kEventCapacity);
}

TEST(ResonatorPart, SpreadDelaysTheExciterVoicesOfAQuickRun) {
    PartRig rig(0, 4);
    rig.part->SetSlotKind(-1, 0, 2);
    rig.part->SetExciterSpread(0.1f);
    rig.Render(24);
    for (float note : {48.0f, 52.0f, 55.0f, 59.0f}) {
        rig.part->NoteOn(note, 100.0f);
    }
    rig.Render(96, 24); // one strike per sub-block, 24 samples apart
    std::vector<int> delays;
    for (int v = 0; v < 4; ++v) {
        delays.push_back(rig.part->Voice(v).envelope.delayCounter);
    }
    // Sorted because the test does not care which voice took which note.
    std::sort(delays.begin(), delays.end());
    // The k-th strike waits k x 0.1 s from its own start.
    EXPECT_EQ(delays[0], 0);
    // After 96 samples the second strike, taken at sample 24, has had 72 samples, or 48 if its own
    // sub-block does not count. The tolerance of one sub-block accepts both: 4728 to 4776.
    EXPECT_NEAR(delays[1], 4800 - 48, 24);
    EXPECT_NEAR(delays[2], 9600 - 24, 24);
    EXPECT_NEAR(delays[3], 14400, 24);
}

TEST(ResonatorPart, ReleasingTheLastKeyReleasesEveryExciterVoice) {
    PartRig rig(0, 4);
    rig.part->SetSlotKind(-1, 0, 2);
    rig.Render(24);
    rig.part->NoteOn(60.0f, 100.0f);
    rig.part->NoteOn(64.0f, 100.0f);
    rig.Render(4800);
    int sustaining = 0;
    for (int v = 0; v < 4; ++v) {
        sustaining += rig.part->Voice(v).envelope.state == ExciterEnvelope::kSustain;
    }
    EXPECT_EQ(sustaining, 2);
    rig.part->NoteOff(60.0f);
    rig.part->NoteOff(64.0f);
    // 48 samples are two sub-blocks, one for each note-off.
    rig.Render(48);
    for (int v = 0; v < 4; ++v) {
        const int state = rig.part->Voice(v).envelope.state;
        EXPECT_TRUE(state == ExciterEnvelope::kRelease || state == ExciterEnvelope::kIdle) << v;
        EXPECT_EQ(rig.part->VoiceNoteId(v), -1) << v;
    }
}

TEST(ResonatorPart, AModelChangeSilencesEvenToTheSameModel) {
    PartRig rig(2, 1);
    rig.Render(256);
    rig.part->NoteOn(57.0f, 120.0f);
    const float ringing = Peak(rig.Render(4800));
    rig.part->SetModel(2);
    const std::vector<float> after = rig.Render(4800);
    EXPECT_GT(ringing, 0.01f);
    EXPECT_LT(Peak(after), 0.01f * ringing);
}

TEST(ResonatorPart, PitchIsRightAtEveryRate) {
    for (float rate : {44100.0f, 96000.0f}) {
        for (int model : {0, 2}) {
            PartRig rig(model, 1, rate);
            rig.part->SetStructure(0.25f);
            rig.Render(256);
            rig.part->NoteOn(69.0f, 100.0f);
            // One second at either rate. The 4 Hz allowed around 440 Hz is about 16 cents.
            const std::vector<float> x = rig.Render(int(rate));
            const double peak = qvtest::PeakFrequency(x.data(), x.size(), double(rate), 300.0, 600.0);
            EXPECT_NEAR(peak, 440.0, 4.0) << rate << " model " << model;
        }
    }
}

// NoteOn keeps a note past either end as its nearest note 0..127, so a note-off of the same note must
// close the gate it opened: otherwise friction and particles go on sounding after the key is up.
TEST(ResonatorPart, ANoteOffPastTheRangeClosesTheGateOfItsNoteOn) {
    struct Case {
        float played;
        float clamped;
    };
    for (const int mode : {0, 3}) { // friction noise, particles
        for (const Case c : {Case{130.0f, 127.0f}, Case{-3.0f, 0.0f}}) {
            std::vector<float> takes[2];
            for (int k = 0; k < 2; ++k) {
                const float note = k == 0 ? c.played : c.clamped;
                PartRig rig(0, 1);
                rig.part->SetExciterMode(mode);
                rig.part->SetInternalExciter(true);
                rig.part->SetFriction(0.8f);
                rig.part->SetExciterHardness(0.5f);
                rig.Render(256);
                rig.part->NoteOn(note, 100.0f);
                rig.Render(4800);
                rig.part->NoteOff(note);
                takes[k] = rig.Render(48000 * 2);
            }
            EXPECT_EQ(takes[0], takes[1]) << "mode " << mode << " note " << c.played;
            // Two takes that both droned on would be equal as well, so the end of the take must
            // also be quiet.
            EXPECT_LT(Peak(takes[0], takes[0].size() - 4800), 5e-3f)
                << "mode " << mode << " note " << c.played;
        }
    }
}

// Kinds outside 0..10 are no source at all: the slot stays off instead of reading past the function gains.
TEST(ResonatorPart, UnknownSlotKindsAreOff) {
    const auto render = [](int kind) {
        PartRig rig(0, 1);
        rig.part->SetSlotKind(-1, 0, kind);
        rig.part->SetSlotKind(-1, 1, kind);
        rig.Render(24);
        EXPECT_EQ(rig.part->SlotKind(0, 0), kind >= 0 && kind <= 10 ? kind : 0) << kind;
        rig.part->NoteOn(57.0f, 100.0f);
        return rig.Render(9600);
    };
    const std::vector<float> off = render(0);
    for (const int kind : {11, 12, 1000, -1, -7}) {
        EXPECT_EQ(render(kind), off) << kind;
    }
}
