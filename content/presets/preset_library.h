#pragma once

#include "content/presets/preset_row.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The user's presets, one normalised patch file per preset, and the preset settings shared by every
// instance of the user ("preset-settings.json" beside the preset folder). Every operation reads the
// folder afresh, returns false or an empty result on failure and leaves a message in LastError(),
// which each public operation empties first. UI thread; one object is not shared between threads.
class PresetLibrary {
public:
    // An empty folder means there is no storage: every operation fails.
    explicit PresetLibrary(std::filesystem::path folder);

    const std::filesystem::path& Folder() const { return folder_; }
    const std::string& LastError() const { return lastError_; }
    std::filesystem::path SettingsPath() const;

    // Names of all user presets (file stems of regular ".json" files, symlinks refused), sorted
    // without regard to ASCII case and then by bytes.
    std::vector<std::string> ListPresetNames();
    // The file of a preset: the file whose stem is exactly the name when there is one, else one whose
    // stem matches without regard to ASCII case. Empty when none.
    std::filesystem::path FindPresetFile(std::string_view name);
    // A whole file of at most 1 MiB.
    bool ReadFileText(const std::filesystem::path& path, std::string& out);
    // Temporary file, fsync and atomic rename: readers see the old or the new file, never a part.
    bool WriteFileAtomic(const std::filesystem::path& target, std::string_view bytes, bool overwrite);

    bool ReadPreset(std::string_view name, std::string& patchJson);
    bool SavePresetAs(std::string_view name, std::string_view patchJson, std::string& savedName,
                      bool overwrite);
    // Writes the normalised patch to a path the user chose ("preset.export"). The path must be
    // absolute and name a file; an existing file is replaced only with overwrite.
    bool OverwritePreset(const std::filesystem::path& path, std::string_view patchJson,
                         bool overwrite = true);
    bool ImportPresetFile(const std::filesystem::path& source, std::string& savedName, bool overwrite);
    // Deletes the preset's file, then drops "u:" + name from the favourites under the settings lock.
    bool DeletePreset(std::string_view name);

    // Preset settings. Getters return their default when the file is missing or unusable; setters
    // read, change and write the file under PresetSettingsLock. A setter that finds the file damaged
    // (not a JSON object) keeps it aside under a dated name, starts from the defaults and leaves a
    // message for the user in TakeNotice(); an unreadable file is never overwritten.
    std::string ReadSettingsText();
    bool WriteSettingsText(std::string_view text); // the caller holds the settings lock
    bool GetHoldKey();
    bool SetHoldKey(bool on);
    bool ToggleFavorite(std::string_view id);
    std::array<std::vector<int>, 4> GetCustomScales();
    bool SetCustomScale(int slot, const std::vector<int>& intervals);
    double GetPreference(std::string_view name, double fallback);
    bool SetPreference(std::string_view name, double value);
    // The message of a damaged settings file set aside since the last call, or empty.
    std::string TakeNotice() { return std::exchange(notice_, std::string()); }

    // The browser's list: generated rows (without curated ones when asked), the factory rows given,
    // the user's presets, with favourites marked and stale user favourites pruned.
    std::vector<PresetRow> BuildPresetRows(const std::vector<PresetRow>& factoryRows,
                                           bool withoutCuratedRows);

private:
    friend class PresetSettingsLock;
    bool ReadFileText(const std::filesystem::path& path, std::string& out, bool followLinks);
    // Regular ".json" files with UTF-8 stems, in list order; the walk's error goes to lastError_.
    std::vector<std::filesystem::path> ListPresetFiles();
    // A listed file read and normalised, with ReadPreset's messages.
    bool ReadPresetFile(const std::filesystem::path& file, std::string& patchJson);
    // The file of a name in sanitised form, with "Invalid preset name" or "Preset was not found".
    std::filesystem::path FindNamedPreset(std::string_view name);
    bool ModifySettings(const std::function<void(nlohmann::json&)>& change);
    // Renames the damaged settings file to "preset-settings.damaged-YYYYMMDD-HHMMSS.json" (a
    // number added when taken); false with lastError_ when it cannot.
    bool SetDamagedSettingsAside();
    std::filesystem::path folder_;
    std::string lastError_;
    std::string notice_;
};

// APPDATA's stand-in: the user's config folder / "Hollowmere/Quorvel/Presets"; empty when unknown.
std::filesystem::path DefaultPresetFolder();
// The safe file-name form of a name (bad characters to "_", no outer spaces or dots, at most 180
// bytes of whole UTF-8 characters, no reserved device names). Text that is not UTF-8 is repaired.
std::string SanitizePresetName(std::string_view name);
// The text loaded into a default patch and written again; false for empty, oversized or bad text.
bool NormalizePatchJsonText(std::string_view text, std::string& out);

inline constexpr std::size_t kMaxPresetFileBytes = 1048576;
