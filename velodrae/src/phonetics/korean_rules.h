#pragma once

#include "phonetics/language_rules.h"

namespace velodrae::phonetics {

// Korean words: runs of precomposed Hangul syllables, one sung syllable each, with the sound changes
// across syllable boundaries applied.
class KoreanRules final : public LanguageRules {
public:
    bool is_word_start(char32_t character) const override;
    bool is_word_char(char32_t character) const override;
    std::vector<LyricSyllable> syllabify(std::string_view word) const override;
};

bool is_hangul_syllable(char32_t character);

} // namespace velodrae::phonetics
