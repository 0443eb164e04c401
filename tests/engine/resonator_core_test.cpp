#include "engine/sources/core_reverb.h"
#include "engine/sources/cosine_lfo.h"
#include "engine/sources/modal_resonator.h"
#include "engine/sources/resonator_core.h"
#include "engine/sources/resonator_part.h"
#include "engine/sources/shared_noise.h"
#include "engine/sources/sympathetic_notes.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/bit_compare.h"
#include "tests/support/resonator_core_rig.h"
#include "tests/support/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace {

struct Render {
    std::vector<float> left;
    std::vector<float> right;
    float Peak() const {
        float peak = 0.0f;
        for (std::size_t i = 0; i < left.size(); ++i) {
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        }
        return peak;
    }
    bool Finite() const {
        return std::all_of(left.begin(), left.end(), [](float x) { return std::isfinite(x); }) &&
               std::all_of(right.begin(), right.end(), [](float x) { return std::isfinite(x); });
    }
};

// Strikes one note on a fresh part and renders `seconds` of output in host blocks of 256.
Render StrikeNote(int model, float rate, float note, double seconds,
                  const std::function<void(ResonatorPart&)>& setup = {}) {
    shared_noise::Reseed();
    auto part = std::make_unique<ResonatorPart>();
    part->Prepare(rate);
    part->SetModel(model);
    part->SetLevel(1.0f);
    part->SetPitchOffset(0.5f); // no offset, as the engine sets it
    if (setup) {
        setup(*part);
    }
    // Let the smoothed controls settle before the strike.
    std::vector<float> l(256), r(256);
    for (int i = 0; i < int(rate * 0.05f) / 256; ++i) {
        part->Process(nullptr, l.data(), r.data(), 256);
    }
    part->NoteOn(note, 110.0f);
    Render out;
    const int frames = int(seconds * rate);
    out.left.resize(std::size_t(frames));
    out.right.resize(std::size_t(frames));
    for (int offset = 0; offset < frames; offset += 256) {
        const int n = std::min(256, frames - offset);
        part->Process(nullptr, out.left.data() + offset, out.right.data() + offset, n);
    }
    return out;
}

TEST(ResonatorCore, EveryCoreModelRingsFiniteBoundedAndAudible) {
    for (int model = 0; model < 6; ++model) {
        const Render r = StrikeNote(model, 48000.0f, 60.0f, 1.0);
        EXPECT_TRUE(r.Finite()) << model;
        EXPECT_LE(r.Peak(), 1.5f) << model;
        EXPECT_GT(r.Peak(), 0.01f) << model;
    }
}

TEST(ResonatorCore, ModalNote69SoundsAt440HzAtBothRates) {
    for (float rate : {48000.0f, 96000.0f}) {
        const Render r = StrikeNote(0, rate, 69.0f, 1.5, [](ResonatorPart& p) { p.SetStructure(0.27f); });
        const double f0 = qvtest::PeakFrequency(r.left.data(), r.left.size(), rate, 300.0, 600.0);
        EXPECT_NEAR(f0, 440.0, 1.0) << rate;
    }
}

TEST(ResonatorCore, StructureStretchesThePartials) {
    const float rate = 48000.0f;
    // Odd modes reach the right output; a pickup off the centre hears them.
    // Structure in the flat part of the stiffness curve: the second partial sits on the octave.
    const Render harmonic = StrikeNote(0, rate, 69.0f, 1.5, [](ResonatorPart& p) {
        p.SetStructure(0.27f);
        p.SetPosition(0.3f);
    });
    EXPECT_NEAR(qvtest::PeakFrequency(harmonic.right.data(), harmonic.right.size(), rate, 800.0, 960.0),
                880.0, 2.0);
    // Stiffer structure: the second mode moves up by the stiffness of the curve (about 1.46x).
    const Render stiff = StrikeNote(0, rate, 69.0f, 1.5, [](ResonatorPart& p) {
        p.SetStructure(0.8f);
        p.SetPosition(0.3f);
    });
    const double second = qvtest::PeakFrequency(stiff.right.data(), stiff.right.size(), rate, 1000.0, 1600.0);
    EXPECT_NEAR(second, 880.0 * 1.459, 15.0);
}

TEST(ResonatorCore, BrightnessRaisesTheUpperPartials) {
    const float rate = 48000.0f;
    auto ratio = [&](float brightness) {
        const Render r = StrikeNote(0, rate, 57.0f, 1.0, [&](ResonatorPart& p) {
            p.SetBrightness(brightness);
            p.SetStructure(0.27f);
        });
        return qvtest::BandEnergy(r.left.data(), r.left.size(), rate, 2000.0, 12000.0) /
               qvtest::BandEnergy(r.left.data(), r.left.size(), rate, 150.0, 300.0);
    };
    EXPECT_GT(ratio(0.9f), 10.0 * ratio(0.2f));
}

TEST(ResonatorCore, StringModelsPlayTheirPitch) {
    for (int model : {2, 5}) {
        const Render r =
            StrikeNote(model, 48000.0f, 69.0f, 1.5, [](ResonatorPart& p) { p.SetStructure(0.25f); });
        EXPECT_NEAR(qvtest::PeakFrequency(r.left.data(), r.left.size(), 48000.0, 300.0, 600.0), 440.0, 3.0)
            << model;
    }
}

// The quantized sympathetic strings sound the chord of their table: an interval of the chord rings
// far louder than a neighbourhood no string of the chord is near. The plain sympathetic model tunes
// its strings by the structure instead and rings on the note.
TEST(ResonatorCore, SympatheticStringsSoundTheirChordTables) {
    struct Case {
        const char* name;
        int model;
        int table;
        int chord;
        float structure;
        double inChord;  // semitones above the note
        double offChord; // semitones above the note, away from every string
    };
    const Case cases[] = {
        {"table 0 chord 1: fifth", 4, 0, 1, 0.5f, 7.0, 3.5},
        {"table 1 chord 2: minor third", 4, 1, 2, 0.5f, 3.0, 5.5},
        {"table 2 chord 0: tritone", 4, 2, 0, 0.5f, 6.0, 8.5},
        {"sympathetic at structure 0: the note", 1, 0, 0, 0.0f, 0.0, 5.5},
    };
    for (const Case& c : cases) {
        const Render r = StrikeNote(c.model, 48000.0f, 57.0f, 2.0, [&](ResonatorPart& p) {
            p.SetChordTable(c.table);
            p.SetChord(c.chord);
            p.SetStructure(c.structure);
        });
        const auto energyAt = [&](double semitones) {
            const double hz = 220.0 * std::pow(2.0, semitones / 12.0);
            return qvtest::BandEnergy(r.left.data(), r.left.size(), 48000.0, hz - 6.0, hz + 6.0) +
                   qvtest::BandEnergy(r.right.data(), r.right.size(), 48000.0, hz - 6.0, hz + 6.0);
        };
        EXPECT_GT(energyAt(c.inChord), 20.0 * energyAt(c.offChord)) << c.name;
    }
}

TEST(ResonatorCore, ExtremeControlsAndNotesStayFiniteAndBounded) {
    struct Case {
        float damping, structure, note;
    };
    const Case cases[] = {{0.0f, 0.0f, 0.0f},   {1.0f, 1.0f, 127.0f}, {1.0f, 0.0f, 0.0f},
                          {0.0f, 1.0f, 127.0f}, {0.5f, 0.5f, 127.0f}, {1.0f, 0.5f, 0.0f}};
    for (int model = 0; model < 6; ++model) {
        for (const Case& c : cases) {
            const Render r = StrikeNote(model, 48000.0f, c.note, 0.5, [&](ResonatorPart& p) {
                p.SetDamping(c.damping);
                p.SetStructure(c.structure);
                p.SetBrightness(c.structure);
                p.SetPosition(1.0f - c.structure);
            });
            EXPECT_TRUE(r.Finite()) << model << " " << c.damping << " " << c.structure << " " << c.note;
            EXPECT_LE(r.Peak(), 1.5f) << model << " " << c.damping << " " << c.structure << " " << c.note;
        }
    }
}

TEST(ResonatorCore, SameSeedSameOutput) {
    for (int model : {1, 2, 5}) {
        const Render a = StrikeNote(model, 48000.0f, 62.0f, 0.3);
        const Render b = StrikeNote(model, 48000.0f, 62.0f, 0.3);
        EXPECT_EQ(a.left, b.left) << model;
        EXPECT_EQ(a.right, b.right) << model;
    }
}

TEST(ResonatorCore, ModeCountFollowsPolyphony) {
    struct Case {
        int polyphony, modes;
    };
    for (const Case c : {Case{1, 60}, Case{2, 28}, Case{4, 12}}) {
        auto part = std::make_unique<ResonatorPart>();
        part->Prepare(48000.0f);
        part->SetModel(0);
        part->SetPolyphony(c.polyphony);
        part->SetStructure(0.27f);
        part->NoteOn(30.0f, 100.0f); // low enough that every mode stays below the 0.49 limit
        std::vector<float> l(240), r(240);
        part->Process(nullptr, l.data(), r.data(), 240);
        EXPECT_EQ(part->Core().ModalModes(0), c.modes) << c.polyphony;
        EXPECT_EQ(part->Core().Polyphony(), c.polyphony);
    }
}

TEST(ResonatorCore, ModesAboveTheLimitDoNotCount) {
    ModalResonator modal;
    modal.Init();
    float in[24] = {1.0f}, out[24], aux[24];
    // 4.8 kHz at 48 kHz without stiffness: modes 1..4 lie below 0.49 of the rate.
    modal.Render(in, out, aux, 24, 0.1f, 0.27f, 0.5f, 0.3f, 0.5f);
    EXPECT_EQ(modal.ActiveModes(), 4);
    modal.SetResolution(2);
    modal.Render(in, out, aux, 24, 0.1f, 0.27f, 0.5f, 0.3f, 0.5f);
    EXPECT_EQ(modal.ActiveModes(), 2);
}

TEST(ResonatorCore, AnEarlierVoiceKeepsRingingAfterTheNextNote) {
    const float rate = 48000.0f;
    auto part = std::make_unique<ResonatorPart>();
    part->Prepare(rate);
    part->SetPitchOffset(0.5f);
    part->SetLevel(1.0f);
    part->SetModel(0);
    part->SetPolyphony(2);
    part->SetStructure(0.27f);
    part->SetDamping(0.8f);
    std::vector<float> l(48000), r(48000);
    part->NoteOn(57.0f, 110.0f); // 220 Hz on voice 1
    part->Process(nullptr, l.data(), r.data(), 4800);
    part->NoteOn(64.0f, 110.0f); // the next voice takes the new note
    part->Process(nullptr, l.data(), r.data(), 48000);
    // Polyphony 2 sends voice 1 to the right output: it still holds the first note.
    const double first = qvtest::BandEnergy(r.data(), r.size(), rate, 210.0, 230.0);
    const double between = qvtest::BandEnergy(r.data(), r.size(), rate, 250.0, 270.0);
    EXPECT_GT(first, 100.0 * between);
}

TEST(ResonatorCore, ChordCountsAndIntervals) {
    EXPECT_EQ(chord_count(0, 1), 11);
    EXPECT_EQ(chord_count(1, 4), 17);
    EXPECT_EQ(chord_count(2, 1), 15);
    EXPECT_EQ(chord_count(2, 2), 21);
    EXPECT_EQ(chord_count(2, 4), 23);
    struct Clamp {
        int kind, polyphony, last;
    };
    for (const Clamp c : {Clamp{2, 4, 22}, Clamp{2, 2, 20}, Clamp{1, 1, 16}, Clamp{0, 4, 10}}) {
        auto part = std::make_unique<ResonatorPart>();
        part->SetChordTable(c.kind);
        part->SetPolyphony(c.polyphony);
        part->SetChord(99);
        EXPECT_EQ(part->Chord(), c.last) << c.kind << " " << c.polyphony;
    }
    float intervals[2];
    chord_intervals(2, 4, 99, intervals, 2); // clamps to the last chord
    EXPECT_FLOAT_EQ(intervals[1], 12.0f);

    // Pitch-table quantisation keeps the detune from the nearest integer.
    const float pitches[] = {0.0f, 4.0f, 7.0f};
    float notes[8];
    SympatheticNotes(60.0f, 60.0f, 2.0f + 2.0f, 8, 0, 1, pitches, 3, notes); // chord 2: {-12,-5,0,5,7,...}
    EXPECT_FLOAT_EQ(notes[3] - 60.0f, 4.0f);                                 // 5 -> 4
    SympatheticNotes(60.0f, 60.0f, 2.0f + 1.0f, 8, 0, 1, pitches, 3, notes); // chord 1 holds 6.99
    EXPECT_NEAR(notes[3] - 60.0f, 6.99f, 1e-4f);
}

TEST(ResonatorCore, RenderingAllocatesNothing) {
    auto part = std::make_unique<ResonatorPart>();
    part->Prepare(44100.0f);
    std::vector<float> l(512), r(512);
    qvtest::AllocationCounter counter;
    for (int model = 0; model < ResonatorPart::kModelCount; ++model) {
        part->SetModel(model);
        part->SetPolyphony(model % 3 == 0 ? 4 : 2);
        part->NoteOn(50.0f + float(model), 100.0f);
        for (int block = 0; block < 8; ++block) {
            part->Process(nullptr, l.data(), r.data(), 512);
        }
        part->NoteOff(50.0f + float(model));
    }
    EXPECT_EQ(counter.Count(), 0u);
}

TEST(ResonatorCore, StringWithReverbTailDecaysThroughSixtySecondsOfSilence) {
    const Render r = StrikeNote(5, 48000.0f, 57.0f, 60.0, [](ResonatorPart& p) { p.SetDamping(0.9f); });
    ASSERT_TRUE(r.Finite());
    auto peakOf = [&](std::size_t from, std::size_t to) {
        float peak = 0.0f;
        for (std::size_t i = from; i < to; ++i) {
            peak = std::max({peak, std::fabs(r.left[i]), std::fabs(r.right[i])});
        }
        return peak;
    };
    const float early = peakOf(0, 48000);
    const float late = peakOf(r.left.size() - 48000, r.left.size());
    EXPECT_GT(early, 0.01f);
    EXPECT_LT(late, early * 0.01f);
}

TEST(CoreReverb, TailDecaysAndStaysFiniteThroughSixtySecondsOfSilence) {
    std::vector<std::int16_t> memory(CoreReverb::kCells);
    CoreReverb reverb;
    reverb.Init(memory.data());
    reverb.SetAmount(0.6f);
    reverb.SetInputGain(0.2f);
    reverb.SetTime(0.98f);
    reverb.SetLowPass(0.9f);
    float l[24], r[24];
    float early = 0.0f;
    float late = 0.0f;
    const int blocks = 60 * 48000 / 24;
    for (int b = 0; b < blocks; ++b) {
        std::fill(l, l + 24, 0.0f);
        std::fill(r, r + 24, 0.0f);
        if (b == 0) {
            l[0] = r[0] = 1.0f;
        }
        reverb.Process(l, r, 24);
        for (int i = 0; i < 24; ++i) {
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
            const float m = std::max(std::fabs(l[i]), std::fabs(r[i]));
            if (b < 48000 / 24) {
                early = std::max(early, m);
            } else if (b >= blocks - 48000 / 24) {
                late = std::max(late, m);
            }
        }
    }
    EXPECT_GT(early, 1e-3f);
    EXPECT_LT(late, early * 0.01f);
}

// The recursion's coefficient approximates 2 cos(2 pi f) over the whole normalised range, so the
// oscillator runs at about its frequency and stays within its 0..1 swing on either side of 0.75.
TEST(CosineLfo, FollowsTheCosineAtEveryFrequency) {
    for (const float f : {0.0005f, 0.01f, 0.2f, 0.25f, 0.4f, 0.6f, 0.74f, 0.76f, 0.8f, 0.9f, 0.99f}) {
        CosineLfo lfo;
        lfo.Init(f);
        EXPECT_NEAR(lfo.k, 2.0f * std::cos(2.0f * std::numbers::pi_v<float> * f), 0.12f) << f;
        EXPECT_FLOAT_EQ(lfo.Next(), 1.0f) << f; // starts at the top of the cosine
        for (int n = 1; n < 4000; ++n) {
            const float y = lfo.Next();
            ASSERT_TRUE(y > -0.2f && y < 1.2f) << f << " at step " << n;
        }
    }
}

} // namespace

// The string models run their voices' excitation filters, pluckers and DC blockers in lanes; voice by
// voice gives the same bits, at every polyphony, through odd block lengths, moving controls, strums,
// excitation bursts (low-pass or blended filters ringing on as the voices take turns) and silences.
TEST(ResonatorCore, StringVoicesInLanesRenderTheBitsOfVoiceByVoice) {
    const struct {
        int model;
        int polyphony;
        bool excited = false;
        float mode = -1.0f; // the filter's blend, or below 0 for the automatic low-pass
    } cases[] = {
        {2, 2}, {2, 3}, {2, 4}, {5, 4}, {5, 3}, {2, 4, true}, {2, 3, true, 0.3f}, {5, 4, true, 0.8f}};
    for (const auto& c : cases) {
        std::vector<float> outputs[2];
        for (const bool voiceByVoice : {false, true}) {
            ResonatorCore::ForceVoiceByVoice(voiceByVoice);
            shared_noise::Reseed();
            std::vector<std::int16_t> memory(ResonatorCore::kReverbCells);
            auto core = std::make_unique<ResonatorCore>();
            core->Init(memory.data());
            core->SetModel(c.model);
            core->SetPolyphony(c.polyphony);
            PerformanceState performance;
            PatchValues patch;
            patch.brightness = 0.6f;
            patch.damping = 0.5f;
            if (c.mode >= 0.0f) {
                patch.cutoff = 1500.0f;
                patch.mode = c.mode;
            }
            const int lengths[] = {24, 7, 24, 13, 1, 24, 16};
            float in[ResonatorCore::kMaxBlock] = {};
            std::uint32_t seed = 5;
            float out[ResonatorCore::kMaxBlock];
            float aux[ResonatorCore::kMaxBlock];
            for (int b = 0; b < 3000; ++b) {
                const int n = lengths[b % 7];
                // Strums in runs, then a long silence in which the voices die out.
                performance.strum = b % 300 < 40 && b % 9 == 0;
                for (int i = 0; i < n; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    in[i] = c.excited && b % 300 < 60 ? float(seed >> 8) * 0x1p-24f - 0.5f : 0.0f;
                }
                performance.note = 40.0f + float(b % 5) * 7.0f;
                patch.structure = 0.45f + 0.4f * std::sin(float(b) * 0.01f);
                patch.position = 0.5f + 0.3f * std::sin(float(b) * 0.017f);
                core->Process(performance, patch, in, out, aux, n, nullptr);
                outputs[voiceByVoice ? 1 : 0].insert(outputs[voiceByVoice ? 1 : 0].end(), out, out + n);
                outputs[voiceByVoice ? 1 : 0].insert(outputs[voiceByVoice ? 1 : 0].end(), aux, aux + n);
            }
        }
        ResonatorCore::ForceVoiceByVoice(false);
        EXPECT_EQ(DifferingSamples(outputs[0], outputs[1]), 0) << "model " << c.model << " polyphony " << c.polyphony;
        float peak = 0.0f;
        for (const float x : outputs[1]) {
            peak = std::max(peak, std::fabs(x));
        }
        EXPECT_GT(peak, 0.01f) << "model " << c.model << " polyphony " << c.polyphony;
    }
}

namespace {

// The modal model through the core: strums and loud noise bursts (the limiter turns the gain down) in
// runs, with silences long enough to rest, pitch and position moving or not, odd block lengths; both
// channels, sample after sample.
std::vector<float> RenderModalCore(int polyphony, bool movePitch, bool movePosition) {
    shared_noise::Reseed();
    ResonatorCoreRig rig(0, polyphony, 0.0f);
    PerformanceState& performance = rig.performance;
    PatchValues& patch = rig.patch;
    const int lengths[] = {24, 7, 24, 13, 1, 24, 17};
    float in[ResonatorCore::kMaxBlock] = {};
    float out[ResonatorCore::kMaxBlock];
    float aux[ResonatorCore::kMaxBlock];
    std::vector<float> samples;
    int limited = 0;
    int resting = 0;
    for (int b = 0; b < 4000; ++b) {
        const int n = lengths[b % 7];
        performance.strum = b % 1500 < 60 && b % 11 == 0;
        std::uint32_t seed = std::uint32_t(b) * 2654435761u;
        for (int i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            in[i] = b % 1500 < 200 ? 100.0f * (float(seed) * 2.3283064e-10f - 0.5f) : 0.0f;
        }
        performance.note = 36.0f + float(b % 5) * 7.0f + (movePitch ? 3.0f * std::sin(float(b) * 0.02f) : 0.0f);
        if (movePosition) {
            patch.position = 0.5f + 0.45f * std::sin(float(b) * 0.013f);
        }
        rig.core->Process(performance, patch, in, out, aux, n, nullptr);
        for (int i = 0; i < n; ++i) {
            samples.push_back(out[i]);
            samples.push_back(aux[i]);
            limited += std::fabs(out[i]) > 0.5f ? 1 : 0; // where the follower turns the gain down
            resting += out[i] == 0.0f && aux[i] == 0.0f ? 1 : 0;
        }
    }
    if (polyphony == 1) {
        // A quarter of the frames rest, and the limiter works on the loud ones.
        EXPECT_GT(limited, 500);
        EXPECT_GT(resting, int(samples.size()) / 8);
    }
    return samples;
}

} // namespace

// A lone modal bank runs the output limiter's follower inside its mode loop: the same bits as the
// limiter after the bank, with every kernel, through rests (where the limiter runs after the bank).
TEST(ResonatorCore, ModalFollowerInTheModeLoopRendersTheBitsOfTheLimiterAfterTheBank) {
    using Kernel = ModalResonator::Kernel;
    for (const Kernel kernel : {Kernel::kBaseline, Kernel::kAvx2, Kernel::kAvx512, Kernel::kReference}) {
        if (!ModalResonator::KernelAvailable(kernel)) {
            continue;
        }
        ModalResonator::ForceKernel(kernel);
        for (const bool moving : {false, true}) {
            std::vector<float> outputs[2];
            for (const bool after : {false, true}) {
                ResonatorCore::ForceVoiceByVoice(after);
                outputs[after ? 1 : 0] = RenderModalCore(1, moving, moving);
            }
            ResonatorCore::ForceVoiceByVoice(false);
            EXPECT_EQ(DifferingSamples(outputs[0], outputs[1]), 0) << "kernel " << int(kernel) << " " << moving;
        }
    }
    ModalResonator::ForceKernel(Kernel::kBest);
}

// The modal kernels' grouped sums against the plain order, at the core's output (after the limiter,
// before any 16-bit stage): one and four voices, steady and moving.
TEST(ResonatorCore, ModalGroupedSumsStayBelowMinus100DbOfThePlainOrder) {
    using Kernel = ModalResonator::Kernel;
    for (const int polyphony : {1, 4}) {
        for (const bool moving : {false, true}) {
            ModalResonator::ForceKernel(Kernel::kReference);
            const std::vector<float> plain = RenderModalCore(polyphony, moving, moving);
            ModalResonator::ForceKernel(Kernel::kBest);
            const std::vector<float> grouped = RenderModalCore(polyphony, moving, moving);
            const double db = DifferenceDb(grouped, plain);
            std::printf("polyphony %d, moving %d: %.1f dB\n", polyphony, int(moving), db);
            EXPECT_LT(db, -100.0) << polyphony << " " << moving;
        }
    }
}
