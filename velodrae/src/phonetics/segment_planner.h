#pragma once

#include "phonetics/consonant_inventory.h"
#include "phonetics/phone.h"
#include "phonetics/segment.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velodrae::phonetics {

struct PlanSettings {
    double femaleness = 0.0;
    double childness = 0.0;
    double start_offset = 0.0; // seconds; the first item starts 0.06 s after it
    bool sustain = false;      // the plan ends in a held vowel
};

// Writes the segments of one consonant constriction (push_consonant_gesture unless a test listens).
using ConsonantGestureWriter = void (*)(const ConsonantEntry& entry, const ConsonantEntry& source,
                                        double start, double end, double weight, std::string_view label,
                                        std::vector<Segment>& out);

// Timed phones (every item carries a duration) -> the segments that articulate them: vowel segments,
// consonant constrictions with velum, glottal and aspiration gestures, breath and, unless sustained,
// an exhalation.
std::vector<Segment> plan_segments(const std::vector<Phone>& items, const PlanSettings& settings,
                                   ConsonantGestureWriter write_gesture = nullptr);

// Front-to-back order of a place of articulation, for stop clusters; none for the other places.
std::optional<std::uint8_t> place_code(std::string_view place);

} // namespace velodrae::phonetics
