#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/sources/resonator_part.h"
#include "engine/sources/shared_noise.h"
#include "tests/engine/engine_ptr.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// The dry resonator sound of the default patch: no cloud, no delay, no reverb.
EnginePtr DryEngine(int model, int polyphony) {
    shared_noise::Reseed();
    EnginePtr e(engine_create(kRate, kBlock));
    engine_set_texture_mix(e.get(), 0.0f);
    engine_set_reverb_mix(e.get(), 0.0f);
    engine_set_delay_mix(e.get(), 0.0f);
    engine_set_resonator_model(e.get(), model);
    engine_set_resonator_polyphony(e.get(), polyphony);
    return e;
}

std::vector<float> Render(Engine* e, int frames, std::vector<float>* right = nullptr) {
    std::vector<float> left(static_cast<std::size_t>(frames)), r(static_cast<std::size_t>(frames));
    for (int at = 0; at < frames; at += kBlock) {
        const int n = std::min(kBlock, frames - at);
        engine_process(e, nullptr, nullptr, nullptr, left.data() + at, r.data() + at, n);
    }
    if (right != nullptr) {
        *right = r;
    }
    return left;
}

float Peak(const std::vector<float>& x) {
    float peak = 0.0f;
    for (float v : x) {
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

bool AllFinite(const std::vector<float>& x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

double NoteHz(float note) {
    return 440.0 * std::pow(2.0, (double(note) - 69.0) / 12.0);
}

// The strongest partial near the played note (57, 220 Hz) sits where the model puts it: on the note
// for the core models (the quantized model on a note of its chord), on an octave or a fifth of it for
// the string synth's chord stacks.
bool PitchBelongs(int model, const std::vector<float>& x) {
    const double f0 = NoteHz(57.0f);
    const double low = model >= 6 ? f0 * 0.45 : f0 * 0.8;
    const double peak = qvtest::PeakFrequency(x.data() + 2048, 16384, kRate, low, f0 * 1.25);
    const double semitones = 12.0 * std::log2(peak / f0);
    if (model < 6) {
        return model == 4 ? std::fabs(semitones - std::round(semitones)) < 0.3 : std::fabs(semitones) < 0.6;
    }
    const double fromOctave = std::fabs(semitones - 12.0 * std::round(semitones / 12.0));
    return fromOctave < 0.5 || std::fabs(fromOctave - 5.0) < 0.5 || std::fabs(fromOctave - 7.0) < 0.5;
}

} // namespace

// Every model at every polyphony: a struck note and a four-note chord sound, stay finite and bounded,
// and the note's pitch is where it belongs.
TEST(ResonatorModels, EveryModelAndPolyphonyRingsANoteAndAChord) {
    for (int model = 0; model < ResonatorPart::kModelCount; ++model) {
        for (int polyphony : {1, 2, 4}) {
            SCOPED_TRACE(testing::Message() << "model " << model << " polyphony " << polyphony);
            EnginePtr e = DryEngine(model, polyphony);
            // Structure 0.25: the strings without dispersion, so their pitch is the played note;
            // at position 0.5 the single-voice "String + Reverb" blends two pickups that cancel the
            // fundamental, so it plays at 0.3.
            engine_set_resonator_structure(e.get(), 0.25f);
            if (model == 5) {
                engine_set_resonator_position(e.get(), 0.3f);
            }
            Render(e.get(), kBlock); // the model change takes effect
            engine_note_on(e.get(), 57.0f, 110);
            std::vector<float> right;
            const std::vector<float> left = Render(e.get(), 24000, &right);
            ASSERT_TRUE(AllFinite(left) && AllFinite(right));
            EXPECT_GT(Peak(left) + Peak(right), 0.01f);
            EXPECT_LE(std::max(Peak(left), Peak(right)), 1.0f);

            EXPECT_TRUE(PitchBelongs(model, left) || PitchBelongs(model, right));

            engine_note_off(e.get(), 57.0f);
            for (float note : {60.0f, 64.0f, 67.0f, 71.0f}) {
                engine_note_on(e.get(), note, 100);
            }
            const std::vector<float> chord = Render(e.get(), 12000, &right);
            ASSERT_TRUE(AllFinite(chord) && AllFinite(right));
            EXPECT_GT(Peak(chord) + Peak(right), 0.01f);
            EXPECT_LE(std::max(Peak(chord), Peak(right)), 1.0f);
        }
    }
}

// Four notes on one sample: every voice sounds its own note, none is left on the note played before.
TEST(ResonatorModels, AChordStruckOnOneSampleHoldsItsFourFundamentals) {
    const float chord[] = {57.0f, 60.0f, 64.0f, 67.0f}; // A3 C4 E4 G4
    for (int model = 0; model < ResonatorPart::kModelCount; ++model) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        EnginePtr e = DryEngine(model, 4);
        engine_set_resonator_structure(e.get(), 0.25f);
        if (model == 5) {
            engine_set_resonator_position(e.get(), 0.3f);
        }
        Render(e.get(), kBlock);
        for (float note : chord) {
            engine_note_on(e.get(), note, 110);
        }
        std::vector<float> right;
        std::vector<float> mix = Render(e.get(), 24000, &right);
        for (std::size_t i = 0; i < mix.size(); ++i) {
            mix[i] += right[i];
        }
        // Each fundamental stands well above the spectrum a semitone and a half below it, where no
        // note of the chord or partial of one lies.
        for (float note : chord) {
            const double f = NoteHz(note);
            const double off = f * std::pow(2.0, -1.5 / 12.0);
            const double at = qvtest::BandEnergy(mix.data() + 4096, 16384, kRate, f * 0.985, f * 1.015);
            const double beside = qvtest::BandEnergy(mix.data() + 4096, 16384, kRate, off * 0.985, off * 1.015);
            EXPECT_GT(at, 4.0 * beside) << "note " << note << " ratio " << at / beside;
        }
    }
}

TEST(ResonatorModels, IdenticalSeedsGiveIdenticalOutput) {
    for (int model : {0, 3, 5, 7, 10}) {
        std::vector<float> takes[2];
        for (auto& take : takes) {
            EnginePtr e = DryEngine(model, 2);
            Render(e.get(), kBlock);
            engine_note_on(e.get(), 62.0f, 90);
            take = Render(e.get(), 9600);
        }
        EXPECT_EQ(takes[0], takes[1]) << "model " << model;
    }
}

// Ring 5 holds RES B's contribution to the mix; the newest n frames of its left channel.
std::vector<float> ResBHistory(const Engine* e, int n) {
    std::vector<float> frames(2 * static_cast<std::size_t>(n));
    const int count = e->rings[history::kResB].Read(frames.data(), n, false);
    std::vector<float> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out[std::size_t(i)] = frames[2 * std::size_t(i)];
    }
    return out;
}

TEST(ResonatorParts, ResBFollowsPartAOrDrones) {
    EnginePtr e = DryEngine(2, 1);
    engine_note_on(e.get(), 57.0f, 100);
    Render(e.get(), 4800);
    EXPECT_EQ(Peak(ResBHistory(e.get(), 2048)), 0.0f); // no drone, no strum: RES B rests

    // As a drone RES B takes RES A's model and the bloom of the cloud as its excitation.
    engine_set_texture_mix(e.get(), 0.3f);
    engine_set_bloom(e.get(), 1.0f);
    engine_set_parallel_mode(e.get(), 1);
    EXPECT_EQ(e->drone.resBModel, 2);
    engine_set_resonator_model(e.get(), 0);
    EXPECT_EQ(e->drone.resBModel, 0);
    for (int k = 0; k < 8; ++k) {
        engine_note_on(e.get(), 57.0f + float(k), 100);
        Render(e.get(), 4800);
    }
    const std::vector<float> drone = ResBHistory(e.get(), 2048);
    EXPECT_TRUE(AllFinite(drone));
    EXPECT_GT(Peak(drone), 1e-4f);
    EXPECT_EQ(e->resB.Note(), 64.0f); // mode 1 follows the last note

    // Mode 3 makes RES B a sympathetic part with its own damping.
    engine_set_parallel_mode(e.get(), 3);
    EXPECT_EQ(e->drone.resBModel, 1);
    EXPECT_FLOAT_EQ(e->drone.dampingTarget, 0.9f);

    // The strum kind is RES B's exciter mode.
    engine_set_strum_exciter(e.get(), 2);
    EXPECT_EQ(e->resB.ExciterMode(), 2);
}

TEST(ResonatorParts, BrightnessAndChordsFollowTheirControls) {
    const double f0 = NoteHz(57.0f);
    double highBand[2];
    for (int k = 0; k < 2; ++k) {
        EnginePtr e = DryEngine(0, 1);
        engine_set_resonator_brightness(e.get(), k == 0 ? 0.2f : 0.9f);
        Render(e.get(), kBlock);
        engine_note_on(e.get(), 57.0f, 100);
        const std::vector<float> x = Render(e.get(), 16384);
        highBand[k] = qvtest::BandEnergy(x.data(), x.size(), kRate, 2000.0, 12000.0) /
                      qvtest::BandEnergy(x.data(), x.size(), kRate, 100.0, 12000.0);
    }
    EXPECT_GT(highBand[1], 4.0 * highBand[0]);

    // The string synth's chord 1 stacks fifths on the note; chord 0 only octaves.
    double fifth[2];
    for (int chord = 0; chord < 2; ++chord) {
        EnginePtr e = DryEngine(10, 1);
        engine_set_resonator_chord(e.get(), chord);
        Render(e.get(), kBlock);
        engine_note_on(e.get(), 57.0f, 100);
        const std::vector<float> x = Render(e.get(), 16384);
        fifth[chord] = qvtest::BandEnergy(x.data(), x.size(), kRate, f0 * 1.48, f0 * 1.52) /
                       qvtest::BandEnergy(x.data(), x.size(), kRate, f0 * 0.9, f0 * 1.1);
    }
    EXPECT_GT(fifth[1], 10.0 * fifth[0]);
}

TEST(ResonatorParts, RenderingAllocatesNothingWithBothPartsPlaying) {
    EnginePtr e = DryEngine(0, 4);
    engine_set_parallel_mode(e.get(), 1);
    engine_set_bloom(e.get(), 0.5f);
    engine_set_texture_mix(e.get(), 0.5f);
    engine_set_exciter_slot_a_kind(e.get(), 5);
    engine_set_exciter_slot_b_kind(e.get(), 3);
    engine_set_exciter_mix(e.get(), 0.5f);
    std::vector<float> l(kBlock), r(kBlock), exciter(kBlock, 0.1f);
    std::uint64_t allocations = 0;
    for (int model = 0; model < ResonatorPart::kModelCount; ++model) {
        engine_set_resonator_model(e.get(), model);
        for (float note : {48.0f, 55.0f, 60.0f, 64.0f}) {
            engine_ui_note_on(e.get(), note + 12.0f, 100);
        }
        engine_visual_strum(e.get(), 0.7f, 0.3f);
        qvtest::AllocationCounter counter;
        for (int block = 0; block < 20; ++block) {
            engine_note_on(e.get(), 50.0f + float(block % 5), 90);
            engine_process(e.get(), block % 3 == 0 ? exciter.data() : nullptr, nullptr, nullptr, l.data(),
                           r.data(), kBlock);
            engine_note_off(e.get(), 50.0f + float(block % 5));
            DisplayEvent events[64];
            engine_drain_events(e.get(), events, 64);
        }
        allocations += counter.Count();
        engine_all_notes_off(e.get());
    }
    EXPECT_EQ(allocations, 0u);
}
