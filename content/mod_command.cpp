/*
 * Applies one named modulation command to a patch: the slots are read into an editable copy, a
 * handler changes the copy, and the differences are merged into the stored JSON. ApplyModCommand
 * picks the handler by name and hands it a Command that refers to the payload, the copy and the
 * caller's remembered kinds. A handler that returns false ends the call before the patch is
 * written. Otherwise the copy is compared with the starting slots, so a command that lands on the
 * same values also reports no change.
 */
#include "content/mod_command.h"

#include "content/json_text.h"
#include "content/patch.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

using nlohmann::json;

namespace {

constexpr double kNewRouteDepth = 0.25;
constexpr int kKindLfo = 1;

// Tests the range only. Code that creates or moves routes refuses kDroneDetuneTarget by itself, so
// a route that already has that target can still be removed.
bool ValidTarget(int target) {
    return target >= 0 && target < kModTargetIdCount;
}

// Holds references to locals of ApplyModCommand and must not outlive that call. The slot stays -1
// for "mod.removeTarget", which works on the whole set.
struct Command {
    ModRememberedKinds& kinds;
    const json& payload;
    ModSlots& slots;
    int slot = -1;
    int routeIndex = -1; // the retargeted route, for the write-back
};

bool RemoveTarget(Command& c) {
    int target = 0;
    if (!TryGetIntArg(c.payload, "target", target) || !ValidTarget(target)) {
        return false;
    }
    for (ModSlot& slot : c.slots) {
        std::erase_if(slot.routes, [&](const ModRoute& r) { return r.target == target; });
    }
    // Succeeds even when no slot had the route; the comparison in ApplyModCommand then reports
    // that nothing changed.
    return true;
}

bool SetKind(Command& c) {
    int kind = 0;
    if (!TryGetIntArg(c.payload, "kind", kind) || kind < 0 || kind > 2) {
        return false;
    }
    ModSlot& slot = c.slots[std::size_t(c.slot)];
    // Remembers the kind being left. Setting kind 0 on a slot that is already off must not
    // overwrite the remembered kind with 0.
    if (kind == 0 && slot.type != 0) {
        c.kinds[std::size_t(c.slot)] = slot.type;
    }
    slot.type = kind;
    return true;
}

// Needs a slot that is off. With nothing remembered yet, the slot comes on as kind 1.
void SwitchOn(Command& c, ModSlot& slot) {
    const int remembered = c.kinds[std::size_t(c.slot)];
    slot.type = remembered != 0 ? remembered : kKindLfo;
}

bool Toggle(Command& c) {
    ModSlot& slot = c.slots[std::size_t(c.slot)];
    if (slot.type == 0) {
        SwitchOn(c, slot);
    } else {
        // A slot of type 2 goes to 0 here with 2 remembered, and the next toggle brings it back as
        // 2.
        c.kinds[std::size_t(c.slot)] = slot.type;
        slot.type = 0;
    }
    return true;
}

// "mod.route.toggle" and "mod.assign".
bool ToggleRoute(Command& c, bool assign) {
    int target = 0;
    if (!TryGetIntArg(c.payload, "target", target) || !ValidTarget(target)) {
        return false;
    }
    ModSlot& slot = c.slots[std::size_t(c.slot)];
    // Removal comes before the limit tests, so a full slot can still drop a route. Duplicates with
    // the same target go too.
    if (slot.HasRouteTo(target)) {
        std::erase_if(slot.routes, [&](const ModRoute& r) { return r.target == target; });
        return true;
    }
    if (target == kDroneDetuneTarget || int(slot.routes.size()) >= kMaxModRoutes) {
        return false;
    }
    if (assign) {
        // Refuses a slot that is off but still has routes, since switching it on would also bring
        // those routes back.
        if (!slot.CanTakeNewRoute()) {
            return false;
        }
        // Assigning to an empty slot that is off turns it on as well; "mod.route.toggle" adds the
        // route and leaves the type alone.
        if (slot.type == 0 && slot.routes.empty()) {
            SwitchOn(c, slot);
        }
    }
    slot.routes.push_back({target, kNewRouteDepth});
    return true;
}

// Indexes the slots directly, so c.slot must have been range-checked before the call.
bool RouteIndexArg(Command& c, int& route) {
    const ModSlot& slot = c.slots[std::size_t(c.slot)];
    return TryGetIntArg(c.payload, "route", route) && route >= 0 && route < int(slot.routes.size());
}

bool Retarget(Command& c) {
    int route = 0;
    int target = 0;
    if (!RouteIndexArg(c, route) || !TryGetIntArg(c.payload, "target", target)) {
        return false;
    }
    ModSlot& slot = c.slots[std::size_t(c.slot)];
    const int current = slot.routes[std::size_t(route)].target;
    // The route's current target is accepted as it stands, even when it could not be chosen anew;
    // the command then ends as no change.
    if (target != current && (!ValidTarget(target) || target == kDroneDetuneTarget)) {
        return false;
    }
    // Keeps a slot from getting two routes with the same target through a retarget.
    for (std::size_t k = 0; k < slot.routes.size(); ++k) {
        if (int(k) != route && slot.routes[k].target == target) {
            return false;
        }
    }
    slot.routes[std::size_t(route)].target = target;
    // Needed by RebuildRoutes, because the stored object still carries the former target and a
    // search for the new one would miss it.
    c.routeIndex = route;
    return true;
}

bool SetDepth(Command& c) {
    int route = 0;
    if (!RouteIndexArg(c, route)) {
        return false;
    }
    const auto depth = c.payload.find("depth");
    if (depth == c.payload.end() || !IsFiniteNumber(*depth)) {
        return false;
    }
    // Out-of-range depths are clamped, not refused: 1.7 becomes 1 and -0.5 becomes 0.
    c.slots[std::size_t(c.slot)].routes[std::size_t(route)].depth = Clamp01(depth->get<double>());
    return true;
}

// Takes 3.0 as 3, unlike TryGetIntArg, which insists on a JSON integer.
bool WholeInt32Value(const json& value, int& out) {
    if (!IsWholeInt32(value)) {
        return false;
    }
    out = int(value.get<double>());
    return true;
}

// Changes one member of the slot. A value of the wrong kind or an unknown field name is refused,
// while a number outside the range of its field is clamped or snapped.
bool Edit(Command& c) {
    const auto field = c.payload.find("field");
    const auto value = c.payload.find("value");
    if (field == c.payload.end() || !field->is_string() || value == c.payload.end()) {
        return false;
    }
    const std::string name = field->get<std::string>();
    ModSlot& slot = c.slots[std::size_t(c.slot)];
    if (name == "sync" || name == "bipolar") {
        if (!value->is_boolean()) {
            return false;
        }
        (name == "sync" ? slot.sync : slot.bipolar) = value->get<bool>();
        return true;
    }
    if (name == "rateHz" || name == "divisionBeats" || name == "euMorph") {
        if (!IsFiniteNumber(*value)) {
            return false;
        }
        const double v = value->get<double>();
        if (name == "rateHz") {
            slot.rateHz = std::clamp(v, kModMinRateHz, kModMaxRateHz);
        } else if (name == "divisionBeats") {
            // Snaps to the closest table row: 0.9 lies 0.1 from 1.0 and 0.15 from 0.75, so it
            // becomes 1.0.
            slot.divisionBeats = kModDivisions[NearestModDivision(v)].beats;
        } else {
            slot.euMorph = Clamp01(v);
        }
        return true;
    }
    int v = 0;
    if (name == "shape" || name == "euSteps" || name == "euHits" || name == "euRotation") {
        if (!WholeInt32Value(*value, v)) {
            return false;
        }
        if (name == "shape") {
            slot.shape = std::clamp(v, 0, kModMaxShape);
        } else if (name == "euSteps") {
            slot.euSteps = std::clamp(v, 1, kModMaxEuSteps);
            // Fewer steps pull the hits down with them: 5 hits in 8 steps become 4 hits when the
            // steps are set to 4.
            slot.euHits = std::clamp(slot.euHits, 0, slot.euSteps);
        } else if (name == "euHits") {
            // The slot reader does not limit euSteps, so the upper bound is clamped first;
            // std::clamp needs a bound that is not below 0.
            slot.euHits = std::clamp(v, 0, std::clamp(slot.euSteps, 0, kModMaxEuSteps));
        } else {
            slot.euRotation = v;
        }
        return true;
    }
    return false;
}

// New routes of a slot, keeping the members of the stored route objects they came from.
json RebuildRoutes(const ModSlot& edited, const json& storedElement, bool retargeted, int retargetIndex) {
    json stored = json::array();
    if (storedElement.is_object()) {
        const auto it = storedElement.find("routes");
        if (it != storedElement.end() && it->is_array()) {
            stored = *it;
        }
    }
    json routes = json::array();
    for (std::size_t k = 0; k < edited.routes.size(); ++k) {
        const ModRoute& route = edited.routes[k];
        // A route without a stored counterpart gets just these two members.
        json result = {{"targetRaw", std::int64_t(route.target)}, {"depth", route.depth}};
        for (const json& old : stored) {
            if (old.is_object()) {
                const auto target = old.find("targetRaw");
                // Compared as doubles, so a stored 5.0 matches target 5.
                if (target != old.end() && target->is_number() &&
                    target->get<double>() == double(route.target)) {
                    result = old;
                    result["depth"] = route.depth;
                    break;
                }
            }
        }
        if (retargeted && int(k) == retargetIndex && stored.size() > k && stored[k].is_object()) {
            result = stored[k];
            result["targetRaw"] = std::int64_t(route.target);
            result["depth"] = route.depth;
        }
        routes.push_back(std::move(result));
    }
    return routes;
}

} // namespace

bool TryGetIntArg(const json& payload, const char* key, int& out) {
    if (!payload.is_object()) {
        return false;
    }
    const auto it = payload.find(key);
    if (it == payload.end() || !it->is_number_integer() || !IsWholeInt32(*it)) {
        return false;
    }
    out = int(it->get<std::int64_t>());
    return true;
}

bool ApplyModCommand(ModRememberedKinds& rememberedKinds, Patch& patch, const char* name,
                     std::string_view payloadText) {
    if (name == nullptr) {
        return false;
    }
    // Text that is not valid JSON comes back as null and fails the object test below.
    const json payload = ParseJsonOrNull(payloadText);
    if (!payload.is_object()) {
        return false;
    }
    // The starting slots stay untouched as the reference for the comparison at the end.
    const ModSlots starting = ParseModSlots(patch.ToJsonText());
    ModSlots edited = starting;
    Command c{rememberedKinds, payload, edited};
    const std::string_view command = name;
    const bool removeTarget = command == "mod.removeTarget";

    bool ok = false;
    if (removeTarget) {
        ok = RemoveTarget(c);
    } else {
        if (!TryGetIntArg(payload, "slot", c.slot) || c.slot < 0 || c.slot >= kModSlotCount) {
            return false;
        }
        if (command == "mod.kind") {
            ok = SetKind(c);
        } else if (command == "mod.toggle") {
            ok = Toggle(c);
        } else if (command == "mod.route.toggle") {
            ok = ToggleRoute(c, false);
        } else if (command == "mod.assign") {
            ok = ToggleRoute(c, true);
        } else if (command == "mod.route.retarget") {
            ok = Retarget(c);
        } else if (command == "mod.route.depth") {
            ok = SetDepth(c);
        } else if (command == "mod.edit") {
            ok = Edit(c);
        }
    }
    if (!ok) {
        return false;
    }
    // Notes the kind after any successful slot command, even one that changes nothing in the
    // patch, so a kind that came with a loaded patch is known too.
    if (!removeTarget && edited[std::size_t(c.slot)].type != 0) {
        rememberedKinds[std::size_t(c.slot)] = edited[std::size_t(c.slot)].type;
    }

    // Write back only what changed.
    json stored = json::array();
    if (const json* slots = patch.FindValue("modSlots"); slots != nullptr && slots->is_array()) {
        stored = *slots;
    }
    // Makes each slot index valid below; elements past kModSlotCount are kept as they are.
    while (stored.size() < std::size_t(kModSlotCount)) {
        stored.push_back(json::object());
    }
    bool changed = false;
    for (std::size_t i = 0; i < std::size_t(kModSlotCount); ++i) {
        const json before = ModSlotToJson(starting[i]);
        const json after = ModSlotToJson(edited[i]);
        // Both sides went through the same reader and writer, so a default for a member absent
        // from the patch compares equal and is not written.
        if (before == after) {
            continue;
        }
        changed = true;
        // An element that is not an object was read as a default slot and must become an object
        // before it can take members.
        if (!stored[i].is_object()) {
            stored[i] = json::object();
        }
        for (const auto& [key, value] : after.items()) {
            // The lookup on a const value requires the key to exist; it does, because
            // ModSlotToJson writes the same keys for each slot.
            if (before[key] == value) {
                continue;
            }
            if (key == "routes") {
                const bool retargeted = command == "mod.route.retarget" && int(i) == c.slot;
                stored[i]["routes"] = RebuildRoutes(edited[i], stored[i], retargeted, c.routeIndex);
            } else {
                stored[i][key] = value;
            }
        }
    }
    if (!changed) {
        return false;
    }
    return patch.SetJson("modSlots", DumpJsonCompact(stored));
}
