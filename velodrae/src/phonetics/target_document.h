#pragma once

// Reading the per-voice target documents (vowel and consonant targets). Internal to the front end.

#include "phonetics/articulatory_target.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace velodrae::phonetics {

// The document as an object of voice types, each an object of symbols; anything else is fatal.
nlohmann::json parse_target_document(std::string_view text, const char* name);

// Each known slot name (exact, case-sensitive) with a number sets its slot; other names are ignored.
ArticulatoryTarget read_articulatory_target(const nlohmann::json& object);

} // namespace velodrae::phonetics
