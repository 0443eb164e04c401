#pragma once

#include <string_view>

// The front end's built-in data, compiled into the library from velodrae/src/phonetics/data/.
namespace velodrae::phonetics {

std::string_view embedded_pronouncing_list();
std::string_view embedded_ipa_nfc_json();
std::string_view embedded_vowel_targets_json();
std::string_view embedded_consonant_targets_json();

// Ends the process: the embedded tables are part of the program, so a broken one is a build fault.
[[noreturn]] void fail_embedded_table(const char* message);

} // namespace velodrae::phonetics
