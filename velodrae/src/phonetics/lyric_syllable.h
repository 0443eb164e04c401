#pragma once

#include "phonetics/phone.h"

#include <optional>
#include <vector>

namespace velodrae::phonetics {

// One sung syllable of a lyric.
struct LyricSyllable {
    Phone nucleus;
    std::vector<Phone> onset; // spoken order, may be empty
    std::vector<Phone> coda;
    bool last_in_word = false;
    // True only on a hold syllable made for a standalone "-" or "~"; readers treat only true as set.
    std::optional<bool> continuation;

    bool is_hold() const { return continuation.value_or(false); }
    bool operator==(const LyricSyllable&) const = default;
};

} // namespace velodrae::phonetics
