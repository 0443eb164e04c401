#pragma once

// The 52 modulation targets; the row number is the target id of routes and of the setters' reports.

inline constexpr int kModTargetCount = 52;

// Target ids by name; the head targets are head 1's, each later head kHeadStride further on.
namespace mod_target {
enum : int {
    kStructure = 0, kBrightness = 1, kDamping = 2, kPosition = 3, kCloudTexture = 4, kCloudSpread = 5,
    kCloudTone = 6, kReverbMix = 7, kReverbSize = 8, kReverbDamping = 9, kTextureMix = 10, kDelayMix = 11,
    kDelayTone = 12, kDroneLevel = 13, kDroneDetune = 14, kCloudJitter = 15, kExcitationCutoff = 16,
    kExcitationResonance = 17, kExcitationMode = 18, kExcitationKeyTrack = 19, kExciterMix = 20,
    kFriction = 21, kHardness = 22, kSlotBFriction = 23, kSlotBHardness = 24, kExciterDelay = 25,
    kExciterAttack = 26, kExciterDecay = 27, kExciterSustain = 28, kExciterRelease = 29, kExciterSpread = 30,
    kCloudSize = 31, kCloudDensity = 32, kCloudPosition = 33, kHeadSpeed = 34, kHeadPitch = 35,
    kHeadPosition = 36, kHeadPan = 37, kHeadLoopLength = 38, kHeadDiv = 39, kHeadStride = 6
};
} // namespace mod_target

struct ModTarget {
    const char* key;
    const char* label;
    const char* group; // "RESONATOR", "PARTICLES", "FX", "EXCITER" or "HEADS"
};

struct ModTargetRange {
    const char* key;
    float minimum;
    float maximum;
    float defaultValue; // normalised 0..1
    unsigned reserved;
};

const ModTarget* mod_targets();
const ModTargetRange* mod_target_ranges();
// Target id of a patch key (head keys take the head 0..2), or -1.
int mod_target_for_key(const char* key, int head);
// x in the range of a target, normalised to 0..1; ids outside the table use 0..1.
float NormalizeModTargetValue(int target, float x);

// True when step position of a Euclidean rhythm (hits in steps, rotated) is on.
bool euclid_step_on(int hits, int steps, int rotation, int position);
