#pragma once

#include "plugin/protocol/editor_services.h"

#include <string>
#include <vector>

// One browser row per factory preset, in factory order, with "f:" ids the preset messages resolve.
// The effect edition's rows also carry a subtitle (cloud mode and input level) and a heat.
std::vector<PresetRow> BuildFactoryPresetRows(PresetLibraryPort& library, bool effectEdition = false);

// The folder that holds a take, or empty when the path names none.
std::filesystem::path TakeFolderOf(const std::filesystem::path& takePath);

// A user preset name that stays inside the preset folder: not empty, no path separator, no NUL or
// other control character, and neither "." nor "..".
bool IsSafePresetName(std::string_view name);
