#pragma once

#include "content/presets/edition_flag.h"

#include <cstdint>
#include <string>
#include <vector>

class Patch;

// What only the effect edition adds to the shared plug-in.

// "holdKey" of the preset settings in the default preset folder; false when absent. Read each call.
bool ReadPresetHoldKey();

// A factory preset's patch over the default patch; with the hold key the current root note and
// scale stay. Empty when the preset text does not load.
std::string MergePresetJsonKeepTuning(const char* presetJson, const Patch& current, bool holdKey, double tempo);

// The merged state text of a factory preset written into out; its length, or -1.
int BuildFactoryPresetState(const char* presetJson, const std::vector<std::uint8_t>* savedState, bool holdKey,
                            double tempo, char* out, int capacity);

// The effect trailer: eight bytes after the state blocks naming an effect factory preset.
inline constexpr std::int32_t kEffectTrailerMagic =
    std::int32_t(std::uint32_t('H') << 24 | std::uint32_t('M') << 16 | std::uint32_t('X') << 8 | std::uint32_t('R'));
inline constexpr int kEffectTrailerBytes = 8;
