/*
 * Validates the shape of a target document down to its rows, then turns a row's named numbers into
 * articulator slots.
 */
#include "phonetics/target_document.h"

#include "phonetics/embedded_data.h"

namespace velodrae::phonetics {

nlohmann::json parse_target_document(std::string_view text, const char* name) {
    // With exceptions off, a syntax error yields a discarded value, which is not an object and so
    // fails the same test as a wrong top level.
    auto document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!document.is_object()) {
        fail_embedded_table(name);
    }
    for (const auto& [voice, rows] : document.items()) {
        if (!rows.is_object()) {
            fail_embedded_table(name);
        }
        for (const auto& [symbol, row] : rows.items()) {
            if (!row.is_object()) {
                fail_embedded_table(name);
            }
        }
    }
    return document;
}

ArticulatoryTarget read_articulatory_target(const nlohmann::json& object) {
    ArticulatoryTarget target;
    for (const auto& [name, value] : object.items()) {
        // A null or string value leaves its slot empty, whereas 0 sets it.
        if (auto slot = articulatory_slot_of(name); slot && value.is_number()) {
            target[*slot] = value.get<double>();
        }
    }
    return target;
}

} // namespace velodrae::phonetics
