#pragma once

#include <array>

#include "phonetics/articulatory_target.h"

namespace velodrae {

// The 17 articulators of the human voice, in the front end's slot order: articulation vectors,
// Segment targets 0..16 and the vowel targets all share it. The voice names slots 13 and 16 after
// the anatomy they move.
using enum phonetics::ArticulatorySlot;
inline constexpr int kAryepiglottic = phonetics::kEpilarynx;
inline constexpr int kBladeDip = phonetics::kDorsum;
inline constexpr int kArticulatorCount = int(phonetics::kArticulatorySlotCount);

using Articulation = std::array<double, kArticulatorCount>;

struct ArticulatorSpec {
    const char* name;
    double min;
    double max;
    double natural_hz; // the voice stores 2 pi times it
    double rest;       // the rest posture: start position and neutral value of a new voice
};

const std::array<ArticulatorSpec, kArticulatorCount>& ArticulatorTable();

// The rest posture as an articulation vector.
Articulation RestArticulation();

// Clamps a target, position goal or neutral value to the articulator's range.
double ClampArticulator(int index, double value);

} // namespace velodrae
