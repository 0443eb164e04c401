/*
 * Reads the modulation slots of a patch in two forms and converts rates and beat divisions to and
 * from control positions. ModSlots is the editable form and returns to JSON through ModSlotToJson;
 * ModSlotSettings is a flat record with its routes in fixed arrays. Both text readers find the
 * array through SlotArray but treat bad members differently: the editable one gives up the whole
 * slot, the settings one keeps the default of that member. A change to what one form accepts
 * therefore does not carry over to the other.
 */
#include "content/mod_slot.h"

#include "content/json_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

using nlohmann::json;

namespace {

constexpr double kRateSpan = kModMaxRateHz / kModMinRateHz;
// Depth of a stored route that has no depth member, in both readers.
constexpr double kDefaultDepth = 0.5;

// The pointer refers into the object, so it is good only while that object lives and is not
// changed.
const json* Member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The "modSlots" array of a patch text (inside "params" when present), or null.
const json* SlotArray(const json& document) {
    if (!document.is_object()) {
        return nullptr;
    }
    const json* root = &document;
    if (const json* params = Member(document, "params"); params != nullptr && params->is_object()) {
        root = params;
    }
    const json* slots = Member(*root, "modSlots");
    return slots != nullptr && slots->is_array() ? slots : nullptr;
}

std::int32_t TruncatedInt32(double v) {
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    // Clamped before the cast, because converting a double outside int32 is undefined: 1e12
    // becomes 2147483647 and -2.7 becomes -2.
    return std::int32_t(std::clamp(std::trunc(v), lo, hi));
}

// Editable reading: false when a member has a kind its field cannot take; a bool reads as 0 or 1,
// and an integer field takes the number truncated into its range.
template <typename T> bool ReadNumberField(const json& object, const char* key, T& out) {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, std::int32_t>);
    const json* v = Member(object, key);
    // A missing member is no error; the field keeps the default it already has.
    if (v == nullptr) {
        return true;
    }
    if (!v->is_boolean() && !v->is_number()) {
        return false;
    }
    const double value = v->is_boolean() ? (v->get<bool>() ? 1.0 : 0.0) : v->get<double>();
    if constexpr (std::is_same_v<T, double>) {
        out = value;
    } else {
        out = TruncatedInt32(value);
    }
    return true;
}

bool ReadBoolField(const json& object, const char* key, bool& out) {
    const json* v = Member(object, key);
    if (v == nullptr) {
        return true;
    }
    // Stricter than the number fields: 0 and 1 are not taken for a bool.
    if (!v->is_boolean()) {
        return false;
    }
    out = v->get<bool>();
    return true;
}

bool ReadEditableSlot(const json& object, ModSlot& slot) {
    // Stops at the first member of a wrong kind and leaves the slot partly filled, so the caller
    // must drop it on false.
    bool ok =
        ReadNumberField(object, "type", slot.type) && ReadNumberField(object, "shape", slot.shape) &&
        ReadNumberField(object, "euHits", slot.euHits) && ReadNumberField(object, "euSteps", slot.euSteps) &&
        ReadNumberField(object, "euRotation", slot.euRotation) && ReadBoolField(object, "sync", slot.sync) &&
        ReadBoolField(object, "bipolar", slot.bipolar) && ReadNumberField(object, "rateHz", slot.rateHz) &&
        ReadNumberField(object, "divisionBeats", slot.divisionBeats) &&
        ReadNumberField(object, "euMorph", slot.euMorph);
    if (!ok) {
        return false;
    }
    const json* routes = Member(object, "routes");
    // Missing routes, or a member that is not an array, give a slot without routes.
    if (routes == nullptr || !routes->is_array()) {
        return true;
    }
    for (const json& route : *routes) {
        // Counts accepted routes, so skipped entries do not use up the limit.
        if (int(slot.routes.size()) >= kMaxModRoutes) {
            break;
        }
        if (!route.is_object()) {
            continue;
        }
        const json* target = Member(route, "targetRaw");
        // A target written as 5.0 is skipped here, while ReadModSlotSettings accepts it.
        if (target == nullptr || !target->is_number_integer()) {
            continue;
        }
        const json* depth = Member(route, "depth");
        // A depth of the wrong kind fails the whole slot, whereas an unusable target above skips
        // just its route.
        if (depth != nullptr && !depth->is_number()) {
            return false;
        }
        // An unsigned value beyond int64 would turn negative, so it is capped at 2147483648, which
        // lies above the int32 range.
        const std::int64_t id =
            target->is_number_unsigned()
                ? std::int64_t(std::min<std::uint64_t>(target->get<std::uint64_t>(), 1u << 31))
                : target->get<std::int64_t>();
        const double d = depth == nullptr ? kDefaultDepth : depth->get<double>();
        // The depth is checked for being finite but not clamped to 0..1.
        if (id < 0 || id >= kModTargetIdCount || !std::isfinite(d)) {
            continue;
        }
        slot.routes.push_back({std::int32_t(id), d});
    }
    return true;
}

} // namespace

// Lengths in beats, with a quarter note as 1, from longest to shortest. D is one and a half times
// the plain length and T two thirds of it: 1/4D is 1.5 and 1/4T is 2/3. The order matters, since
// ModDivisionFromNormalized picks a row by position.
const ModDivision kModDivisions[kModDivisionCount] = {
    {16.0, "4/1"},       {8.0, "2/1"},        {4.0, "1/1"},         {3.0, "1/2D"},
    {2.0, "1/2"},        {1.5, "1/4D"},       {4.0 / 3.0, "1/2T"},  {1.0, "1/4"},
    {0.75, "1/8D"},      {2.0 / 3.0, "1/4T"}, {0.5, "1/8"},         {0.375, "1/16D"},
    {1.0 / 3.0, "1/8T"}, {0.25, "1/16"},      {1.0 / 6.0, "1/16T"}, {0.125, "1/32"},
};

// Looks at the routes alone; a slot that is off can still have the target.
bool ModSlot::HasRouteTo(int target) const {
    for (const ModRoute& route : routes) {
        if (route.target == target) {
            return true;
        }
    }
    return false;
}

// A slot that is off takes a route only while it is empty, and a slot that is on takes them up to
// the limit.
bool ModSlot::CanTakeNewRoute() const {
    return int(routes.size()) < kMaxModRoutes && !(type == 0 && !routes.empty());
}

ModSlots ParseModSlots(std::string_view patchJsonText) {
    ModSlots slots;
    const json document = ParseJsonOrNull(patchJsonText);
    const json* array = SlotArray(document);
    if (array == nullptr) {
        return slots;
    }
    const std::size_t n = std::min<std::size_t>(array->size(), kModSlotCount);
    for (std::size_t i = 0; i < n; ++i) {
        const json& element = (*array)[i];
        // A skipped element leaves the default slot at its index, so later slots do not move up.
        if (!element.is_object()) {
            continue;
        }
        // Read into a local first, so a failed read cannot leave half a slot in the result.
        ModSlot slot;
        if (ReadEditableSlot(element, slot)) {
            slots[i] = std::move(slot);
        }
    }
    return slots;
}

// The patch's default slot (the engine record's member defaults describe an empty engine slot).
ModSlotSettings DefaultModSlotSettings() {
    ModSlotSettings s;
    s.type = 0;
    s.shape = 0;
    s.sync = true;
    s.rateHz = 1.0f;
    s.divisionBeats = 1.0f;
    s.bipolar = true;
    s.euHits = 4;
    s.euSteps = 8;
    s.euRotation = 0;
    s.euMorph = 0.0f;
    s.routeCount = 0;
    // Entries from routeCount onwards are unused and hold target -1 and depth 0.
    s.routeTarget = {-1, -1, -1, -1};
    s.routeDepth = {0.0f, 0.0f, 0.0f, 0.0f};
    return s;
}

ModSlotSettings ReadModSlotSettings(const json& object) {
    ModSlotSettings s = DefaultModSlotSettings();
    if (!object.is_object()) {
        return s;
    }
    // These three readers leave the default in place when the member is missing or unsuitable.
    // Whole floats count as integers, so 2.0 reads as 2.
    const auto readInt = [&](const char* key, std::int32_t& out) {
        const json* v = Member(object, key);
        if (v != nullptr && IsWholeInt32(*v)) {
            out = std::int32_t(v->get<double>());
        }
    };
    const auto readBool = [&](const char* key, bool& out) {
        const json* v = Member(object, key);
        if (v != nullptr && v->is_boolean()) {
            out = v->get<bool>();
        }
    };
    const auto readFloat = [&](const char* key, float& out) {
        const json* v = Member(object, key);
        // The limit of FLT_MAX keeps the narrowing to float within range.
        if (v != nullptr && IsFloatRangeNumber(*v)) {
            out = float(v->get<double>());
        }
    };
    readInt("type", s.type);
    readInt("shape", s.shape);
    readInt("euHits", s.euHits);
    readInt("euSteps", s.euSteps);
    readInt("euRotation", s.euRotation);
    // An unknown type turns the slot off; the other integers are stored without a range test.
    if (s.type < 0 || s.type > 2) {
        s.type = 0;
    }
    readBool("sync", s.sync);
    readBool("bipolar", s.bipolar);
    readFloat("rateHz", s.rateHz);
    readFloat("divisionBeats", s.divisionBeats);
    readFloat("euMorph", s.euMorph);
    const json* routes = Member(object, "routes");
    if (routes == nullptr || !routes->is_array()) {
        return s;
    }
    for (const json& route : *routes) {
        if (s.routeCount >= kMaxModRoutes) {
            break;
        }
        if (!route.is_object()) {
            continue;
        }
        const json* target = Member(route, "targetRaw");
        if (target == nullptr || !IsWholeInt32(*target)) {
            continue;
        }
        const double id = target->get<double>();
        if (id < 0 || id >= kModTargetIdCount) {
            continue;
        }
        const json* depth = Member(route, "depth");
        // A missing depth means 0.5, but an unusable one skips this route and leaves the rest of
        // the slot intact.
        float d = float(kDefaultDepth);
        if (depth != nullptr) {
            if (!IsFloatRangeNumber(*depth)) {
                continue;
            }
            d = float(depth->get<double>());
        }
        // Accepted routes are packed without gaps; routeCount is both the next free index and the
        // number in use.
        s.routeTarget[s.routeCount] = std::int32_t(id);
        s.routeDepth[s.routeCount] = d;
        ++s.routeCount;
    }
    return s;
}

ModSlotSettingsArray ReadModSlotSettingsArray(const json& slots) {
    ModSlotSettingsArray records;
    records.fill(DefaultModSlotSettings());
    if (!slots.is_array()) {
        return records;
    }
    // One element that is not an object, even past kModSlotCount, gives defaults for the whole
    // array. ParseModSlots would skip that element alone.
    for (const json& element : slots) {
        if (!element.is_object()) {
            return records;
        }
    }
    const std::size_t n = std::min<std::size_t>(slots.size(), kModSlotCount);
    for (std::size_t i = 0; i < n; ++i) {
        records[i] = ReadModSlotSettings(slots[i]);
    }
    return records;
}

// The length is in bytes and the text needs no terminator. Null text, a length of 0 or less, or
// text that does not parse all give default records.
ModSlotSettingsArray ParseModSlotSettings(const char* patchJsonText, int length) {
    if (patchJsonText == nullptr || length <= 0) {
        return ReadModSlotSettingsArray(json());
    }
    const json document = ParseJsonOrNull(std::string_view(patchJsonText, std::size_t(length)));
    const json* array = SlotArray(document);
    return ReadModSlotSettingsArray(array != nullptr ? *array : json());
}

// Writes each member with a fixed key and number type, defaults included. ApplyModCommand relies
// on this when it compares two slots member by member.
json ModSlotToJson(const ModSlot& slot) {
    json routes = json::array();
    for (const ModRoute& route : slot.routes) {
        routes.push_back({{"targetRaw", std::int64_t(route.target)}, {"depth", double(route.depth)}});
    }
    return json{{"type", std::int64_t(slot.type)},
                {"shape", std::int64_t(slot.shape)},
                {"euHits", std::int64_t(slot.euHits)},
                {"euSteps", std::int64_t(slot.euSteps)},
                {"euRotation", std::int64_t(slot.euRotation)},
                {"sync", slot.sync},
                {"bipolar", slot.bipolar},
                {"rateHz", double(slot.rateHz)},
                {"divisionBeats", double(slot.divisionBeats)},
                {"euMorph", double(slot.euMorph)},
                {"routes", std::move(routes)}};
}

// Indices come out in ascending order; slots that are off are left out even when they have the
// route.
std::vector<int> SlotsUsingTarget(const ModSlots& slots, int target) {
    std::vector<int> users;
    for (int i = 0; i < kModSlotCount; ++i) {
        if (slots[std::size_t(i)].type != 0 && slots[std::size_t(i)].HasRouteTo(target)) {
            users.push_back(i);
        }
    }
    return users;
}

// Anything not finite becomes 0, so positive infinity gives 0 and not 1.
double Clamp01(double x) {
    return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0;
}

double ModDivisionFromNormalized(double v) {
    // Rounds to the nearest row, halves upwards: with sixteen rows, 0.5 gives 7.5, then row 8,
    // which is 0.75 beats.
    const int index = int(std::lround(Clamp01(v) * (kModDivisionCount - 1)));
    return kModDivisions[index].beats;
}

int NearestModDivision(double beats) {
    if (std::isnan(beats)) {
        return 0;
    }
    int best = 0;
    double bestDistance = std::fabs(beats - kModDivisions[0].beats);
    for (int i = 1; i < kModDivisionCount; ++i) {
        const double distance = std::fabs(beats - kModDivisions[i].beats);
        // The strict comparison gives a tie to the earlier, longer row: 12 beats lies midway
        // between 16 and 8 and selects 16. Infinities also end at row 0, as no distance is smaller
        // than the first.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Exponential, so equal steps of the control multiply the rate by equal factors: 0 gives the
// minimum, 1 the maximum and 0.5 their geometric mean.
double ModRateFromNormalized(double v) {
    return kModMinRateHz * std::pow(kRateSpan, Clamp01(v));
}

double ModRateToNormalized(double rateHz) {
    // Clamping first keeps the ratio at 1 or more, so the logarithm is defined and the result lies
    // in 0..1. Within the limits this undoes ModRateFromNormalized, up to rounding.
    const double h = std::isfinite(rateHz) ? std::clamp(rateHz, kModMinRateHz, kModMaxRateHz) : kModMinRateHz;
    return std::log(h / kModMinRateHz) / std::log(kRateSpan);
}
