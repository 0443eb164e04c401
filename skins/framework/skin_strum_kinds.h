#pragma once

#include <array>
#include <cstdint>

// The exciter mode (1..3) with which a touch on each of the 49 skins strikes the second resonator
// part, by skin index. Rows follow the skin catalogue.
inline constexpr int kVisualSkinCount = 49;
inline constexpr std::array<std::uint8_t, kVisualSkinCount> kVisualSkinStrumKinds = {
    2, 3, 3, 3, 2, 2, 3, 3, 3, 1, // 0..9
    2, 1, 3, 1, 1, 2, 1, 1, 3, 3, // 10..19
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, // 20..29
    3, 3, 3, 3, 3, 2, 2, 1, 1, 1, // 30..39
    1, 1, 1, 1, 1, 1, 3, 1, 1,    // 40..48
};

// Strum kind of a skin; an index outside the catalogue reads as skin 0.
constexpr int VisualSkinStrumKind(int skin) {
    return kVisualSkinStrumKinds[std::size_t(skin >= 0 && skin < kVisualSkinCount ? skin : 0)];
}
