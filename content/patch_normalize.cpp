// Normalising of loaded patch documents: template merge, repairs and version migration.

#include "content/default_patch_json.h"
#include "content/json_text.h"
#include "content/mod_slot.h"
#include "content/patch.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

using nlohmann::json;

namespace {

// NormalizePatchJson writes this into each object it handles, so a second pass reads 13 and does
// not mirror the positions again.
constexpr int kPatchVersion = 13;
constexpr int kMirroredPositionsBefore = 11; // versions below this stored positions mirrored

// "tuningRefA4" only has to be finite at this stage; BuildPitchContext later replaces a value
// outside 415..466 with 440.
bool IsNumberRangeFor(const json& value, const std::string& key) {
    return key == "tuningRefA4" ? IsFiniteNumber(value) : IsFloatRangeNumber(value);
}

bool ElementSuits(const json& element, const json& templateElement) {
    if (templateElement.is_boolean()) {
        return element.is_boolean();
    }
    return IsFloatRangeNumber(element);
}

// The template fixes the length and the loaded array supplies values, but only if its elements all
// suit the kind of the template's first element. One bad element discards the whole loaded array.
// With a three-element template, [5, 7] gives 5, 7 and the template's third value, while a fourth
// loaded element is cut. The template array must not be empty, because front() is read from it.
void MergeArray(json& slot, const json& templateValue) {
    bool keep = slot.is_array() && !slot.empty();
    if (keep) {
        for (const json& element : slot) {
            if (!ElementSuits(element, templateValue.front())) {
                keep = false;
                break;
            }
        }
    }
    json rebuilt = templateValue;
    if (keep) {
        const std::size_t n = std::min(slot.size(), rebuilt.size());
        for (std::size_t i = 0; i < n; ++i) {
            rebuilt[i] = slot[i].is_boolean() ? json(slot[i].get<bool>()) : json(slot[i].get<double>());
        }
    }
    slot = std::move(rebuilt);
}

// Brings one member in line with the template value's kind.
void MergeScalar(json& slot, const json& templateValue, const std::string& key) {
    // The integer test has to come before is_number(), which is true for integers as well. A
    // template value of another kind, such as null, leaves the slot as loaded.
    if (templateValue.is_boolean() || templateValue.is_string()) {
        if (slot.type() != templateValue.type()) {
            slot = templateValue;
        }
    } else if (templateValue.is_number_integer()) {
        // Going through double stores an accepted 3.0 as the integer 3.
        slot = IsWholeInt32(slot) ? json(std::int64_t(slot.get<double>())) : templateValue;
    } else if (templateValue.is_number()) {
        slot = IsNumberRangeFor(slot, key) ? json(slot.get<double>()) : templateValue;
    }
}

// These keys have steps of their own in NormalizePatchJson: two of them may be null, and the slots
// are objects rather than plain elements.
bool IsSkippedTemplateKey(const std::string& key) {
    return key == "modSlots" || key == "customScaleIntervals" || key == "motorRateHz";
}

// One route, repaired in place; false when it must be dropped. Unknown members stay.
bool NormalizeRoute(json& route) {
    if (!route.is_object()) {
        return false;
    }
    const auto target = route.find("targetRaw");
    if (target == route.end() || !IsWholeInt32(*target)) {
        return false;
    }
    // The id is range-checked as a 64-bit integer; the valid ids are 0 to kModTargetIdCount - 1.
    const std::int64_t id = std::int64_t(target->get<double>());
    if (id < 0 || id >= kModTargetIdCount) {
        return false;
    }
    // A missing depth becomes 0.5, but a depth that is present and unusable drops the route.
    if (!route.contains("depth")) {
        route["depth"] = 0.5;
    }
    if (!IsFloatRangeNumber(route["depth"])) {
        return false;
    }
    route["targetRaw"] = id;
    route["depth"] = route["depth"].get<double>();
    return true;
}

} // namespace

void NormalizeModSlotJson(json& slot) {
    const json& defaults = DefaultModSlotDocument();
    if (!slot.is_object()) {
        slot = defaults;
        return;
    }
    // The defaults drive the loop, so members they do not name stay in the slot untouched.
    for (const auto& [key, defaultValue] : defaults.items()) {
        if (key == "routes") {
            continue;
        }
        const auto it = slot.find(key);
        if (it == slot.end()) {
            slot[key] = defaultValue;
        } else {
            MergeScalar(*it, defaultValue, key);
        }
    }
    // Read only after the merge, which has filled in a missing type or replaced one of the wrong
    // kind.
    const std::int64_t type = slot["type"].get<std::int64_t>();
    if (type < 0 || type > 2) {
        slot["type"] = 0;
    }
    json routes = json::array();
    const auto loaded = slot.find("routes");
    if (loaded != slot.end() && loaded->is_array()) {
        for (json& route : *loaded) {
            // The count is tested first, so dropped routes use up no place and routes after the
            // last free place are ignored.
            if (routes.size() < std::size_t(kMaxModRoutes) && NormalizeRoute(route)) {
                routes.push_back(std::move(route));
            }
        }
    }
    slot["routes"] = std::move(routes);
}

void NormalizePatchJson(json& document) {
    if (!document.is_object()) {
        return;
    }
    // 1. Version and presence of the mirrored keys, before anything is filled in.
    int loadedVersion = 0;
    // Read before the merge, which would otherwise fill in absent keys and make them look loaded.
    // A missing or unusable version counts as 0 and so as an old document.
    const auto version = document.find("presetVersion");
    if (version != document.end() && IsWholeInt32(*version)) {
        loadedVersion = int(version->get<double>());
    }
    const bool hadCloudPosition = document.contains("cloudPosition");
    const bool hadHeadPosition = document.contains("headPosition");

    // 2. Template merge.
    const json& patchTemplate = DefaultPatchDocument();
    for (const auto& [key, templateValue] : patchTemplate.items()) {
        if (IsSkippedTemplateKey(key)) {
            continue;
        }
        const auto it = document.find(key);
        if (it == document.end()) {
            document[key] = templateValue;
        } else if (templateValue.is_array()) {
            MergeArray(*it, templateValue);
        } else {
            MergeScalar(*it, templateValue, key);
        }
    }

    // 3. "motorRateHz": a number or null.
    json& motorRate = document["motorRateHz"];
    // The operator[] lookup created a null if the key was missing, so absent and unusable values
    // end alike.
    motorRate = IsFloatRangeNumber(motorRate) ? json(motorRate.get<double>()) : json(nullptr);

    // 4. "customScaleIntervals": an array of whole int32 values, or null.
    json& intervals = document["customScaleIntervals"];
    // An empty array passes and is kept.
    bool intervalsValid = intervals.is_array();
    if (intervalsValid) {
        for (const json& element : intervals) {
            intervalsValid = intervalsValid && IsWholeInt32(element);
        }
    }
    if (!intervalsValid) {
        intervals = nullptr;
    }

    // 5. Exactly eight normalised slots.
    const auto loadedSlots = document.find("modSlots");
    // A single element that is not an object discards the loaded list, and all slots then come
    // from the defaults.
    bool useLoaded = loadedSlots != document.end() && loadedSlots->is_array();
    if (useLoaded) {
        for (const json& element : *loadedSlots) {
            useLoaded = useLoaded && element.is_object();
        }
    }
    json slots = json::array();
    for (std::size_t i = 0; i < std::size_t(kModSlotCount); ++i) {
        // A list of three gives three loaded slots and defaults for the rest; loaded elements
        // beyond kModSlotCount are dropped.
        json slot =
            useLoaded && i < loadedSlots->size() ? std::move((*loadedSlots)[i]) : DefaultModSlotDocument();
        NormalizeModSlotJson(slot);
        slots.push_back(std::move(slot));
    }
    document["modSlots"] = std::move(slots);

    // 6. Older documents stored the cloud and head positions mirrored.
    if (loadedVersion < kMirroredPositionsBefore) {
        // Computed in float and then widened: 0.25 becomes 0.75.
        const auto mirror = [](const json& v) { return double(1.0f - float(v.get<double>())); };
        // Positions filled in from the template are already in the current direction, so only keys
        // the document brought are mirrored.
        if (hadCloudPosition) {
            document["cloudPosition"] = mirror(document["cloudPosition"]);
        }
        if (hadHeadPosition) {
            for (json& element : document["headPosition"]) {
                element = mirror(element);
            }
        }
    }

    // 7. The document is now current.
    document["presetVersion"] = kPatchVersion;
}
