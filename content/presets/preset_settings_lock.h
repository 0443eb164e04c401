#pragma once

#include "platform/files/inter_process_lock.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

class PresetLibrary;

// Scoped writer lock of the preset settings file, shared by every process of the user that uses the
// same preset folder (however its path is spelled). Waits up to 5000 ms; on failure the message goes
// to the text given (the library's last error). UI thread.
class PresetSettingsLock {
public:
    PresetSettingsLock(const PresetLibrary& library, std::string& message);
    bool Owned() const { return lock_.Owned(); }

    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};
    // Tests shorten the wait; production never calls this.
    static void SetTimeoutForTesting(std::chrono::milliseconds timeout);
    // The wait in force.
    static std::chrono::milliseconds Timeout();

private:
    InterProcessLock lock_;
};

// The lock's name: hash of the absolute, normalised, ASCII-lower-cased folder path.
std::uint64_t PresetSettingsLockHash(std::string_view folderPath);
std::string PresetSettingsLockName(std::string_view folderPath);
