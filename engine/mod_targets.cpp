/*
 * Holds the fixed tables of modulation targets and the small pure functions around them. A patch
 * key is resolved to a row number, that number selects a range, and a raw value is normalised
 * against it. The two tables and the ids in mod_target share one order, so a row can only be added
 * or moved in all three together. The Euclidean step test stands apart and uses none of the
 * tables.
 */
#include "engine/mod_targets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The row index is the target id, so the order must follow the mod_target enum. The last 18 rows
// are three heads of six targets each, in the same order for each head, which the kHeadStride
// arithmetic relies on.
constexpr ModTarget kTargets[kModTargetCount] = {
    {"resonatorStructure", "STRUCTURE", "RESONATOR"},   {"resonatorBrightness", "BRIGHTNESS", "RESONATOR"},
    {"resonatorDamping", "DAMPING", "RESONATOR"},       {"resonatorPosition", "POSITION", "RESONATOR"},
    {"cloudTexture", "TEXTURE", "PARTICLES"},           {"cloudSpread", "SPREAD", "PARTICLES"},
    {"cloudTone", "TONE", "PARTICLES"},                 {"reverbMix", "REVERB MIX", "FX"},
    {"reverbSize", "REVERB SIZE", "FX"},                {"reverbDamping", "REVERB DAMP", "FX"},
    {"textureMix", "TEXTURE MIX", "FX"},                {"delayMix", "DELAY MIX", "FX"},
    {"delayTone", "DELAY TONE", "FX"},                  {"droneLevel", "DRONE", "FX"},
    {"droneDetune", "DETUNE", "FX"},                    {"cloudPositionJitter", "JITTER", "PARTICLES"},
    {"excitationCutoff", "EXC CUTOFF", "EXCITER"},      {"excitationResonance", "EXC RESO", "EXCITER"},
    {"excitationMode", "EXC MODE", "EXCITER"},          {"excitationKeyTrack", "EXC TRACK", "EXCITER"},
    {"exciterMix", "EXCITER MIX", "EXCITER"},           {"exciterFriction", "FRICTION", "EXCITER"},
    {"exciterHardness", "HARDNESS", "EXCITER"},         {"exciterSlotBFriction", "B FRICTION", "EXCITER"},
    {"exciterSlotBHardness", "B HARDNESS", "EXCITER"},  {"exciterDelay", "EXC DELAY", "EXCITER"},
    {"exciterAttack", "ATTACK", "EXCITER"},             {"exciterDecay", "DECAY", "EXCITER"},
    {"exciterSustain", "SUSTAIN", "EXCITER"},           {"exciterRelease", "RELEASE", "EXCITER"},
    {"exciterSpread", "EXC SPREAD", "EXCITER"},         {"cloudSize", "SIZE", "PARTICLES"},
    {"cloudDensity", "DENSITY", "PARTICLES"},           {"cloudPosition", "CLOUD POS", "PARTICLES"},
    {"head1Speed", "H1 SPEED", "HEADS"},                {"head1Pitch", "H1 PITCH", "HEADS"},
    {"head1Position", "H1 POS", "HEADS"},               {"head1Pan", "H1 PAN", "HEADS"},
    {"head1LoopLength", "H1 LOOP", "HEADS"},            {"head1Div", "H1 DIV", "HEADS"},
    {"head2Speed", "H2 SPEED", "HEADS"},                {"head2Pitch", "H2 PITCH", "HEADS"},
    {"head2Position", "H2 POS", "HEADS"},               {"head2Pan", "H2 PAN", "HEADS"},
    {"head2LoopLength", "H2 LOOP", "HEADS"},            {"head2Div", "H2 DIV", "HEADS"},
    {"head3Speed", "H3 SPEED", "HEADS"},                {"head3Pitch", "H3 PITCH", "HEADS"},
    {"head3Position", "H3 POS", "HEADS"},               {"head3Pan", "H3 PAN", "HEADS"},
    {"head3LoopLength", "H3 LOOP", "HEADS"},            {"head3Div", "H3 DIV", "HEADS"},
};

// Columns are key, minimum, maximum, default and reserved. The default is a position within the
// range and not a value in its units: 0.5 for droneDetune means 0 on -12..12, and 0.2 for head2Pan
// means -0.6.
constexpr ModTargetRange kRanges[kModTargetCount] = {
    {"resonatorStructure", 0, 1, 0.5f, 0},   {"resonatorBrightness", 0, 1, 0.5f, 0},
    {"resonatorDamping", 0, 1, 0.5f, 0},     {"resonatorPosition", 0, 1, 0.5f, 0},
    {"cloudTexture", 0, 1, 0.5f, 0},         {"cloudSpread", 0, 1, 0.7f, 0},
    {"cloudTone", -1, 1, 0.5f, 0},           {"reverbMix", 0, 1, 0.3f, 0},
    {"reverbSize", 0, 1, 0.5f, 0},           {"reverbDamping", 0, 1, 0.5f, 0},
    {"textureMix", 0, 1, 0.65f, 0},          {"delayMix", 0, 1, 0.0f, 0},
    {"delayTone", -1, 1, 0.5f, 0},           {"droneLevel", 0, 1, 1.0f, 0},
    {"droneDetune", -12, 12, 0.5f, 0},       {"cloudPositionJitter", 0, 1, 0.2f, 0},
    {"excitationCutoff", 0, 1, 0.5f, 0},     {"excitationResonance", 0, 1, 0.0f, 0},
    {"excitationMode", 0, 1, 0.0f, 0},       {"excitationKeyTrack", 0, 1, 1.0f, 0},
    {"exciterMix", 0, 1, 0.0f, 0},           {"exciterFriction", 0, 1, 0.5f, 0},
    {"exciterHardness", 0, 1, 0.5f, 0},      {"exciterSlotBFriction", 0, 1, 0.5f, 0},
    {"exciterSlotBHardness", 0, 1, 0.5f, 0}, {"exciterDelay", 0, 1, 0.0f, 0},
    {"exciterAttack", 0, 1, 0.08357f, 0},    {"exciterDecay", 0, 1, 0.51241f, 0},
    {"exciterSustain", 0, 1, 1.0f, 0},       {"exciterRelease", 0, 1, 0.25621f, 0},
    {"exciterSpread", 0, 1, 0.0f, 0},        {"cloudSize", 0, 1, 0.5f, 0},
    {"cloudDensity", 0, 1, 0.6f, 0},         {"cloudPosition", 0, 1, 0.0f, 0},
    {"head1Speed", -200, 200, 0.5f, 0},      {"head1Pitch", -24, 24, 0.5f, 0},
    {"head1Position", 0, 1, 0.0f, 0},        {"head1Pan", -1, 1, 0.5f, 0},
    {"head1LoopLength", 0, 1, 0.5f, 0},      {"head1Div", 0, 1, 0.5f, 0},
    {"head2Speed", -200, 200, 0.5f, 0},      {"head2Pitch", -24, 24, 0.5f, 0},
    {"head2Position", 0, 1, 0.33333f, 0},    {"head2Pan", -1, 1, 0.2f, 0},
    {"head2LoopLength", 0, 1, 0.5f, 0},      {"head2Div", 0, 1, 0.5f, 0},
    {"head3Speed", -200, 200, 0.5f, 0},      {"head3Pitch", -24, 24, 0.5f, 0},
    {"head3Position", 0, 1, 0.66667f, 0},    {"head3Pan", -1, 1, 0.8f, 0},
    {"head3LoopLength", 0, 1, 0.5f, 0},      {"head3Div", 0, 1, 0.5f, 0},
};

} // namespace

const ModTarget* mod_targets() { return kTargets; }
const ModTargetRange* mod_target_ranges() { return kRanges; }

// Tries the per-head keys, then three keys spelled differently from the table, then the table
// itself. The head number matters only for the per-head keys: headPan with head 1 gives 34 + 3 + 6
// = 43, the row of head2Pan.
int mod_target_for_key(const char* key, int head) {
    if (key == nullptr) {
        return -1;
    }
    // Must stay in the order of the ids from kHeadSpeed to kHeadDiv, because the index is added to
    // kHeadSpeed.
    static constexpr const char* kHeadKeys[6] = {"headSpeedPercent", "headPitch",      "headPosition",
                                                 "headPan",          "headLoopLength", "headSyncBeats"};
    for (int k = 0; k < 6; ++k) {
        if (std::strcmp(key, kHeadKeys[k]) == 0) {
            // A head outside 0..2 ends the search with -1 instead of falling through to the table.
            return head >= 0 && head <= 2 ? mod_target::kHeadSpeed + k + mod_target::kHeadStride * head : -1;
        }
    }
    if (std::strcmp(key, "friction") == 0) {
        return mod_target::kFriction;
    }
    if (std::strcmp(key, "impactHardness") == 0) {
        return mod_target::kHardness;
    }
    if (std::strcmp(key, "excitationCutoffHz") == 0) {
        return mod_target::kExcitationCutoff;
    }
    for (int i = 0; i < kModTargetCount; ++i) {
        if (std::strcmp(key, kTargets[i].key) == 0) {
            // The drone detune row exists as a target, but a key lookup refuses it.
            return i == mod_target::kDroneDetune ? -1 : i;
        }
    }
    return -1;
}

// Inverse of the scaling ApplyTarget does: 12 on -24..24 is 36 / 48 = 0.75. Values outside the
// range, infinities included, land on 0 or 1.
float NormalizeModTargetValue(int target, float x) {
    const float lo = target >= 0 && target < kModTargetCount ? kRanges[target].minimum : 0.0f;
    const float hi = target >= 0 && target < kModTargetCount ? kRanges[target].maximum : 1.0f;
    if (hi - lo <= 0.0f) {
        return 0.0f;
    }
    const float v = (x - lo) / (hi - lo);
    // NaN is tested first because clamp would hand it through.
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// Spreads the hits as evenly as whole steps allow. Steps are held to 1..64 and hits to 0..steps,
// so zero hits is silent and hits equal to steps is on throughout. A position outside the pattern
// is off and does not wrap.
bool euclid_step_on(int hits, int steps, int rotation, int position) {
    const int n = std::clamp(steps, 1, 64);
    const int k = std::clamp(hits, 0, n);
    if (position < 0 || position >= n) {
        return false;
    }
    // The second modulo brings a negative rotation into range: -1 in 8 steps becomes 7.
    const int r = ((rotation % n) + n) % n;
    // Step (r + i) mod n is on when (i * k) mod n < k: solve for the i that lands on position.
    const int i = ((position - r) % n + n) % n;
    // For 3 hits in 8 steps, i * 3 mod 8 runs 0, 3, 6, 1, 4, 7, 2, 5, which is below 3 at i = 0, 3
    // and 6. Rotation 1 moves those hits to positions 1, 4 and 7.
    return (i * k) % n < k;
}
