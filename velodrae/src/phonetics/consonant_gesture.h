#pragma once

#include "phonetics/articulatory_target.h"
#include "phonetics/consonant_inventory.h"
#include "phonetics/segment.h"

#include <string_view>
#include <vector>

namespace velodrae::phonetics {

// Appends up to four segments for one consonant constriction over start..end: the constriction on
// the consonant's own gesture slots, an alveolar tongue-body support and the context slots.
void push_consonant_segments(const ConsonantEntry& descriptor, const ArticulatoryTarget& target, double start,
                             double end, double strength, std::string_view label, std::vector<Segment>& out);

// The planner's form: the gesture of `entry` with the target values of `source` (an affricate's
// release takes its fricative's targets).
void push_consonant_gesture(const ConsonantEntry& entry, const ConsonantEntry& source, double start,
                            double end, double weight, std::string_view label, std::vector<Segment>& out);

} // namespace velodrae::phonetics
