#pragma once

#include "content/mod_slot.h"

#include <cstdint>
#include <string>
#include <vector>

// What the editor shows of the modulation slots: a target's context menu entries, the targets a slot
// may still take, rate and summary texts and the preview curve. They only read slots. UI thread.

enum class ModMenuItemKind : std::int32_t { Slot = 0, RemoveAll = 1, EditSlot = 2 };

struct ModMenuItem {
    ModMenuItemKind kind = ModMenuItemKind::Slot;
    std::string label;
    std::int32_t slot = -1; // -1 for RemoveAll
    bool ticked = false;
    bool enabled = true;
};

std::vector<ModMenuItem> BuildModMenu(const ModSlots& slots, int target, bool withEdit);
std::vector<int> AssignableModTargets(const ModSlots& slots, int slotIndex);
std::string FormatModSlotRate(const ModSlot& slot);
std::string FormatModSlotSummary(const ModSlot& slot);
std::vector<float> RenderModSlotPreview(const ModSlot& slot, int count);
