#pragma once

#include <cstdint>

// The 71 host-automatable parameters: one constant table that the plug-in, the editor, the presets
// and the patch code all read.
struct ParamSpec {
    const char* key;      // camelCase, as in the patch JSON
    const char* label;    // shown by the host and the editor
    double min;
    double max;
    double defaultValue;
    const char* unitKind; // "indexed", "generic", "milliseconds", "seconds" or "boolean"
    std::int32_t stepped; // 1 for integer-stepped rows
};

inline constexpr int kParamCount = 71;

int param_count();
// Callers pass 0..70; the index is not checked.
const ParamSpec* param_spec(int index);
// Stable id of a row (sparse, 0..96, never reused).
int param_id(int index);
// First row with that id, or -1.
int param_index_for_id(int id);
bool param_is_auto_turing(int index); // rows 57..61
bool param_is_auto_timing(int index); // rows 18..20
// Turing step count for a plain autoTuringLength value; NaN or infinity gives 8.
int auto_turing_length_steps(double x);
// Beats of an autoDivision index (rounded and clamped 0..15).
float auto_division_beats(double x);

// Named rows the plug-in and the dispatch refer to.
namespace param {
inline constexpr int kResonatorModel = 0;
inline constexpr int kBloom = 7;
inline constexpr int kReverbPredelay = 15;
inline constexpr int kAutoSync = 18;
inline constexpr int kAutoDivision = 19;
inline constexpr int kAutoRateFree = 20;
inline constexpr int kAutoTuringLength = 57;
inline constexpr int kAutoTuringLock = 58;
inline constexpr int kAutoTuringGateLock = 59;
inline constexpr int kAutoTuringRange = 60;
inline constexpr int kAutoTuringDensity = 61;
inline constexpr int kVocalTension = 64;
inline constexpr int kVocalVibrato = 65;
inline constexpr int kVocalToResonator = 69;
inline constexpr int kVocalDirect = 70;
} // namespace param
