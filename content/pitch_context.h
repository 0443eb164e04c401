#pragma once

#include <nlohmann/json_fwd.hpp>

#include <vector>

// The 23 built-in scales, the four custom scale slots and the pitch context a patch plays.
// Tables are built once on first use (thread-safe) and then only read.

inline constexpr int kBuiltinScaleCount = 23;
inline constexpr int kFirstCustomScaleId = 23;
inline constexpr int kCustomScaleCount = 4;
inline constexpr int kDefaultScaleId = 5; // "Dorian"

// Interval lists in semitones above the root; ids outside 0..22 give the "Maj" list.
const std::vector<int>& BuiltinScaleIntervals(int id);
// Editor labels of ids 0..26 ("Pent−" .. "CUSTOM 4"); null outside.
const char* ScaleLabel(int id);
// Defaults of the custom slots 23..26; other ids give the first slot's.
const std::vector<int>& CustomScaleDefaultIntervals(int id);

// The interval list the patch root selects ("scaleID", "customScaleIntervals"); never empty.
std::vector<int> ScaleIntervalsForPatch(const nlohmann::json& root);

struct PitchContext {
    std::vector<float> ladder;     // semitone offsets around the root, ascending, at most 64
    std::vector<float> notes;      // playable fractional MIDI notes over the requested periods
    std::vector<float> droneNotes; // the same over 3 periods
};
