#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qvf::vst3 {

// A VST3 class or interface id: 16 bytes.
using ClassId = std::array<std::uint8_t, 16>;

// Linux VST3 ids are the four words in plain big-endian order (not the Windows COM byte order).
constexpr ClassId MakeClassId(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    ClassId id{};
    const std::uint32_t words[4] = {a, b, c, d};
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < 4; ++i) {
            id[std::size_t(w * 4 + i)] = std::uint8_t(words[w] >> (24 - 8 * i));
        }
    }
    return id;
}

// 32 upper-case hex digits, byte 0 first.
std::string ClassIdToHex(const std::uint8_t* id);

} // namespace qvf::vst3
