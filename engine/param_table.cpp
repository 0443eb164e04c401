/*
 * Keeps the automatable parameters in constant tables and answers lookups on them. The row index
 * ties the tables together: it selects the spec in one and the stable id in another, and an id is
 * turned back into a row by search. The last two functions turn a plain parameter value into a
 * step count or a beat length by rounding it, clamping it and reading a small table.
 */
#include "engine/param_table.h"

#include <cmath>

namespace {

// Row order matters: kParamIds pairs with it by position and the constants in namespace param hold
// row numbers, so a row inserted in the middle shifts both. Too few rows would still compile and
// leave zeroed entries with a null key. Boolean rows carry stepped 0, so unitKind is what marks
// them.
constexpr ParamSpec kParams[kParamCount] = {
    {"resonatorModel", "Resonator Model", 0, 11, 2, "indexed", 1},
    {"resonatorStructure", "Structure", 0, 1, 0.3, "generic", 0},
    {"resonatorBrightness", "Brightness", 0, 1, 0.5, "generic", 0},
    {"resonatorDamping", "Damping", 0, 1, 0.5, "generic", 0},
    {"resonatorPosition", "Position", 0, 1, 0.5, "generic", 0},
    {"resonatorPolyphony", "Polyphony", 1, 4, 2, "indexed", 1},
    {"resonatorChord", "Chord", 0, 10, 0, "indexed", 1},
    {"bloom", "Bloom", 0, 1, 0.46, "generic", 0},
    {"cloudTexture", "Cloud Texture", 0, 1, 0.5, "generic", 0},
    {"cloudSize", "Cloud Size", 0, 1, 0.85, "generic", 0},
    {"cloudDensity", "Cloud Density", 0, 1, 0.7, "generic", 0},
    {"cloudSpread", "Cloud Spread", 0, 1, 0.7, "generic", 0},
    {"reverbMix", "Reverb Mix", 0, 1, 0, "generic", 0},
    {"reverbSize", "Reverb Size", 0, 1, 0.5, "generic", 0},
    {"reverbDamping", "Reverb Damping", 0, 1, 0.5, "generic", 0},
    {"reverbPredelayMs", "Reverb Pre-delay", 0, 200, 0, "milliseconds", 0},
    {"textureMix", "Texture Mix", 0, 1, 0, "generic", 0},
    {"cloudTone", "Cloud Tone", 0, 1, 0.5, "generic", 0},
    {"autoSync", "Auto Sync", 0, 1, 1, "boolean", 0},
    {"autoDivision", "Auto Division", 0, 15, 7, "indexed", 1},
    {"autoRateFree", "Auto Rate (Free)", 0.25, 4, 0.75, "seconds", 0},
    {"delayMix", "Delay Mix", 0, 1, 0, "generic", 0},
    {"delayFeedback", "Delay Feedback", 0, 1, 0.5, "generic", 0},
    {"delayTime", "Delay Time", 0, 1, 0.5, "generic", 0},
    {"delaySync", "Delay Sync", 0, 1, 0, "boolean", 0},
    {"delayPingPong", "Delay Ping-Pong", 0, 1, 0, "boolean", 0},
    {"delayTone", "Delay Tone", 0, 1, 0.5, "generic", 0},
    {"exciterDelay", "Exciter Delay", 0, 1, 0, "seconds", 0},
    {"exciterAttack", "Exciter Attack", 0, 1, 0.08357162, "seconds", 0},
    {"exciterDecay", "Exciter Decay", 0, 1, 0.51241452, "seconds", 0},
    {"exciterSustain", "Exciter Sustain", 0, 1, 1, "generic", 0},
    {"exciterRelease", "Exciter Release", 0, 1, 0.25620726, "seconds", 0},
    {"exciterSpread", "Exciter Spread", 0, 1, 0, "seconds", 0},
    {"exciterMix", "Exciter Mix", 0, 1, 0, "generic", 0},
    {"friction", "Friction", 0, 1, 0.5, "generic", 0},
    {"impactHardness", "Impact Hardness", 0, 1, 0.5, "generic", 0},
    {"exciterSlotBFriction", "Slot B Friction", 0, 1, 0.5, "generic", 0},
    {"exciterSlotBHardness", "Slot B Hardness", 0, 1, 0.5, "generic", 0},
    {"head1Speed", "Head 1 Speed", -200, 200, 0, "generic", 0},
    {"head1Pitch", "Head 1 Pitch", -24, 24, 0, "generic", 0},
    {"head1Position", "Head 1 Position", 0, 1, 0, "generic", 0},
    {"head1Pan", "Head 1 Pan", -1, 1, 0, "generic", 0},
    {"head1LoopLength", "Head 1 Loop Length", -1, 1, -1, "generic", 0},
    {"head1Div", "Head 1 Div", 0, 1, 0.5, "generic", 0},
    {"head2Speed", "Head 2 Speed", -200, 200, 0, "generic", 0},
    {"head2Pitch", "Head 2 Pitch", -24, 24, 0, "generic", 0},
    {"head2Position", "Head 2 Position", 0, 1, 1.0 / 3.0, "generic", 0},
    {"head2Pan", "Head 2 Pan", -1, 1, -0.6, "generic", 0},
    {"head2LoopLength", "Head 2 Loop Length", -1, 1, -1, "generic", 0},
    {"head2Div", "Head 2 Div", 0, 1, 0.5, "generic", 0},
    {"head3Speed", "Head 3 Speed", -200, 200, 0, "generic", 0},
    {"head3Pitch", "Head 3 Pitch", -24, 24, 0, "generic", 0},
    {"head3Position", "Head 3 Position", 0, 1, 2.0 / 3.0, "generic", 0},
    {"head3Pan", "Head 3 Pan", -1, 1, 0.6, "generic", 0},
    {"head3LoopLength", "Head 3 Loop Length", -1, 1, -1, "generic", 0},
    {"head3Div", "Head 3 Div", 0, 1, 0.5, "generic", 0},
    {"voiceWidth", "Voice Width", 0, 1, 1, "generic", 0},
    {"autoTuringLength", "Auto Turing Length", 0, 7, 5, "indexed", 1},
    {"autoTuringLock", "Auto Turing Lock", 0, 1, 0.85, "generic", 0},
    {"autoTuringGateLock", "Auto Turing Gate Lock", 0, 1, 0.85, "generic", 0},
    {"autoTuringRange", "Auto Turing Range", 0, 1, 1, "generic", 0},
    {"autoTuringDensity", "Auto Turing Density", 0, 1, 0.88, "generic", 0},
    {"tameMultiband", "Tame Multiband", 0, 1, 0, "boolean", 0},
    {"tameSpectral", "Tame Spectral", 0, 1, 0, "boolean", 0},
    {"vocalTension", "Vocal Tension", 0, 1, 0.5, "generic", 0},
    {"vocalVibrato", "Vocal Vibrato", 0, 1, 0.3, "generic", 0},
    {"vocalGlide", "Vocal Glide", 0, 0.5, 0.06, "seconds", 0},
    {"vocalDynamics", "Vocal Dynamics", 0, 1, 0.5, "generic", 0},
    {"vocalVocalize", "Vocal Vocalize", 0, 1, 0, "generic", 0},
    {"vocalToResonator", "Vocal To Resonator", 0, 1, 0, "generic", 0},
    {"vocalDirect", "Vocal Direct", 0, 1, 1, "generic", 0},
};

// Entry i is the id of row i. The ids don't rise with the rows: row 16 has 34, row 17 has 24 and
// row 18 has 35, so a binary search would not work.
constexpr std::int32_t kParamIds[kParamCount] = {
    0,  1,  2,  3,  4,  5,  6,  10, 20, 21, 22, 23, 30, 31, 32, 33, 34, 24, 35, 36, 37, 38, 39, 40,
    41, 42, 43, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70,
    71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 90, 91, 92, 93, 94, 95, 96,
};

// Ordered from longest to shortest. The default index 7 gives 1.0 beat, half a second at 120 BPM.
constexpr float kAutoDivisionBeats[16] = {16.0f, 8.0f,         4.0f, 3.0f,        2.0f,  1.5f,
                                          4.0f / 3.0f, 1.0f,   0.75f, 2.0f / 3.0f, 0.5f, 0.375f,
                                          1.0f / 3.0f, 0.25f,  1.0f / 6.0f, 0.125f};

constexpr std::int32_t kTuringSteps[8] = {2, 3, 4, 5, 6, 8, 12, 16};

// Rounds to the nearest index within 0..last: with last 7, both 6.5 and 9.2 give 7.
int ClampedIndex(double x, int last) {
    const double r = std::round(x); // halves away from zero
    // Written as a negation so that NaN, which fails the comparison, also ends at 0 and doesn't
    // reach the cast.
    if (!(r >= 0.0)) {
        return 0;
    }
    // The limit is tested on the double, since casting a value beyond the int range is undefined.
    return r > last ? last : int(r);
}

} // namespace

int param_count() { return kParamCount; }
const ParamSpec* param_spec(int index) { return &kParams[index]; }
int param_id(int index) { return kParamIds[index]; }

// Id 24 gives row 17; an unassigned id such as 7 gives -1, which must not be passed on to
// param_spec.
int param_index_for_id(int id) {
    for (int i = 0; i < kParamCount; ++i) {
        if (kParamIds[i] == id) {
            return i;
        }
    }
    return -1;
}

// A range test works because these rows are adjacent; an unrelated row placed between them would
// count too.
bool param_is_auto_turing(int index) {
    return index >= param::kAutoTuringLength && index <= param::kAutoTuringDensity;
}
bool param_is_auto_timing(int index) { return index >= param::kAutoSync && index <= param::kAutoRateFree; }

int auto_turing_length_steps(double x) {
    // Tested first because ClampedIndex would send NaN to index 0 and plus infinity to the last
    // one.
    if (!std::isfinite(x)) {
        return 8;
    }
    // A value of 4.6 rounds to index 5 and gives 8 steps.
    return kTuringSteps[ClampedIndex(x, 7)];
}

float auto_division_beats(double x) {
    if (!std::isfinite(x)) {
        return 1.0f;
    }
    return kAutoDivisionBeats[ClampedIndex(x, 15)];
}
