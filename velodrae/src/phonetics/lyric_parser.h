#pragma once

#include "phonetics/english_rules.h"
#include "phonetics/korean_rules.h"
#include "phonetics/lyric_syllable.h"

#include <string_view>
#include <vector>

namespace velodrae::phonetics {

// The two languages a lyric may mix, asked in this order.
struct LyricRules {
    const LanguageRules& english;
    const LanguageRules& korean;
};

// Cuts lyric text into words and hold tokens and syllabifies each word by the rules of the language
// of its first character. Never fails; invalid UTF-8 is read as U+FFFD, which only separates words.
std::vector<LyricSyllable> parse_lyrics(std::string_view text, const LyricRules& rules);

} // namespace velodrae::phonetics
