/*
 * Derives what an editor shows from the modulation slots: menu entries, free targets, short texts
 * and a preview curve. Each function builds its result from the slots passed in and keeps nothing,
 * so a result must be built again after the slots change. Slot indices in the results count from
 * 0, while the labels count from 1.
 */
#include "content/mod_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::size_t kRateTextBytes = 48;
constexpr double kDivisionTolerance = 0.0001;
constexpr double kMinHzText = 0.1;
constexpr double kPreviewCycles = 2.0;

bool TargetOnMenu(int target) {
    return target >= 0 && target < kModTargetIdCount && target != kDroneDetuneTarget;
}

template <typename... Args> std::string Format(const char* format, Args... args) {
    // Longer text is cut to fit, with the terminator always inside the buffer.
    char buffer[kRateTextBytes];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

} // namespace

std::vector<ModMenuItem> BuildModMenu(const ModSlots& slots, int target, bool withEdit) {
    std::vector<ModMenuItem> items;
    if (!TargetOnMenu(target)) {
        return items;
    }
    // Lists slots that are on, so a slot that is off but has the route appears without a tick.
    const std::vector<int> users = SlotsUsingTarget(slots, target);
    for (int i = 0; i < kModSlotCount; ++i) {
        const ModSlot& slot = slots[std::size_t(i)];
        ModMenuItem item;
        item.kind = ModMenuItemKind::Slot;
        item.label = "MOD " + std::to_string(i + 1);
        if (slot.type == 0 && !slot.routes.empty()) {
            item.label += " (off)";
        }
        item.slot = i;
        item.ticked = std::find(users.begin(), users.end(), i) != users.end();
        // A full slot stays selectable when it already has this target, since toggling the route
        // there removes it.
        item.enabled = slot.HasRouteTo(target) || slot.CanTakeNewRoute();
        items.push_back(std::move(item));
    }
    if (!users.empty()) {
        items.push_back({ModMenuItemKind::RemoveAll, "Remove Modulation", -1, false, true});
        if (withEdit) {
            for (const int u : users) {
                const std::string label =
                    users.size() == 1 ? std::string("Edit Modulation") : "Edit MOD " + std::to_string(u + 1);
                items.push_back({ModMenuItemKind::EditSlot, label, u, false, true});
            }
        }
    }
    return items;
}

std::vector<int> AssignableModTargets(const ModSlots& slots, int slotIndex) {
    std::vector<int> targets;
    // An index out of range means no particular slot, and then no target is left out for being in
    // use.
    const ModSlot* slot =
        slotIndex >= 0 && slotIndex < kModSlotCount ? &slots[std::size_t(slotIndex)] : nullptr;
    for (int id = 0; id < kModTargetIdCount; ++id) {
        if (id != kDroneDetuneTarget && (slot == nullptr || !slot->HasRouteTo(id))) {
            targets.push_back(id);
        }
    }
    return targets;
}

std::string FormatModSlotRate(const ModSlot& slot) {
    if (slot.sync) {
        const ModDivision& row = kModDivisions[NearestModDivision(slot.divisionBeats)];
        // The tolerance is relative: 1.3333 is within 0.00013 of 4/3 and shows as "1/2T", while
        // 0.9 matches no row and shows as "0.9 beats".
        if (std::fabs(row.beats - slot.divisionBeats) <= kDivisionTolerance * row.beats) {
            return row.name;
        }
        return Format("%.3g beats", slot.divisionBeats);
    }
    if (slot.rateHz >= kMinHzText) {
        return Format("%.2f Hz", slot.rateHz);
    }
    // Slow rates read better as a period: 0.05 Hz shows as "20.0 s". This test also keeps zero out
    // of the division.
    if (slot.rateHz > 0.0) {
        return Format("%.1f s", 1.0 / slot.rateHz);
    }
    return "held";
}

std::string FormatModSlotSummary(const ModSlot& slot) {
    if (slot.type == 0) {
        return "OFF";
    }
    std::string text = slot.type == 1 ? "LFO  " : "EUCLID ";
    if (slot.type == 2) {
        text += std::to_string(slot.euHits) + "/" + std::to_string(slot.euSteps) + "  ";
    }
    text += FormatModSlotRate(slot);
    text += "  " + std::to_string(slot.routes.size()) + " targets";
    return text;
}

std::vector<float> RenderModSlotPreview(const ModSlot& slot, int count) {
    if (count < 1) {
        return {};
    }
    // Gives one point per step and ignores count beyond the test above, so callers must go by the
    // size of the result.
    if (slot.type == 2) {
        const int steps = std::clamp(slot.euSteps, 1, kModMaxEuSteps);
        const int hits = std::clamp(slot.euHits, 0, steps);
        std::vector<float> points(static_cast<std::size_t>(steps));
        for (int i = 0; i < steps; ++i) {
            const float v = euclid_step_on(hits, steps, slot.euRotation, i) ? 1.0f : 0.0f;
            // Bipolar turns 0 and 1 into -1 and 1.
            points[std::size_t(i)] = slot.bipolar ? 2.0f * v - 1.0f : v;
        }
        return points;
    }
    std::vector<float> points(static_cast<std::size_t>(count));
    // The shape is clamped here because the slot reader accepts any int32.
    mod_shape_render(std::clamp(slot.shape, 0, kModMaxShape), 1.0f, 0.0, kPreviewCycles, points.data(),
                     count);
    if (!slot.bipolar) {
        for (float& v : points) {
            // Shifts -1..1 to 0..1, so -1 becomes 0 and 0 becomes 0.5.
            v = (v + 1.0f) * 0.5f;
        }
    }
    return points;
}
