#pragma once

#include "phonetics/english_rules.h"
#include "phonetics/korean_rules.h"
#include "phonetics/lyric_syllable.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velodrae::phonetics {

// The two languages a lyric may mix, asked in this order.
struct LyricRules {
    const LanguageRules& english;
    const LanguageRules& korean;
};

// Bounds on the work one text may cause; the defaults bound nothing.
struct LyricLimits {
    // Scanning stops once the result holds this many syllables that are not holds.
    size_t max_syllables = SIZE_MAX;
    // Characters of one word past this many are skipped (no word of a singer is this long).
    size_t max_word_characters = SIZE_MAX;
};

// Cuts lyric text into words and hold tokens and syllabifies each word by the rules of the language
// of its first character. Never fails; invalid UTF-8 is read as U+FFFD, which only separates words.
std::vector<LyricSyllable> parse_lyrics(std::string_view text, const LyricRules& rules,
                                        const LyricLimits& limits = {});

} // namespace velodrae::phonetics
