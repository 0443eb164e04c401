#pragma once

#include "content/mod_slot.h"

#include <array>
#include <cstdint>
#include <string_view>

class Patch;

// The last non-zero type of each slot, kept by the caller for the life of a plug-in instance
// (32 bytes, all 0 at the start), so that a slot switched off comes back as the kind it had.
using ModRememberedKinds = std::array<std::int32_t, kModSlotCount>;
static_assert(sizeof(ModRememberedKinds) == 32, "the plug-in keeps a 32-byte modulation context");

// Carries out one "mod." command on the patch's "modSlots" and writes back only the members that
// changed, so members the command does not touch (also unknown ones) survive. True when the patch
// changed; on false the patch is unchanged. UI thread.
bool ApplyModCommand(ModRememberedKinds& rememberedKinds, Patch& patch, const char* name,
                     std::string_view payload);

// An integer argument: the member must be a JSON integer (2.0 is refused) within int32.
bool TryGetIntArg(const nlohmann::json& payload, const char* key, int& out);
