#pragma once

// The 52 modulation targets; the row number is the target id of routes and of the setters' reports.

inline constexpr int kModTargetCount = 52;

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
