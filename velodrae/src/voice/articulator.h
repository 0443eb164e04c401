#pragma once

#include <array>

namespace velodrae {

// The 17 articulators of the human voice. The index order is shared by articulation vectors, Segment
// targets 0..16 and the vowel targets of the phonetics front end.
enum Articulator : int {
    kJaw = 0,
    kTbX,
    kTbY,
    kTtX,
    kTtY,
    kTtCurl,
    kRoot,
    kLipAp,
    kLipProt,
    kLipWidth,
    kLabiodental,
    kVelum,
    kLarynx,
    kAryepiglottic,
    kVentricular,
    kLateral,
    kBladeDip,
};

inline constexpr int kArticulatorCount = 17;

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
