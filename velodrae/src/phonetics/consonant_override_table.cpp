/*
 * Parses the embedded per-voice consonant targets into nested maps and lays a voice's row over a
 * caller's base targets. The parse runs on the first call for the table; later calls, including
 * those from consonant_override, share the same const result.
 */
#include "phonetics/consonant_override_table.h"

#include "phonetics/embedded_data.h"
#include "phonetics/target_document.h"

namespace velodrae::phonetics {
namespace {

ConsonantOverrideTable parse_consonant_overrides() {
    const auto document =
        parse_target_document(embedded_consonant_targets_json(), "consonantTargets.generated.json");
    ConsonantOverrideTable table;
    for (const auto& [voice, consonants] : document.items()) {
        auto& rows = table[voice];
        for (const auto& [symbol, object] : consonants.items()) {
            rows[symbol] = read_articulatory_target(object);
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
    const ArticulatoryTarget* row = find_voice_row(consonant_override_table(), voice_type, symbol);
    if (row == nullptr) {
        return base;
    }
    ArticulatoryTarget out = base;
    // Merges slot by slot because a row holds just the slots that differ. Copying the row whole
    // would wipe the base value of each slot it leaves empty.
    for (size_t slot = 0; slot < kArticulatorySlotCount; ++slot) {
        if ((*row)[slot]) {
            out[slot] = (*row)[slot];
        }
    }
    return out;
}

} // namespace velodrae::phonetics
