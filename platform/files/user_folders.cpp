/*
 * Builds folder paths from environment variables, with an empty path as the sign of failure
 * throughout. The config and data folders are only named, while the lock folder is also created
 * and checked.
 */
#include "platform/files/user_folders.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::filesystem::path AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return {}; // relative values are invalid by the XDG rules and ignored
    }
    return std::filesystem::path(value);
}

std::filesystem::path XdgFolder(const char* variable, const char* homeRelative) {
    std::filesystem::path folder = AbsoluteEnv(variable);
    if (!folder.empty()) {
        return folder;
    }
    const std::filesystem::path home = AbsoluteEnv("HOME");
    return home.empty() ? std::filesystem::path() : home / homeRelative;
}

// lstat keeps a link from passing as the folder it points to. The mask 0077 covers group and
// others: 0700 gives 0 and passes, 0750 leaves 0050 and fails.
bool IsPrivateFolder(const std::filesystem::path& folder) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) {
        return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0077) == 0;
}

} // namespace

std::filesystem::path UserConfigFolder() {
    return XdgFolder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path UserDataFolder() {
    return XdgFolder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path UserLockFolder() {
    const std::filesystem::path runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
    const std::filesystem::path folder =
        runtime.empty() ? std::filesystem::path("/tmp/Hollowmere-Quorvel-" + std::to_string(geteuid()))
                        : runtime / "Hollowmere-Quorvel";
    // An existing folder is accepted at this point, because the check below judges it like a new
    // one.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    return IsPrivateFolder(folder) ? folder : std::filesystem::path();
}
