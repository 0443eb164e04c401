/*
 * Stores user presets as JSON files in one folder and finds them again by file stem. Text going in
 * or out passes through Patch, so what is stored or returned is the patch's own serialization, not
 * the caller's bytes. Saving cleans the name, looks for an existing file and then replaces it
 * through a temporary sibling, while reading and deleting accept only names that cleaning leaves
 * unchanged. Failures are reported through lastError_, which the public operations clear first and
 * the helpers only set, so a helper's caller can test it afterwards.
 */
#include "content/presets/preset_library.h"

#include "content/json_text.h"
#include "content/patch.h"
#include "content/utf8_text.h"
#include "platform/files/file_ops.h"
#include "platform/files/user_folders.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Counted in UTF-8 bytes, not characters.
constexpr std::size_t kMaxNameBytes = 180;

// Folds A to Z only and leaves bytes from 0x80 up alone, so UTF-8 stays intact and the result
// doesn't depend on the locale.
std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return out;
}

bool IsJsonExtension(const fs::path& path) {
    return AsciiLower(path.extension().string()) == ".json";
}

bool BadNameByte(unsigned char b) {
    return b < 0x20 || b == '/' || b == '\\' || b == ':' || b == '*' || b == '?' || b == '"' || b == '<' ||
           b == '>' || b == '|';
}

// Windows reserves these names whatever extension follows, so only the part before the first dot
// counts: "con.soft" is reserved, "com10" is not.
bool IsReservedDeviceName(const std::string& name) {
    const std::string base = AsciiLower(name.substr(0, name.find('.')));
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") {
        return true;
    }
    return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

// Names equal apart from case are ordered by their raw bytes, so "Pad" comes before "pad" and the
// order doesn't depend on how the folder was walked.
bool NameBefore(const std::string& a, const std::string& b) {
    const std::string la = AsciiLower(a);
    const std::string lb = AsciiLower(b);
    return la != lb ? la < lb : a < b;
}

// Regular ".json" files of a folder whose stems are UTF-8, in directory order; symlinks are not
// presets (they could point anywhere). False with the error when the walk fails.
bool WalkPresetFiles(const fs::path& folder, std::vector<fs::path>& files, std::error_code& error) {
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        // A status failure skips just this entry; only an error of the iterator itself ends the
        // walk.
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        const fs::path& path = it->path();
        if (!statusError && fs::is_regular_file(status) && IsJsonExtension(path) &&
            IsValidUtf8(path.stem().string())) {
            files.push_back(path);
        }
    }
    return !error;
}

// True only for a definite "not found". Other status errors give a different type, so the caller
// goes on to the walk, which reports them.
bool IsMissing(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return status.type() == fs::file_type::not_found;
}

} // namespace

fs::path DefaultPresetFolder() {
    const fs::path config = UserConfigFolder();
    return config.empty() ? fs::path() : config / "Hollowmere" / "Quorvel" / "Presets";
}

// Returns an empty string when nothing usable is left, as for " .. ". Lookups also use this as
// their validity test: a name that comes back changed is refused.
std::string SanitizePresetName(std::string_view raw) {
    std::string name = RepairUtf8(raw);
    for (char& c : name) {
        if (BadNameByte(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    const auto trimmed = [](char c) { return c == '.' || std::isspace(static_cast<unsigned char>(c)); };
    std::size_t begin = 0;
    while (begin < name.size() && trimmed(name[begin])) {
        ++begin;
    }
    std::size_t end = name.size();
    while (end > begin && trimmed(name[end - 1])) {
        --end;
    }
    name = name.substr(begin, end - begin);
    // The cut at 180 bytes can split a UTF-8 sequence, so trailing continuation bytes are removed
    // and then their lead byte. A multi-byte character ending exactly at the limit goes as well; a
    // final ASCII byte stays.
    if (name.size() > kMaxNameBytes) {
        name.resize(kMaxNameBytes);
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) {
            name.pop_back();
        }
        if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) {
            name.pop_back();
        }
    }
    // Checked after trimming, since " con " only becomes reserved then. The result is "_con".
    if (!name.empty() && IsReservedDeviceName(name)) {
        name.insert(name.begin(), '_');
    }
    return name;
}

// The size limit is applied before parsing, and out is left untouched on failure.
bool NormalizePatchJsonText(std::string_view text, std::string& out) {
    if (text.empty() || text.size() > kMaxPresetFileBytes) {
        return false;
    }
    Patch patch;
    if (!patch.LoadJsonText(text)) {
        return false;
    }
    out = patch.ToJsonText();
    return true;
}

PresetLibrary::PresetLibrary(fs::path folder) : folder_(std::move(folder)) {
}

// The settings file sits beside the preset folder, not in it, so the folder walk can't list it as
// a preset. Both "/a/Presets" and "/a/Presets/" give "/a/preset-settings.json".
fs::path PresetLibrary::SettingsPath() const {
    fs::path folder = folder_;
    if (folder.has_filename() == false && folder.has_parent_path()) {
        folder = folder.parent_path(); // "Presets/" names the same folder as "Presets"
    }
    return folder.parent_path() / "preset-settings.json";
}

// Doesn't clear lastError_, so callers clear it first to tell a failure from an empty list. A
// folder that doesn't exist yet is an empty list without an error; a walk that fails midway
// returns what it had found, with the error set.
std::vector<fs::path> PresetLibrary::ListPresetFiles() {
    std::vector<fs::path> files;
    if (folder_.empty()) {
        lastError_ = "Preset storage location is unavailable";
        return files;
    }
    if (IsMissing(folder_)) {
        return files;
    }
    std::error_code error;
    if (!WalkPresetFiles(folder_, files, error)) {
        lastError_ = "Cannot list presets: " + error.message();
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return NameBefore(a.stem().string(), b.stem().string());
    });
    return files;
}

// The stem must already be in cleaned form, so a file put in the folder by hand under another kind
// of name is listed but not read. Links are not followed here, in keeping with the walk. patchJson
// changes only on success.
bool PresetLibrary::ReadPresetFile(const fs::path& file, std::string& patchJson) {
    const std::string name = file.stem().string();
    if (name.empty() || SanitizePresetName(name) != name) {
        lastError_ = "Invalid preset name";
        return false;
    }
    std::string bytes;
    if (!ReadFileText(file, bytes, false)) {
        return false;
    }
    if (!NormalizePatchJsonText(bytes, patchJson)) {
        lastError_ = "Preset contains invalid patch JSON";
        return false;
    }
    return true;
}

std::vector<std::string> PresetLibrary::ListPresetNames() {
    lastError_.clear();
    std::vector<std::string> names;
    for (const fs::path& file : ListPresetFiles()) {
        names.push_back(file.stem().string());
    }
    return names;
}

fs::path PresetLibrary::FindPresetFile(std::string_view name) {
    // The caller's error is set aside so that a listing failure can be recognized, then put back.
    // An empty result therefore means "no match" unless the listing left an error.
    const std::string kept = lastError_;
    lastError_.clear();
    const std::vector<fs::path> files = ListPresetFiles();
    if (!lastError_.empty()) {
        return {};
    }
    lastError_ = kept;
    // Names are case-sensitive here: the file whose stem is the name itself is the one a row shows,
    // and only without one does a case-insensitive match count (the lowest in list order).
    const fs::path* exact = nullptr;
    const fs::path* folded = nullptr;
    const std::string wanted = AsciiLower(name);
    for (const fs::path& file : files) {
        const std::string stem = file.stem().string();
        // With both "Pad.JSON" and "Pad.json" present, the lowercase extension wins whichever is
        // met first.
        if (stem == name && (exact == nullptr || file.extension() == ".json")) {
            exact = &file;
        } else if (AsciiLower(stem) == wanted &&
                   (folded == nullptr || NameBefore(stem, folded->stem().string()))) {
            folded = &file;
        }
    }
    return exact != nullptr ? *exact : folded != nullptr ? *folded : fs::path();
}

bool PresetLibrary::ReadFileText(const fs::path& path, std::string& out) {
    return ReadFileText(path, out, true);
}

// The size is checked before the buffer is allocated, which bounds the memory used. An empty file
// succeeds with empty text, leaving its rejection to the JSON step.
bool PresetLibrary::ReadFileText(const fs::path& path, std::string& out, bool followLinks) {
    std::uint64_t size = 0;
    if (const int error = qvfs::FileSize(path, followLinks, size)) {
        lastError_ = "Cannot read preset: " + qvfs::ErrorText(error);
        return false;
    }
    if (size > kMaxPresetFileBytes) {
        lastError_ = "Preset exceeds 1 MiB";
        return false;
    }
    int fd = -1;
    if (qvfs::OpenForRead(path, followLinks, fd) != 0) {
        lastError_ = "Cannot open preset file";
        return false;
    }
    out.assign(std::size_t(size), '\0');
    std::size_t got = 0;
    const int error = qvfs::ReadAll(fd, out.data(), out.size(), got);
    qvfs::CloseFile(fd);
    // A file that shrank after it was measured yields fewer bytes than expected and is refused
    // rather than returned padded with zeros.
    if ((error != 0 || got != out.size()) && size != 0) {
        out.clear();
        lastError_ = "Preset read did not complete";
        return false;
    }
    return true;
}

// The target name never shows a half-written file: the bytes go to a temporary sibling, are
// synced, and only then take the name by rename. Each failure after the temporary is created
// removes it again.
bool PresetLibrary::WriteFileAtomic(const fs::path& target, std::string_view bytes, bool overwrite) {
    if (target.empty() || !target.has_filename()) {
        lastError_ = "Preset storage location is unavailable";
        return false;
    }
    if (target.has_parent_path()) {
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        if (error) {
            lastError_ = "Cannot create preset folder: " + error.message();
            return false;
        }
    }
    const fs::path temp = qvfs::TemporarySibling(target);
    int fd = -1;
    if (const int error = qvfs::CreateNewFile(temp, fd)) {
        lastError_ = "Cannot create temporary preset (system error " + std::to_string(error) + ")";
        return false;
    }
    std::size_t written = 0;
    bool ok = qvfs::WriteAll(fd, bytes.data(), bytes.size(), written) == 0 && written == bytes.size();
    ok = ok && qvfs::SyncFile(fd) == 0;
    // CloseFile stands first so that it runs even after a failed write; the other order would skip
    // it and leak the descriptor.
    ok = qvfs::CloseFile(fd) == 0 && ok;
    if (!ok) {
        qvfs::RemoveFile(temp);
        lastError_ = "Preset write did not complete";
        return false;
    }
    // With overwrite false, an existing target is reported here as EEXIST, which also covers a
    // file that appeared after the caller's own check.
    if (const int error = qvfs::RenameFile(temp, target, overwrite)) {
        qvfs::RemoveFile(temp);
        lastError_ = error == EEXIST ? std::string("A preset with that name already exists")
                                     : "Cannot commit preset (system error " + std::to_string(error) + ")";
        return false;
    }
    qvfs::SyncParentFolder(target);
    return true;
}

// A name such as "a/b" would be cleaned to "a_b", so it is refused instead of silently matching
// another preset.
fs::path PresetLibrary::FindNamedPreset(std::string_view name) {
    if (name.empty() || SanitizePresetName(name) != name) {
        lastError_ = "Invalid preset name";
        return {};
    }
    const fs::path file = FindPresetFile(name);
    if (file.empty() && lastError_.empty()) {
        lastError_ = "Preset was not found";
    }
    return file;
}

bool PresetLibrary::ReadPreset(std::string_view name, std::string& patchJson) {
    lastError_.clear();
    const fs::path file = FindNamedPreset(name);
    return !file.empty() && ReadPresetFile(file, patchJson);
}

// savedName is set only on success and can differ from name: "a:b" is saved as "a_b".
bool PresetLibrary::SavePresetAs(std::string_view name, std::string_view patchJson, std::string& savedName,
                                 bool overwrite) {
    lastError_.clear();
    const std::string safe = SanitizePresetName(name);
    if (safe.empty()) {
        lastError_ = "Enter a preset name";
        return false;
    }
    if (folder_.empty()) {
        lastError_ = "Preset storage location is unavailable";
        return false;
    }
    std::string normalized;
    if (!NormalizePatchJsonText(patchJson, normalized)) {
        lastError_ = "Preset contains invalid patch JSON";
        return false;
    }
    const fs::path existing = FindPresetFile(safe);
    // After a failed listing, an empty path doesn't prove that the name is free, so nothing is
    // written.
    if (!lastError_.empty()) {
        return false;
    }
    if (!existing.empty() && !overwrite) {
        lastError_ = "A preset with that name already exists";
        return false;
    }
    // Reuses the matched file's path, so saving "Pad" over "pad.json" replaces that file and
    // reports "pad" instead of leaving two presets that differ only in case.
    const fs::path target = existing.empty() ? folder_ / (safe + ".json") : existing;
    if (!WriteFileAtomic(target, normalized, overwrite)) {
        return false;
    }
    savedName = target.stem().string();
    return true;
}

// Writes to exactly the given path, without name cleaning or a search of the preset folder; the
// patch text is still normalized first.
bool PresetLibrary::OverwritePreset(const fs::path& path, std::string_view patchJson, bool overwrite) {
    lastError_.clear();
    std::string normalized;
    if (!NormalizePatchJsonText(patchJson, normalized)) {
        lastError_ = "Preset contains invalid patch JSON";
        return false;
    }
    // Only a file the user named: a relative path would land wherever the host's working folder is.
    if (!path.is_absolute()) {
        lastError_ = "Preset storage location is unavailable";
        return false;
    }
    return WriteFileAtomic(path, normalized, overwrite);
}

// This read follows links, unlike reads from the preset folder. The bytes are not checked as a
// patch until SavePresetAs, which also cleans the stem taken as the name.
bool PresetLibrary::ImportPresetFile(const fs::path& source, std::string& savedName, bool overwrite) {
    lastError_.clear();
    std::string bytes;
    if (!ReadFileText(source, bytes)) {
        return false;
    }
    return SavePresetAs(source.stem().string(), bytes, savedName, overwrite);
}

// The file goes first and the favorite second, so a failed removal leaves the favorite in place.
// After that, the result is that of the settings update.
bool PresetLibrary::DeletePreset(std::string_view name) {
    lastError_.clear();
    const fs::path file = FindNamedPreset(name);
    if (file.empty()) {
        return false;
    }
    if (const int error = qvfs::RemoveFile(file)) {
        lastError_ = "Cannot delete preset: " + qvfs::ErrorText(error);
        return false;
    }
    // Stored files rely on this shape: a missing "favorites" is written back as null.
    const std::string id = "u:" + std::string(name);
    return ModifySettings([&id](nlohmann::json& settings) {
        nlohmann::json& favorites = settings["favorites"];
        if (favorites.is_array()) {
            // Rebuilding the array removes duplicates of the id as well and keeps elements that
            // are not strings.
            nlohmann::json kept = nlohmann::json::array();
            for (const auto& element : favorites) {
                if (!(element.is_string() && element.get_ref<const std::string&>() == id)) {
                    kept.push_back(element);
                }
            }
            favorites = std::move(kept);
        }
    });
}
