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

// The row of a symbol among a voice type's rows of a per-voice table, or null.
template <typename Table>
const typename Table::mapped_type::mapped_type*
find_voice_row(const Table& table, std::string_view voice_type, std::string_view symbol) {
    const auto voice = table.find(voice_type);
    if (voice == table.end()) {
        return nullptr;
    }
    const auto row = voice->second.find(symbol);
    return row == voice->second.end() ? nullptr : &row->second;
}

} // namespace velodrae::phonetics
