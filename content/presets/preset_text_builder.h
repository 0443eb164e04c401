#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

// Builds the complete patch texts of the built-in presets from a base object and a few keys, so each
// preset reads as what makes it different. UI thread or first use of the tables.

// Shallow update: each key replaces the object's value whole. A "modSlots" key instead lists partial
// slot objects, each with its 1-based "slot" number, laid over that slot of eight off slots.
void LayPresetKeys(nlohmann::json& object, const nlohmann::json& keys);
// The keys of the default patch template, normalised, with eight off slots.
nlohmann::json DefaultTemplateKeys(std::initializer_list<const char*> keys);
// Parses a key list written in the source; a fault in it is a programming error caught by the tests.
nlohmann::json PresetKeys(std::string_view jsonText);
