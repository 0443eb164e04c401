#pragma once

#include "phonetics/articulatory_target.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velodrae::phonetics {

struct VowelTarget {
    ArticulatoryTarget artic;
    std::vector<double> formants; // Hz; carried as data, no lookup reads them
};

// Voice type name -> vowel symbol -> target, read once from vowelTargets.generated.json.
using VowelTargetTable = std::map<std::string, std::map<std::string, VowelTarget, std::less<>>, std::less<>>;

// Built once per process on first use; any thread.
const VowelTargetTable& vowel_target_table();

// True when the target curls the tongue tip (the rhotic): only then does a vowel ask for a tip position.
bool has_curled_tip(const ArticulatoryTarget& target);

std::optional<ArticulatoryTarget> vowel_target_of(std::string_view symbol, std::string_view voice_type);
std::optional<ArticulatoryTarget> vowel_target_for_voice(std::string_view symbol, double femaleness,
                                                         double childness);
// True for vowels of the voice's tables and for the diphthongs and "ɚ" of diphthong_parts.
bool has_vowel_target(std::string_view symbol, double femaleness, double childness);

// "aɪ" "aʊ" "eɪ" "oʊ" "ɔɪ" split in two; "ɚ" gives the one part "ɝ"; anything else none.
std::optional<std::vector<std::string_view>> diphthong_parts(std::string_view symbol);

} // namespace velodrae::phonetics
