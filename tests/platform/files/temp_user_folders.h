#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace qvtest {

// A fresh temporary folder that the user folders point into for the life of the object: config,
// data and runtime (lock) folders, so no test touches the real home or the user's lock files.
class TempUserFolders {
public:
    TempUserFolders() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-user-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        for (const char* name : {"config", "data", "runtime"}) {
            std::filesystem::create_directories(root_ / name);
        }
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    }
    ~TempUserFolders() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempUserFolders(const TempUserFolders&) = delete;
    TempUserFolders& operator=(const TempUserFolders&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path Config() const { return root_ / "config"; }
    std::filesystem::path Data() const { return root_ / "data"; }

private:
    std::filesystem::path root_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Names in a folder that contain a fragment (".tmp." for leftovers of a write).
inline int CountNamesWith(const std::filesystem::path& folder, const std::string& fragment) {
    int n = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        n += entry.path().filename().string().find(fragment) != std::string::npos ? 1 : 0;
    }
    return n;
}

} // namespace qvtest
