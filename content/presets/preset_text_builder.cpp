#include "content/presets/preset_text_builder.h"

#include "content/json_text.h"
#include "content/patch.h"

using nlohmann::json;

namespace {
constexpr int kModSlotCount = 8;
}

json OffModSlot() {
    return json{{"bipolar", true}, {"divisionBeats", 1.0}, {"euHits", 4},   {"euMorph", 0.0},
                {"euRotation", 0}, {"euSteps", 8},         {"rateHz", 1.0}, {"routes", json::array()},
                {"shape", 0},      {"sync", true},         {"type", 0}};
}

void LayPresetKeys(json& object, const json& keys) {
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (it.key() != "modSlots") {
            object[it.key()] = it.value();
            continue;
        }
        json slots = json::array();
        for (int i = 0; i < kModSlotCount; ++i) {
            slots.push_back(OffModSlot());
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
    if (!ParseJsonStrict(jsonText, keys) || !keys.is_object()) {
        return json::object();
    }
    return keys;
}
