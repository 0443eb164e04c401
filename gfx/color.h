#pragma once
#include <cstdint>

namespace gfx {

// 0xAARRGGBB, unpremultiplied, as the drawing code writes its constants.
using Color = uint32_t;

constexpr Color ColorSetARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}
constexpr uint32_t ColorGetA(Color c) {
    return c >> 24 & 0xFF;
}
constexpr uint32_t ColorGetR(Color c) {
    return c >> 16 & 0xFF;
}
constexpr uint32_t ColorGetG(Color c) {
    return c >> 8 & 0xFF;
}
constexpr uint32_t ColorGetB(Color c) {
    return c & 0xFF;
}
constexpr Color ColorWithAlpha(Color c, uint32_t a) {
    return (c & 0x00FFFFFF) | (a & 0xFF) << 24;
}

// A 0..1 channel as a rounded byte; values outside the range are clamped.
constexpr uint8_t UnitToByte(float v) {
    return (uint8_t)(v <= 0 ? 0 : v >= 1 ? 255 : v * 255.0f + 0.5f);
}

constexpr Color kColorTransparent = 0x00000000;
constexpr Color kColorBlack = 0xFF000000;
constexpr Color kColorWhite = 0xFFFFFFFF;

// Unpremultiplied float colour.
struct Color4f {
    float r = 0, g = 0, b = 0, a = 0;

    static constexpr Color4f FromColor(Color c) {
        return {ColorGetR(c) / 255.0f, ColorGetG(c) / 255.0f, ColorGetB(c) / 255.0f, ColorGetA(c) / 255.0f};
    }
    constexpr Color4f Premul() const { return {r * a, g * a, b * a, a}; }
    constexpr bool operator==(const Color4f&) const = default;
};

} // namespace gfx
