#pragma once

#include "phonetics/lyric_syllable.h"
#include "phonetics/segment.h"
#include "phonetics/segment_planner.h"

#include <optional>
#include <vector>

namespace velodrae::phonetics {

// The glide to a diphthong's second part in a closing part.
inline constexpr double kGlideSeconds = 0.07;

struct SingContext {
    // The syllable sung just before; its closing part opens the plan (a legato connection).
    std::optional<LyricSyllable> previous;
    double femaleness = 0.0;
    double childness = 0.0;
    double layer = 0.0; // written into every resulting segment
    // Length of the previous syllable's diphthong glide, s.
    double glide_seconds = kGlideSeconds;
};

// The start of a syllable: the previous closing part, the onset and the nucleus held for 30 s.
std::vector<Segment> sing_syllable(const LyricSyllable& syllable, const SingContext& context,
                                   ConsonantGestureWriter write_gesture = nullptr);

// The closing part alone (diphthong glide, then the coda); empty when there is nothing to close.
std::vector<Segment> plan_reference_syllable(const LyricSyllable& syllable, double femaleness,
                                             double childness,
                                             ConsonantGestureWriter write_gesture = nullptr);

std::vector<Phone> syllable_tail(const LyricSyllable& syllable, double femaleness, double childness,
                                 double glide_seconds = kGlideSeconds);
std::vector<Phone> consonant_items(const std::vector<Phone>& phones, double femaleness, double childness);

} // namespace velodrae::phonetics
