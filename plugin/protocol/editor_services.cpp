#include "plugin/protocol/editor_services.h"

#include <spawn.h>
#include <sys/wait.h>

#include <system_error>
#include <thread>

extern char** environ;

void ChosenPaths::Grant(FilePurpose purpose, const std::string& path) {
    constexpr std::size_t kMaxGrantsPerPurpose = 16; // dialogs whose paths were never used age out
    std::lock_guard<std::mutex> guard(lock_);
    if (granted_.count(purpose) >= kMaxGrantsPerPurpose) {
        granted_.erase(granted_.find(purpose));
    }
    granted_.emplace(purpose, path);
}

bool ChosenPaths::ConfirmChosenPath(FilePurpose purpose, const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto [first, last] = granted_.equal_range(purpose);
    for (auto it = first; it != last; ++it) {
        if (it->second == path) {
            granted_.erase(it);
            return true;
        }
    }
    return false;
}

bool XdgOpenShell::OpenFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // An absolute path can never be read as an option of xdg-open.
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error)) {
        return false;
    }
    const std::string arg = folder.string();
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(arg.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    // xdg-open returns as soon as it has handed the folder on; reap it without blocking the UI.
    try {
        std::thread([child] {
            int status = 0;
            waitpid(child, &status, 0);
        }).detach();
    } catch (const std::system_error&) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    return true;
}
