#pragma once

#include "phonetics/phone.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velodrae::phonetics {

// Word -> ARPAbet pronunciation with stress digits, from the embedded pronouncing list.
using PronouncingDictionary = std::unordered_map<std::string, std::string>;

// Builds a fresh map from the embedded list on every call (the caller owns and frees it).
PronouncingDictionary load_pronouncing_dictionary();
// Same parse over any text of the list's format; lines without a TAB or word are skipped.
PronouncingDictionary parse_pronouncing_dictionary(std::string_view text);

// The phones of one word part: heteronym readings first, then the list, then the letter rules.
std::vector<Phone> letter_to_sound(const PronouncingDictionary& dictionary, std::string_view word);

// ARPAbet symbol without stress digit -> IPA; AH and ER give their stressed forms here.
std::optional<std::string_view> arpabet_to_ipa(std::string_view arpabet);
std::vector<Phone> arpabet_to_phones(std::string_view pronunciation);
std::vector<Phone> apply_letter_rules(std::string_view word);

// The 17 symbols that keep a stress value in English words.
bool is_english_vowel(std::string_view symbol);

} // namespace velodrae::phonetics
