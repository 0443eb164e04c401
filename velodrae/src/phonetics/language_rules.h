#pragma once

#include "phonetics/lyric_syllable.h"

#include <string_view>
#include <vector>

namespace velodrae::phonetics {

// How the lyric scanner reaches one language.
class LanguageRules {
public:
    virtual ~LanguageRules() = default;
    virtual bool is_word_start(char32_t character) const = 0;
    virtual bool is_word_char(char32_t character) const = 0;
    // One word as the scanner cut it (valid UTF-8) -> its syllables.
    virtual std::vector<LyricSyllable> syllabify(std::string_view word) const = 0;
};

} // namespace velodrae::phonetics
