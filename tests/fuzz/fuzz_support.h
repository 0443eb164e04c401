#pragma once
// What every harness shares: a check that stops the run with a message (libFuzzer keeps the input
// that tripped it), a private folder for the inputs that must be files, and a reader that splits one
// input into parts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace qvfuzz {

inline void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// A folder of this process's own, emptied on each call; libFuzzer's workers are processes.
inline std::filesystem::path FreshFolder(const char* name) {
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("qv-fuzz-" + std::to_string(::getpid()));
    const std::filesystem::path folder = root / name;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    return folder;
}

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// Parts of an input separated by a line holding only "%%" (so a seed stays readable text).
inline std::vector<std::string_view> SplitParts(const std::uint8_t* data, std::size_t size, std::size_t most) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (parts.size() + 1 < most) {
        const std::size_t at = all.find("\n%%\n", start);
        if (at == std::string_view::npos) {
            break;
        }
        parts.push_back(all.substr(start, at - start));
        start = at + 4;
    }
    parts.push_back(all.substr(start));
    return parts;
}

} // namespace qvfuzz
