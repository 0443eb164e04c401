#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/sources/resonator_part.h"
#include "engine/sources/shared_noise.h"
#include "tests/support/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct EngineDeleter {
    void operator()(Engine* e) const { engine_destroy(e); }
};
using EnginePtr = std::unique_ptr<Engine, EngineDeleter>;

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

double NoteHz(float note) { return 440.0 * std::pow(2.0, (double(note) - 69.0) / 12.0); }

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
