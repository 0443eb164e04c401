/*
 * Checks the note lists that BuildPitchContext derives from a patch: notes, drone notes and the
 * ladder. Untuned patches build them from root note and scale; with hasHostTuningState set, a bank
 * name or a Scala text supplies the degrees. The untuned result serves as the reference for
 * tunings that should change nothing or be ignored. The last test passes the lists on to a fake
 * engine that records the calls it gets.
 */
#include "content/patch.h"
#include "content/pitch_context.h"
#include "content/tuning/tuning_bank.h"
#include "tests/content/fake_engine.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

Patch WithJson(const std::string& text) {
    Patch patch;
    EXPECT_TRUE(patch.LoadJsonText(text));
    return patch;
}

std::vector<float> Range(int from, int to) {
    std::vector<float> v;
    for (int i = from; i <= to; ++i) {
        v.push_back(float(i));
    }
    return v;
}

// The size check keeps b[i] in range. When it fails, only this helper returns and the calling test
// goes on.
void ExpectNear(const std::vector<float>& a, const std::vector<float>& b, float tolerance) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i], b[i], tolerance) << i;
    }
}

} // namespace

TEST(PitchContext, DefaultPatch) {
    const PitchContext c = Patch().BuildPitchContext(2);
    EXPECT_TRUE(c.ladder.empty());
    // Seven scale steps over two octaves from root 48, plus the closing root: 2 * 7 + 1 = 15 notes
    // up to 72. The drone list covers three octaves, 3 * 7 + 1 = 22, up to 48 + 36 = 84.
    EXPECT_EQ(c.notes, (std::vector<float>{48, 50, 51, 53, 55, 57, 58, 60, 62, 63, 65, 67, 69, 70, 72}));
    ASSERT_EQ(c.droneNotes.size(), 22u);
    EXPECT_EQ(c.droneNotes.front(), 48.0f);
    EXPECT_EQ(c.droneNotes.back(), 84.0f);
    EXPECT_EQ(Patch().GetTuningDegreeCount(), 0);
    // The requested 99 octaves are limited to 8.
    EXPECT_EQ(Patch().BuildPitchContext(99).notes.size(), 8u * 7 + 1);
}

TEST(PitchContext, ClockedLadderAndScaleSelection) {
    const PitchContext c = WithJson(R"({"particlesClock": 1, "scaleID": 2})").BuildPitchContext(2);
    // The ladder is relative to the root and spans two octaves either way: 4 * 7 + 1 = 29 steps.
    ASSERT_EQ(c.ladder.size(), 29u);
    EXPECT_EQ(c.ladder.front(), -24.0f);
    EXPECT_EQ(c.ladder.back(), 24.0f);

    // Two fallbacks differ here: the table lookup answers an unknown index with entry 2, while a
    // patch with an unknown scaleID gets entry 5.
    EXPECT_EQ(&BuiltinScaleIntervals(2), &BuiltinScaleIntervals(99));
    EXPECT_EQ(ScaleIntervalsForPatch(nlohmann::json{{"scaleID", 99}}), BuiltinScaleIntervals(5));
    // The root 0 is added, the second 7 removed, and 19 dropped for lying outside the octave. When
    // nothing but the root would remain, as in the lists below, a fixed five-note scale takes
    // over.
    EXPECT_EQ(
        ScaleIntervalsForPatch(nlohmann::json{{"scaleID", 23}, {"customScaleIntervals", {4, 7, 7, 19}}}),
        (std::vector<int>{0, 4, 7}));
    for (const char* list : {"[0]", "[12, 13]", "null"}) {
        const nlohmann::json root = {{"scaleID", 23}, {"customScaleIntervals", nlohmann::json::parse(list)}};
        EXPECT_EQ(ScaleIntervalsForPatch(root), (std::vector<int>{0, 2, 4, 7, 11})) << list;
    }
    EXPECT_STREQ(ScaleLabel(0), "Pent\xE2\x88\x92");
    EXPECT_STREQ(ScaleLabel(26), "CUSTOM 4");
    EXPECT_EQ(ScaleLabel(27), nullptr);
}

TEST(PitchContext, TwelveToneBankMatchesThePlainScale) {
    const PitchContext plain = Patch().BuildPitchContext(2);
    const PitchContext tuned =
        WithJson(R"({"hasHostTuningState": true, "tuningBankName": "12-TET"})").BuildPitchContext(2);
    ExpectNear(tuned.notes, plain.notes, 1e-4f);
    ExpectNear(tuned.droneNotes, plain.droneNotes, 1e-4f);
    // With a tuning the ladder is filled without particlesClock and holds each of the 49
    // semitones, not just the scale.
    ExpectNear(tuned.ladder, Range(-24, 24), 1e-4f);
    EXPECT_EQ(WithJson(R"({"hasHostTuningState": true, "tuningBankName": "12-TET"})").GetTuningDegreeCount(),
              12);

    // A reference of 500 must not shift the notes.
    const PitchContext offRef =
        WithJson(R"({"hasHostTuningState": true, "tuningBankName": "12-TET", "tuningRefA4": 500})")
            .BuildPitchContext(2);
    ExpectNear(offRef.notes, plain.notes, 1e-4f);
    // Without its hyphen the name matches no bank, so the patch counts as untuned.
    const PitchContext noBank =
        WithJson(R"({"hasHostTuningState": true, "tuningBankName": "12TET"})").BuildPitchContext(2);
    EXPECT_TRUE(noBank.ladder.empty());
}

TEST(PitchContext, ScalaTunings) {
    const Patch bp = WithJson(R"({"hasHostTuningState": true, "tuningBankName": "Bohlen-Pierce"})");
    const PitchContext c = bp.BuildPitchContext(2);
    ASSERT_EQ(c.notes.size(), 27u);
    // Thirteen degrees span the ratio 3:1 instead of an octave: 12 * log2(3) = 19.01955 semitones.
    // Hence 2 * 13 + 1 = 27 notes and 4 * 13 + 1 = 53 ladder steps.
    EXPECT_NEAR(c.notes[13] - c.notes[0], 19.01955f, 1e-3);
    EXPECT_EQ(c.ladder.size(), 53u);
    EXPECT_EQ(bp.GetTuningDegreeCount(), 13);

    // A Scala text gives a description, the number of degrees and one pitch per line.
    // std::to_string writes a decimal point, which marks the value as cents.
    std::string big = "big\n63\n";
    for (int i = 1; i <= 63; ++i) {
        big += std::to_string(1200.0 * i / 63) + "\n";
    }
    Patch wide;
    ASSERT_TRUE(wide.SetString("tuningCustomSclText", big));
    ASSERT_TRUE(wide.SetNumber("hasHostTuningState", 1));
    // Two periods would need 2 * 63 + 1 = 127 notes; the lists stop at 64.
    EXPECT_EQ(wide.BuildPitchContext(2).notes.size(), 64u);
    EXPECT_EQ(wide.BuildPitchContext(8).notes.size(), 64u);
    EXPECT_EQ(wide.BuildPitchContext(2).ladder.size(), 64u);

    const Patch pent = WithJson(R"({"hasHostTuningState": true, "tuningBankName": "12-TET", "scaleID": 0})");
    ExpectNear(pent.BuildPitchContext(2).notes, {48, 51, 53, 55, 58, 60, 63, 65, 67, 70, 72}, 1e-4f);

    // A text that cannot give finite pitches counts as no tuning.
    Patch broken;
    // 0/0 has no finite pitch, and this one line voids the whole text, including the valid 2/1.
    ASSERT_TRUE(broken.SetString("tuningCustomSclText", "bad\n2\n0/0\n2/1\n"));
    ASSERT_TRUE(broken.SetNumber("hasHostTuningState", 1));
    EXPECT_EQ(broken.GetTuningDegreeCount(), 0);
    EXPECT_EQ(broken.BuildPitchContext(2).notes, Patch().BuildPitchContext(2).notes);
}

// A loaded patch may hold any int32 root note: the lists stay finite and, untuned, start at the root.
TEST(PitchContext, RootNotesAtTheEndsOfTheIntRange) {
    // At these roots, adding an interval in int would overflow. Floats just below 2^31 lie 128
    // apart, so neighbouring notes may come out equal, which is_sorted allows.
    for (const char* root : {"2147483647", "-2147483648"}) {
        for (const char* bank : {"", "12-TET", "Bohlen-Pierce"}) {
            const std::string text = std::string(R"({"rootNote": )") + root +
                                     R"(, "hasHostTuningState": true, "tuningBankName": ")" + bank + "\"}";
            const PitchContext c = WithJson(text).BuildPitchContext(8);
            ASSERT_FALSE(c.notes.empty()) << text;
            for (const std::vector<float>* list : {&c.notes, &c.droneNotes, &c.ladder}) {
                for (const float v : *list) {
                    EXPECT_TRUE(std::isfinite(v)) << text;
                }
            }
            if (bank[0] == '\0') {
                EXPECT_EQ(c.notes.front(), float(std::stod(root))) << text;
                EXPECT_TRUE(std::is_sorted(c.notes.begin(), c.notes.end())) << text;
            }
        }
    }
}

TEST(PitchContext, ApplyTuningToEngine) {
    Engine engine;
    Patch().ApplyTuningToEngine(&engine, true);
    // Names and order are both fixed. Passing false further down leaves out one of these four
    // calls.
    EXPECT_EQ(engine.Names(),
              (std::vector<std::string>{"engine_set_ribbon_pitch", "engine_set_tuning_pitches",
                                        "engine_set_auto_notes", "engine_set_drone_notes"}));
    EXPECT_EQ(engine.log[0], "engine_set_ribbon_pitch 48");
    EXPECT_EQ(engine.autoNotes.size(), 15u);
    EXPECT_EQ(engine.droneNotes.size(), 22u);
    EXPECT_TRUE(engine.tuningPitches.empty());
    engine.log.clear();
    Patch().ApplyTuningToEngine(&engine, false);
    EXPECT_EQ(engine.log.size(), 3u);
    Patch().ApplyTuningToEngine(nullptr, true);
}
