#pragma once

#include "phonetics/english_pronunciation.h"
#include "phonetics/language_rules.h"

#include <string_view>

namespace velodrae::phonetics {

// English words: runs of ASCII letters, apostrophes and hyphens, divided by onset maximisation.
class EnglishRules final : public LanguageRules {
public:
    // The dictionary is the caller's and must outlive these rules.
    explicit EnglishRules(const PronouncingDictionary& dictionary) : dictionary_(dictionary) {}

    bool is_word_start(char32_t character) const override;
    bool is_word_char(char32_t character) const override;
    std::vector<LyricSyllable> syllabify(std::string_view word) const override;

private:
    const PronouncingDictionary& dictionary_;
};

// True for the 67 phone sequences that may begin an English syllable (symbols concatenated).
bool is_legal_onset(std::string_view symbols);

// Divides one hyphen-free part's phones into syllables; no vowel gives none.
std::vector<LyricSyllable> divide_syllables(const std::vector<Phone>& phones);

} // namespace velodrae::phonetics
