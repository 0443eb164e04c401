#pragma once

#include "phonetics/phone.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace velodrae::phonetics {

// Every symbol the IPA scan accepts: the inventory's consonants, the 30 vowel letters and the
// two-character affricates and diphthongs. Built once per process on first use; any thread.
const std::unordered_set<std::string>& ipa_symbol_set();

bool is_vowel_letter(char32_t character);
// True for a non-empty symbol whose first character is a vowel letter and that is no consonant.
bool is_vowel_symbol(std::string_view symbol);

// The phones of IPA text before the consonant check: vowels, pauses and marks included.
std::vector<Phone> scan_ipa(std::string_view text);

// Converts IPA text into phones; present only when at least one phone results and every phone is
// a consonant of the inventory (the caller converts consonant onsets). Any bytes are accepted.
std::optional<std::vector<Phone>> ipa_to_phones(std::string_view text, double femaleness, double childness);

} // namespace velodrae::phonetics
