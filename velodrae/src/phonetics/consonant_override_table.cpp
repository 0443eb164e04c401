#include "phonetics/consonant_override_table.h"

#include "phonetics/embedded_data.h"

#include <nlohmann/json.hpp>

namespace velodrae::phonetics {
namespace {

ConsonantOverrideTable parse_consonant_overrides() {
    const auto text = embedded_consonant_targets_json();
    const auto document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!document.is_object()) {
        fail_embedded_table("consonantTargets.generated.json");
    }
    ConsonantOverrideTable table;
    for (const auto& [voice, consonants] : document.items()) {
        if (!consonants.is_object()) {
            fail_embedded_table("consonantTargets.generated.json");
        }
        auto& rows = table[voice];
        for (const auto& [symbol, object] : consonants.items()) {
            ArticulatoryTarget target;
            for (const auto& [name, value] : object.items()) {
                if (auto slot = articulatory_slot_of(name); slot && value.is_number()) {
                    target[*slot] = value.get<double>();
                }
            }
            rows[symbol] = target;
        }
    }
    return table;
}

} // namespace

const ConsonantOverrideTable& consonant_override_table() {
    static const ConsonantOverrideTable table = parse_consonant_overrides();
    return table;
}

ArticulatoryTarget consonant_override(std::string_view symbol, const ArticulatoryTarget& base,
                                      std::string_view voice_type) {
    const auto& table = consonant_override_table();
    const auto voice = table.find(voice_type);
    if (voice == table.end()) {
        return base;
    }
    const auto row = voice->second.find(symbol);
    if (row == voice->second.end()) {
        return base;
    }
    ArticulatoryTarget out = base;
    for (size_t slot = 0; slot < kArticulatorySlotCount; ++slot) {
        if (row->second[slot]) {
            out[slot] = row->second[slot];
        }
    }
    return out;
}

} // namespace velodrae::phonetics
