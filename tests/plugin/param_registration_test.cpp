/*
 * Pins the host-visible parameter list of a new default instance to a table written out by hand.
 * The test compares the number of parameters first, then walks the rows and looks up each index
 * twice: in the engine's table for the key, and in the plug-in for the name, range, default,
 * current value, unit and step. A change to any of these needs the same change in its row here,
 * and a new parameter needs a new row.
 */
#include "engine/param_table.h"
#include "plugin/quorvel.h"
#include "tests/plugin/plugin_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Row {
    // Used for both lookups, so a row's place in the array doesn't matter to the checks. Indexes
    // must be distinct: they run from 0 to 70, and a repeated one would leave another parameter
    // unchecked while the count of 71 still matched.
    int index;
    const char* key;
    const char* label;
    // The range is in the parameter's own units, not scaled to 0 to 1: head speed runs from -200
    // to 200 and pre-delay from 0 to 200 ms. hostDefault lies on the same scale and is also the
    // value a new instance must hold.
    double min, max, hostDefault;
    const char* unit;
    // 1.0 in the stepped rows, 0.1 for the pre-delay and 0.001 in the rest.
    double step;
    // True for choices and switches that take whole values; only then is the step count checked.
    bool stepped;
};

// Every host parameter of a new instance, in order. Bloom's host default is 0 although the table
// keeps its musical default for presets.
const Row kRows[] = {
    {0, "resonatorModel", "Resonator Model", 0, 11, 2, "", 1.0, true},
    {1, "resonatorStructure", "Structure", 0, 1, 0.3, "", 0.001, false},
    {2, "resonatorBrightness", "Brightness", 0, 1, 0.5, "", 0.001, false},
    {3, "resonatorDamping", "Damping", 0, 1, 0.5, "", 0.001, false},
    {4, "resonatorPosition", "Position", 0, 1, 0.5, "", 0.001, false},
    {5, "resonatorPolyphony", "Polyphony", 1, 4, 2, "", 1.0, true},
    {6, "resonatorChord", "Chord", 0, 10, 0, "", 1.0, true},
    {7, "bloom", "Bloom", 0, 1, 0, "", 0.001, false},
    {8, "cloudTexture", "Cloud Texture", 0, 1, 0.5, "", 0.001, false},
    {9, "cloudSize", "Cloud Size", 0, 1, 0.85, "", 0.001, false},
    {10, "cloudDensity", "Cloud Density", 0, 1, 0.7, "", 0.001, false},
    {11, "cloudSpread", "Cloud Spread", 0, 1, 0.7, "", 0.001, false},
    {12, "reverbMix", "Reverb Mix", 0, 1, 0, "", 0.001, false},
    {13, "reverbSize", "Reverb Size", 0, 1, 0.5, "", 0.001, false},
    {14, "reverbDamping", "Reverb Damping", 0, 1, 0.5, "", 0.001, false},
    {15, "reverbPredelayMs", "Reverb Pre-delay", 0, 200, 0, "ms", 0.1, false},
    {16, "textureMix", "Texture Mix", 0, 1, 0, "", 0.001, false},
    {17, "cloudTone", "Cloud Tone", 0, 1, 0.5, "", 0.001, false},
    {18, "autoSync", "Auto Sync", 0, 1, 1, "", 1.0, true},
    {19, "autoDivision", "Auto Division", 0, 15, 7, "", 1.0, true},
    {20, "autoRateFree", "Auto Rate (Free)", 0.25, 4, 0.75, "", 0.001, false},
    {21, "delayMix", "Delay Mix", 0, 1, 0, "", 0.001, false},
    {22, "delayFeedback", "Delay Feedback", 0, 1, 0.5, "", 0.001, false},
    {23, "delayTime", "Delay Time", 0, 1, 0.5, "", 0.001, false},
    {24, "delaySync", "Delay Sync", 0, 1, 0, "", 1.0, true},
    {25, "delayPingPong", "Delay Ping-Pong", 0, 1, 0, "", 1.0, true},
    {26, "delayTone", "Delay Tone", 0, 1, 0.5, "", 0.001, false},
    {27, "exciterDelay", "Exciter Delay", 0, 1, 0, "", 0.001, false},
    {28, "exciterAttack", "Exciter Attack", 0, 1, 0.08357162, "", 0.001, false},
    {29, "exciterDecay", "Exciter Decay", 0, 1, 0.51241452, "", 0.001, false},
    {30, "exciterSustain", "Exciter Sustain", 0, 1, 1, "", 0.001, false},
    {31, "exciterRelease", "Exciter Release", 0, 1, 0.25620726, "", 0.001, false},
    {32, "exciterSpread", "Exciter Spread", 0, 1, 0, "", 0.001, false},
    {33, "exciterMix", "Exciter Mix", 0, 1, 0, "", 0.001, false},
    {34, "friction", "Friction", 0, 1, 0.5, "", 0.001, false},
    {35, "impactHardness", "Impact Hardness", 0, 1, 0.5, "", 0.001, false},
    {36, "exciterSlotBFriction", "Slot B Friction", 0, 1, 0.5, "", 0.001, false},
    {37, "exciterSlotBHardness", "Slot B Hardness", 0, 1, 0.5, "", 0.001, false},
    {38, "head1Speed", "Head 1 Speed", -200, 200, 0, "", 0.001, false},
    {39, "head1Pitch", "Head 1 Pitch", -24, 24, 0, "", 0.001, false},
    {40, "head1Position", "Head 1 Position", 0, 1, 0, "", 0.001, false},
    {41, "head1Pan", "Head 1 Pan", -1, 1, 0, "", 0.001, false},
    {42, "head1LoopLength", "Head 1 Loop Length", -1, 1, -1, "", 0.001, false},
    {43, "head1Div", "Head 1 Div", 0, 1, 0.5, "", 0.001, false},
    {44, "head2Speed", "Head 2 Speed", -200, 200, 0, "", 0.001, false},
    {45, "head2Pitch", "Head 2 Pitch", -24, 24, 0, "", 0.001, false},
    {46, "head2Position", "Head 2 Position", 0, 1, 1.0 / 3.0, "", 0.001, false},
    {47, "head2Pan", "Head 2 Pan", -1, 1, -0.6, "", 0.001, false},
    {48, "head2LoopLength", "Head 2 Loop Length", -1, 1, -1, "", 0.001, false},
    {49, "head2Div", "Head 2 Div", 0, 1, 0.5, "", 0.001, false},
    {50, "head3Speed", "Head 3 Speed", -200, 200, 0, "", 0.001, false},
    {51, "head3Pitch", "Head 3 Pitch", -24, 24, 0, "", 0.001, false},
    {52, "head3Position", "Head 3 Position", 0, 1, 2.0 / 3.0, "", 0.001, false},
    {53, "head3Pan", "Head 3 Pan", -1, 1, 0.6, "", 0.001, false},
    {54, "head3LoopLength", "Head 3 Loop Length", -1, 1, -1, "", 0.001, false},
    {55, "head3Div", "Head 3 Div", 0, 1, 0.5, "", 0.001, false},
    {56, "voiceWidth", "Voice Width", 0, 1, 1, "", 0.001, false},
    {57, "autoTuringLength", "Auto Turing Length", 0, 7, 5, "", 1.0, true},
    {58, "autoTuringLock", "Auto Turing Lock", 0, 1, 0.85, "", 0.001, false},
    {59, "autoTuringGateLock", "Auto Turing Gate Lock", 0, 1, 0.85, "", 0.001, false},
    {60, "autoTuringRange", "Auto Turing Range", 0, 1, 1, "", 0.001, false},
    {61, "autoTuringDensity", "Auto Turing Density", 0, 1, 0.88, "", 0.001, false},
    {62, "tameMultiband", "Tame Multiband", 0, 1, 0, "", 1.0, true},
    {63, "tameSpectral", "Tame Spectral", 0, 1, 0, "", 1.0, true},
    {64, "vocalTension", "Vocal Tension", 0, 1, 0.5, "", 0.001, false},
    {65, "vocalVibrato", "Vocal Vibrato", 0, 1, 0.3, "", 0.001, false},
    {66, "vocalGlide", "Vocal Glide", 0, 0.5, 0.06, "", 0.001, false},
    {67, "vocalDynamics", "Vocal Dynamics", 0, 1, 0.5, "", 0.001, false},
    {68, "vocalVocalize", "Vocal Vocalize", 0, 1, 0, "", 0.001, false},
    {69, "vocalToResonator", "Vocal To Resonator", 0, 1, 0, "", 0.001, false},
    {70, "vocalDirect", "Vocal Direct", 0, 1, 1, "", 0.001, false},
};

} // namespace

TEST(ParamRegistration, TheInstrumentHasTheWholeParameterTable) {
    auto q = MakePlugin();
    ASSERT_TRUE(q);
    // Fatal, because the loop below asks for each row's index: with fewer parameters than rows,
    // the lookups would run past the end of the list.
    ASSERT_EQ(q->NParams(), int(std::size(kRows)));
    for (const Row& row : kRows) {
        // The same checks run for every row, so the key in the trace is what tells which parameter
        // failed.
        SCOPED_TRACE(row.key);
        EXPECT_STREQ(param_spec(row.index)->key, row.key);
        const qvf::Param* p = q->GetParam(row.index);
        // Fatal because the next lines dereference p. The checks after it are not, so one run can
        // report several mismatches.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Name(), row.label);
        EXPECT_DOUBLE_EQ(p->Min(), row.min);
        EXPECT_DOUBLE_EQ(p->Max(), row.max);
        // The tolerance is 1e-8 because some rows give eight decimals, such as 0.08357162, whose
        // rounding can be off by up to 5e-9.
        EXPECT_NEAR(p->Default(), row.hostDefault, 1e-8);
        EXPECT_NEAR(p->Value(), row.hostDefault, 1e-8);
        EXPECT_EQ(p->Unit(), row.unit);
        EXPECT_DOUBLE_EQ(p->Step(), row.step);
        EXPECT_EQ(p->Stepped(), row.stepped);
        if (row.stepped) {
            // Counts the moves between values, not the values: Resonator Model from 0 to 11 has 12
            // choices and 11 steps, Polyphony from 1 to 4 has 3 steps, and a switch has 1.
            EXPECT_EQ(p->StepCount(), int(row.max - row.min));
        }
    }
}
