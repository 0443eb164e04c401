#pragma once

#include <string_view>
#include <vector>

#include "creatures/creature_spec.h"

namespace velodrae {

// Builds the four built-in creatures (songbird, seal, alligator, elephant, in that order) with their
// gestures resolved.
std::vector<CreatureSpec> build_creature_catalogue();

// The one-time catalogue: the first call builds it (thread-safe), later calls return the same
// read-only vector. Forced off the audio thread together with the syrinx table.
const std::vector<CreatureSpec>& creature_catalogue();

// Forces the creature tables (catalogue and syrinx table), so that no creature work parses or builds
// them on the audio thread.
void force_creature_tables();

// The entry with this id, or null.
const CreatureSpec* find_creature(std::string_view id);

} // namespace velodrae
