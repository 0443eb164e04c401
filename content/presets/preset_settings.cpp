/*
 * Reads and changes the shared settings file of the presets: hold key, favourites, custom scales
 * and preferences. Getters parse the text from ReadSettingsText() and fall back to a default for
 * whatever is missing or mistyped. Setters check their arguments, then hand ModifySettings() a
 * small change, which it applies to the parsed file between taking the lock and writing the
 * result. lastError_ carries the outcome between these steps, so the getters and setters empty it
 * first.
 */
#include "content/presets/preset_settings.h"

#include "content/json_text.h"
#include "content/pitch_context.h"
#include "content/presets/preset_library.h"
#include "content/presets/preset_settings_lock.h"
#include "content/utf8_text.h"
#include "platform/files/file_ops.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <set>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {
// Doubles as a signal: ReadSettingsText() stores this text and ModifySettings() compares against
// it to tell a damaged file, which may be replaced, from an unreadable one, which may not.
constexpr const char* kInvalidSettings = "Preset preferences contain invalid JSON";
// Set-aside names tried within one second before giving up.
constexpr int kMaxAsideNames = 100;
} // namespace

nlohmann::json ParseSettingsJson(std::string_view text) {
    json parsed;
    if (ParseJsonStrict(text, parsed) && parsed.is_object()) {
        return parsed;
    }
    return json::object();
}

// The 0 is added after the filtering but before the size check, so one non-zero pitch class is
// enough: {5} gives {0, 5} and {7, 3, 12, 7} gives {0, 3, 7}, but {0, 12} shrinks to {0} and comes
// back empty.
std::vector<int> NormalizeScaleIntervals(const std::vector<int>& intervals) {
    std::vector<int> out;
    for (const int v : intervals) {
        if (v >= 0 && v <= 11) {
            out.push_back(v);
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (!out.empty() && out.front() != 0) {
        out.insert(out.begin(), 0);
    }
    if (out.size() < 2) {
        out.clear();
    }
    return out;
}

const std::array<std::vector<int>, 4>& DefaultCustomScales() {
    static const std::array<std::vector<int>, 4> scales = [] {
        std::array<std::vector<int>, 4> defaults;
        for (std::size_t i = 0; i < defaults.size(); ++i) {
            defaults[i] = CustomScaleDefaultIntervals(kFirstCustomScaleId + int(i));
        }
        return defaults;
    }();
    return scales;
}

std::array<std::vector<int>, 4> ParseCustomScales(const json& settings) {
    std::array<std::vector<int>, 4> scales = DefaultCustomScales();
    const auto it = settings.is_object() ? settings.find("customScales") : settings.end();
    if (!settings.is_object() || it == settings.end() || !it->is_array()) {
        return scales;
    }
    for (std::size_t i = 0; i < scales.size() && i < it->size(); ++i) {
        const json& slot = (*it)[i];
        if (!slot.is_array()) {
            continue;
        }
        std::vector<int> values;
        bool valid = true;
        // One element of the wrong type, or too large for an int, rejects the whole slot, while an
        // integer outside 0..11 is merely dropped later: [0, 4, "x"] keeps the default, [0, 4, 14]
        // becomes {0, 4}.
        for (const json& v : slot) {
            valid = v.is_number_integer() && IsWholeInt32(v); // 3.0 is not a pitch class here
            if (!valid) {
                break;
            }
            values.push_back(int(v.get<std::int64_t>()));
        }
        if (!valid) {
            continue;
        }
        std::vector<int> normalized = NormalizeScaleIntervals(values);
        if (!normalized.empty()) {
            scales[i] = std::move(normalized);
        }
    }
    return scales;
}

std::string PresetLibrary::ReadSettingsText() {
    if (folder_.empty()) {
        lastError_ = "Preset storage location is unavailable";
        return "{}";
    }
    const std::filesystem::path path = SettingsPath();
    std::uint64_t size = 0;
    const int statusError = qvfs::FileSize(path, true, size);
    // A file that does not exist yet is no error: lastError_ stays as it was, so the first setter
    // can go on and create the file.
    if (statusError == ENOENT || statusError == ENOTDIR) {
        return "{}";
    }
    std::string text;
    if (!ReadFileText(path, text)) {
        return "{}";
    }
    json parsed;
    if (!ParseJsonStrict(text, parsed) || !parsed.is_object()) {
        lastError_ = kInvalidSettings;
        return "{}";
    }
    return text;
}

bool PresetLibrary::SetDamagedSettingsAside() {
    const fs::path path = SettingsPath();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    // The rename is asked not to replace, so EEXIST means the name is taken and the next one is
    // tried: no number first, then "-1" up to "-99". Any other error ends the loop at once.
    for (int attempt = 0; attempt < kMaxAsideNames; ++attempt) {
        std::string name = std::string("preset-settings.damaged-") + stamp;
        if (attempt > 0) {
            name += "-" + std::to_string(attempt);
        }
        const fs::path aside = path.parent_path() / (name + ".json");
        const int error = qvfs::RenameFile(path, aside, false);
        if (error == 0) {
            qvfs::SyncParentFolder(aside);
            notice_ = "Preset preferences were damaged: kept as " + aside.filename().string() +
                      ", starting again from the defaults";
            return true;
        }
        if (error != EEXIST) {
            break;
        }
    }
    lastError_ = "Cannot set the damaged preset preferences aside";
    return false;
}

bool PresetLibrary::WriteSettingsText(std::string_view text) {
    if (folder_.empty()) {
        return false;
    }
    return WriteFileAtomic(SettingsPath(), text, true);
}

// Runs one read-change-write cycle. The lock lives until the return expression has been evaluated,
// so the write is finished before another process can take the lock for its own change. The change
// gets the whole object, and keys it leaves alone are written back with it.
bool PresetLibrary::ModifySettings(const std::function<void(json&)>& change) {
    PresetSettingsLock lock(*this, lastError_);
    if (!lock.Owned()) {
        return false;
    }
    std::string text = ReadSettingsText();
    if (lastError_ == kInvalidSettings) {
        // Nothing is lost and nothing stays locked: the damaged file goes aside, the defaults apply.
        if (!SetDamagedSettingsAside()) {
            return false;
        }
        // Without this the check below would take the settled damage for an unreadable file and
        // refuse the change.
        lastError_.clear();
        text = "{}";
    }
    if (!lastError_.empty()) {
        return false; // an unreadable file is never overwritten
    }
    json settings = ParseSettingsJson(text);
    change(settings);
    return WriteSettingsText(DumpJsonCompact(settings));
}

bool PresetLibrary::GetHoldKey() {
    lastError_.clear();
    const json settings = ParseSettingsJson(ReadSettingsText());
    const auto it = settings.find("holdKey");
    return it != settings.end() && it->is_boolean() && it->get<bool>();
}

bool PresetLibrary::SetHoldKey(bool on) {
    lastError_.clear();
    return ModifySettings([on](json& settings) { settings["holdKey"] = on; });
}

bool PresetLibrary::ToggleFavorite(std::string_view id) {
    lastError_.clear();
    if (!IsValidUtf8(id)) {
        lastError_ = "Invalid preset name";
        return false;
    }
    return ModifySettings([id](json& settings) {
        // The set removes duplicates and sorts the ids, so toggling "u:B" in ["u:B", "u:A", "u:A"]
        // writes ["u:A"]. Elements that are not strings are dropped, and a missing or mistyped
        // list counts as empty.
        std::set<std::string> favorites;
        const auto it = settings.find("favorites");
        if (it != settings.end() && it->is_array()) {
            for (const json& element : *it) {
                if (element.is_string()) {
                    favorites.insert(element.get<std::string>());
                }
            }
        }
        const std::string key(id);
        if (favorites.erase(key) == 0) {
            favorites.insert(key);
        }
        settings["favorites"] = json(std::vector<std::string>(favorites.begin(), favorites.end()));
    });
}

std::array<std::vector<int>, 4> PresetLibrary::GetCustomScales() {
    lastError_.clear();
    return ParseCustomScales(ParseSettingsJson(ReadSettingsText()));
}

bool PresetLibrary::SetCustomScale(int slot, const std::vector<int>& intervals) {
    lastError_.clear();
    std::vector<int> normalized = NormalizeScaleIntervals(intervals);
    // Checked before the lock is taken, so a refused scale leaves the file untouched.
    if (slot < 0 || slot > 3 || normalized.empty()) {
        lastError_ = "Custom scale needs a valid slot and at least two pitch classes";
        return false;
    }
    return ModifySettings([&](json& settings) {
        // All four slots are written, not just the one set: the list position is the slot number,
        // so the others need their present or default value as filler.
        std::array<std::vector<int>, 4> scales = ParseCustomScales(settings);
        scales[std::size_t(slot)] = normalized;
        json list = json::array();
        for (const auto& scale : scales) {
            list.push_back(scale);
        }
        settings["customScales"] = std::move(list);
    });
}

double PresetLibrary::GetPreference(std::string_view name, double fallback) {
    lastError_.clear();
    const json settings = ParseSettingsJson(ReadSettingsText());
    const auto prefs = settings.find("preferences");
    if (prefs == settings.end() || !prefs->is_object()) {
        return fallback;
    }
    const auto it = prefs->find(std::string(name));
    if (it == prefs->end() || !it->is_number()) {
        return fallback;
    }
    const double value = it->get<double>();
    return std::isfinite(value) ? value : fallback;
}

bool PresetLibrary::SetPreference(std::string_view name, double value) {
    lastError_.clear();
    if (name.empty() || !std::isfinite(value) || !IsValidUtf8(name)) {
        lastError_ = "Invalid preference value";
        return false;
    }
    return ModifySettings([&](json& settings) {
        json& prefs = settings["preferences"];
        // operator[] has created a null when the key was missing. That or any other non-object
        // must be replaced, because a text key cannot index a number or an array.
        if (!prefs.is_object()) {
            prefs = json::object();
        }
        prefs[std::string(name)] = double(value);
    });
}
