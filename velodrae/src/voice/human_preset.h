#pragma once

#include <array>
#include <string>

namespace velodrae {

// One voice type: the scale of the vocal-tract geometry and the sizes that the anatomy reads.
struct HumanPreset {
    std::string name;
    double size = 1.0;           // scale of every outline coordinate
    double pharynx_scale = 1.0;  // shrinks the lower pharynx toward the height 7 cm
    double tongue_radius = 2.25; // cm, before size
    double mouth_width = 4.6;    // cm at full spreading, before size
};

// The three built-in rows: "Adult male", "Adult female", "Child".
const std::array<HumanPreset, 3>& BuiltinHumanPresets();

// The preset for femaleness f and childness c, with the front end's voice weights: male (1-f)(1-c),
// female f(1-c), child c. A weight of exactly 1 returns that row unchanged.
HumanPreset BlendHumanPreset(double femaleness, double childness);

} // namespace velodrae
