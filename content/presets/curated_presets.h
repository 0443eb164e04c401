#pragma once

#include "content/presets/preset_row.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

// The 55 rows the program builds itself: 6 instrument rows, 4 baselines, 6 "Getting Started" copies
// and 39 curated rows. UI thread; rebuilt on every call (they depend only on constants).

// One row of kCuratedPresets: a complete current-format patch text.
struct CuratedPreset {
    const char* group;
    const char* name;
    const char* description;
    const char* patchJson;
};

inline constexpr int kCuratedPresetCount = 19;
// The table rows, in table order; their texts are built once and live for the process.
const CuratedPreset* CuratedPresets();

std::vector<PresetRow> BuildGeneratedPresetRows();

// Appends a row whose patch is the object completed from the default template and normalised.
void AddPresetRow(std::vector<PresetRow>& rows, const std::string& kind, const std::string& group,
                  const std::string& name, const std::string& subtitle, const nlohmann::json& patch);

// Lays the shared row base and a defaults set under the keys of rows defined in code.
class CuratedRowBuilder {
public:
    explicit CuratedRowBuilder(std::vector<PresetRow>& rows);
    void AddBaselineRow(const std::string& name, const nlohmann::json& keys);
    // defaultsSet: 0 common, 1 string, 2 plain.
    void AddCuratedRow(const std::string& group, const std::string& name, const std::string& description,
                       const nlohmann::json& keys, int scaleID, int rootNote, int defaultsSet);

private:
    std::vector<PresetRow>& rows_;
};
