#pragma once

#include <nlohmann/json_fwd.hpp>

// The built-in patch template (97 keys, "modSlots" empty, "presetVersion" 13) and the default
// modulation slot object, each parsed once on first use (thread-safe) and then only read.

extern const char* const DefaultPatchJson;
extern const char* const DefaultModSlotJson;

const nlohmann::json& DefaultPatchDocument();
const nlohmann::json& DefaultModSlotDocument();
