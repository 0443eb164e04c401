/*
 * Gives each preset folder one inter-process lock file, so that setters in different processes do
 * not overwrite each other's changes. The folder path is made absolute and normalised as text,
 * then hashed, and the hash names the file in UserLockFolder(). The constructor tries to take the
 * lock within the timeout; the caller must test Owned() before writing, since a failure shows only
 * there and in the message.
 */
#include "content/presets/preset_settings_lock.h"

#include "content/presets/preset_library.h"
#include "platform/files/user_folders.h"

#include <atomic>
#include <filesystem>

namespace {

std::atomic<long long> lockTimeoutMs{PresetSettingsLock::kDefaultTimeout.count()};

std::string NormalizedFolderText(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(folder, error);
    if (error) {
        full = folder;
    }
    full = full.lexically_normal();
    std::string text = full.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back(); // "Presets/" and "Presets" are one folder
    }
    return text;
}

} // namespace

// Folds only ASCII letters, so "/Home/Presets" and "/home/presets" share a lock, which costs at
// most some waiting. PresetSettingsLockName() normalises the path first. The constants must be the
// same in every process, or they would lock different files.
std::uint64_t PresetSettingsLockHash(std::string_view folderPath) {
    std::uint64_t h = 0x14650fb0739d0383ull;
    for (const char c : folderPath) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b >= 'A' && b <= 'Z') {
            b = static_cast<unsigned char>(b - 'A' + 'a');
        }
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string PresetSettingsLockName(std::string_view folderPath) {
    return "QuorvelPresetSettings-" +
           std::to_string(PresetSettingsLockHash(NormalizedFolderText(folderPath)));
}

void PresetSettingsLock::SetTimeoutForTesting(std::chrono::milliseconds timeout) {
    lockTimeoutMs.store(timeout.count());
}

std::chrono::milliseconds PresetSettingsLock::Timeout() {
    return std::chrono::milliseconds(lockTimeoutMs.load());
}

PresetSettingsLock::PresetSettingsLock(const PresetLibrary& library, std::string& message) {
    if (library.Folder().empty()) {
        message = "Preset storage location is unavailable";
        return;
    }
    const std::filesystem::path lockFolder = UserLockFolder();
    const std::string name = PresetSettingsLockName(library.Folder().string());
    if (lockFolder.empty() || !lock_.Acquire(lockFolder / (name + ".lock"), Timeout())) {
        message = "Cannot lock preset preferences for writing";
    }
}
