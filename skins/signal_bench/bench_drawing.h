#pragma once
// Small drawing routines of the bench pages: fills, outlines, lines and texts in design units, and
// the palette every page shares.
#include "gfx/canvas.h"
#include "gfx/rect.h"

#include <cstdint>
#include <cstdio>

namespace bench {

inline constexpr std::uint32_t kBackground = 0xFF0D0E10;
inline constexpr std::uint32_t kCard = 0xFF16171A;
inline constexpr std::uint32_t kWell = 0xFF0A0B0D;
inline constexpr std::uint32_t kBorder = 0xFF2C2D31;
inline constexpr std::uint32_t kBright = 0xFFE8DCC4;
inline constexpr std::uint32_t kSecondary = 0xFFB8A98B;
inline constexpr std::uint32_t kDim = 0xFF8D7F65;
inline constexpr std::uint32_t kGold = 0xFFD4A44A;
inline constexpr std::uint32_t kAccent = 0xFFDF6A3C;
inline constexpr std::uint32_t kGreen = 0xFF79AE8D;
inline constexpr std::uint32_t kMint = 0xFF8FD8B4;
inline constexpr std::uint32_t kHeadColors[3] = {0xFFD68063, 0xFFD4A44A, 0xFF79AE8D};

float Clamp01(float x);    // non-finite gives 0
float Finite(float x);     // non-finite gives 0
std::uint32_t WithAlpha(std::uint32_t rgb, float alpha01);
std::uint32_t HeadColor(int head); // clamped into 0..2

void Fill(gfx::Canvas* c, float l, float t, float r, float b, std::uint32_t color);
void FillRound(gfx::Canvas* c, float l, float t, float r, float b, float radius, std::uint32_t color);
void Outline(gfx::Canvas* c, float l, float t, float r, float b, float radius, std::uint32_t color, float width);
void Line(gfx::Canvas* c, float x0, float y0, float x1, float y1, std::uint32_t color, float width, bool round);
void Dot(gfx::Canvas* c, float x, float y, float radius, std::uint32_t color);
void Ring(gfx::Canvas* c, float x, float y, float radius, std::uint32_t color, float width);
void Text(gfx::Canvas* c, const char* text, float x, float y, float size, std::uint32_t color, bool bold = false);
// Right-aligned by the estimate of 0.6 x size per character.
void TextRight(gfx::Canvas* c, const char* text, float x, float y, float size, std::uint32_t color);
// The text size for rows of the given pitch: the size asked for, smaller where rows pack closer than
// that text is tall (the compact overlay at small heights), so neighbouring rows never overprint.
float RowTextSize(float size, float rowPitch);

// A formatted text in a small fixed buffer.
template <typename... Args> struct Format {
    char text[128];
    explicit Format(const char* format, Args... args) { std::snprintf(text, sizeof text, format, args...); }
    operator const char*() const { return text; }
};
template <typename... Args> Format(const char*, Args...) -> Format<Args...>;

} // namespace bench
