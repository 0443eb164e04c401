/*
 * Builds the list a preset browser shows: generated rows first, then the caller's factory rows,
 * then a row for each file in the preset folder, with favorites marked from the settings text.
 * Each file is read and normalized once, and that text gives both the row's patch and its
 * subtitle. lastError_ is shared by all the steps, so it is cleared and saved between them to tell
 * whose failure it holds. The settings are read and rewritten under one lock, after the files have
 * been listed.
 */
#include "content/json_text.h"
#include "content/patch.h"
#include "content/presets/curated_presets.h"
#include "content/presets/preset_library.h"
#include "content/presets/preset_settings.h"
#include "content/presets/preset_settings_lock.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The clamp comes before the cast because converting an out-of-range double to int is undefined.
// 1e12 gives 2147483647, -2.9 gives -2, and NaN or infinity gives 0.
int Truncated(double x) {
    if (!std::isfinite(x)) {
        return 0;
    }
    return int(std::clamp(std::trunc(x), -2147483648.0, 2147483647.0));
}

} // namespace

std::string BuildPresetSubtitle(std::string_view patchJson) {
    Patch patch;
    if (!patch.LoadJsonText(patchJson)) {
        return "Unreadable preset";
    }
    // Percentages are cut, not rounded: 0.29 * 100.0 is slightly below 29 in binary, so it shows
    // as 28.
    const int bloom = Truncated(patch.GetNumber("bloom") * 100.0);
    const int texture = Truncated(patch.GetNumber("textureMix") * 100.0);
    const double sync = patch.GetNumber("bufferSync");
    char buffer[48];
    // NaN compares unequal to 0, so without the isnan test it would select the beat text.
    if (!std::isnan(sync) && sync != 0.0) {
        std::snprintf(buffer, sizeof buffer, "sync %d beat", Truncated(patch.GetNumber("bufferSyncBeats")));
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1fs", patch.GetNumber("bufferLengthSeconds"));
    }
    return "Bloom " + std::to_string(bloom) + "% \xC2\xB7 Particles " + std::to_string(texture) +
           "% \xC2\xB7 Buf " + buffer;
}

std::vector<PresetRow> PresetLibrary::BuildPresetRows(const std::vector<PresetRow>& factoryRows,
                                                      bool withoutCuratedRows) {
    lastError_.clear();
    std::vector<PresetRow> rows = BuildGeneratedPresetRows();
    if (withoutCuratedRows) {
        rows.erase(
            std::remove_if(rows.begin(), rows.end(), [](const PresetRow& r) { return r.kind == "curated"; }),
            rows.end());
    }
    rows.insert(rows.end(), factoryRows.begin(), factoryRows.end());

    // One walk serves the names and the reads, so each row reads exactly the file it names.
    const std::vector<fs::path> files = ListPresetFiles();
    // Stop before the favorites step: with an incomplete name list, favorites of existing files
    // would look stale and be removed from the settings.
    if (!lastError_.empty()) {
        return rows;
    }
    std::vector<std::string> names;
    std::string unreadable;
    for (const fs::path& file : files) {
        PresetRow row;
        row.name = file.stem().string();
        row.id = "u:" + row.name;
        row.kind = "user";
        row.group = "YOURS";
        if (ReadPresetFile(file, row.patchJson)) {
            row.subtitle = BuildPresetSubtitle(row.patchJson);
        } else {
            row.subtitle = "Unreadable preset";
            row.patchJson.clear();
            // Later reads can replace lastError_, so the first failure is put aside here and
            // reported once the settings work is done.
            if (unreadable.empty()) {
                unreadable = lastError_;
            }
        }
        // Unreadable files are recorded too, which keeps their favorites from counting as stale.
        names.push_back(row.name);
        rows.push_back(std::move(row));
    }
    // Read failures must not block the settings rewrite below, which needs an empty lastError_.
    lastError_.clear();

    PresetSettingsLock lock(*this, lastError_);
    if (!lock.Owned()) {
        return rows;
    }
    json settings = ParseSettingsJson(ReadSettingsText());
    const auto favorites = settings.find("favorites");
    if (favorites != settings.end() && favorites->is_array()) {
        json kept = json::array();
        bool stale = false;
        for (const json& element : *favorites) {
            if (!element.is_string()) {
                continue; // left out of a rewrite, but causes none by itself
            }
            const std::string& id = element.get_ref<const std::string&>();
            // Only "u:" ids can be stale: "u:Pad" goes when no listed file has the stem "Pad",
            // while ids with another prefix are kept even if no row matches.
            if (id.size() >= 2 && id.compare(0, 2, "u:") == 0 &&
                std::find(names.begin(), names.end(), id.substr(2)) == names.end()) {
                stale = true;
                continue;
            }
            kept.push_back(id);
            for (PresetRow& row : rows) {
                if (row.id == id) {
                    row.favorite = true;
                }
            }
        }
        if (stale && lastError_.empty()) {
            *favorites = std::move(kept);
            WriteSettingsText(DumpJsonCompact(settings));
        }
    }
    if (!unreadable.empty()) {
        lastError_ = unreadable;
    }
    return rows;
}
