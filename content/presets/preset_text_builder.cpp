/*
 * Assembles patch objects for built-in presets: DefaultTemplateKeys() copies chosen keys from a
 * default patch, PresetKeys() parses the differences and LayPresetKeys() lays them over the
 * object.
 */
#include "content/presets/preset_text_builder.h"

#include "content/default_patch_json.h"
#include "content/json_text.h"
#include "content/mod_slot.h"
#include "content/patch.h"

using nlohmann::json;

void LayPresetKeys(json& object, const json& keys) {
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (it.key() != "modSlots") {
            object[it.key()] = it.value();
            continue;
        }
        // Starts from off slots, not from the object's present ones, so a slot the list does not
        // mention ends up off. An entry with "slot" 2 changes index 1, one without a number goes
        // to index 0, and numbers outside 1..kModSlotCount are skipped.
        json slots = json::array();
        for (int i = 0; i < kModSlotCount; ++i) {
            slots.push_back(DefaultModSlotDocument()); // type 0, no routes
        }
        for (const json& change : it.value()) {
            const int slot = change.value("slot", 1) - 1;
            if (slot < 0 || slot >= kModSlotCount) {
                continue;
            }
            for (auto member = change.begin(); member != change.end(); ++member) {
                if (member.key() != "slot") {
                    slots[std::size_t(slot)][member.key()] = member.value();
                }
            }
        }
        object["modSlots"] = std::move(slots);
    }
}

json DefaultTemplateKeys(std::initializer_list<const char*> keys) {
    const Patch patch;
    const json& document = patch.Document();
    json object = json::object();
    for (const char* key : keys) {
        const auto it = document.find(key);
        if (it != document.end()) {
            object[key] = *it;
        }
    }
    return object;
}

json PresetKeys(std::string_view jsonText) {
    json keys;
    // A fault yields an empty object, so laying it over a base changes nothing.
    if (!ParseJsonStrict(jsonText, keys) || !keys.is_object()) {
        return json::object();
    }
    return keys;
}
