#pragma once
// The ASCII skin's glyph atlas: ten glyphs of a density ramp (blank . : - = + * # % @), white on
// black, in two rows of five 64 by 64 cells, kept as a run-length table.
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr int kAsciiAtlasWidth = 320;
inline constexpr int kAsciiAtlasHeight = 128;
inline constexpr std::size_t kAsciiAtlasBytes = std::size_t(kAsciiAtlasWidth) * kAsciiAtlasHeight;

struct AsciiAtlasRun {
    std::uint16_t length;
    std::uint8_t grey;
    std::uint8_t pad;
};

// The run table (made once, any thread).
std::span<const AsciiAtlasRun> AsciiAtlasRuns();
// Expands the runs into out, row by row; returns the bytes written (the tail stays as it was).
std::size_t DecodeAsciiAtlasRuns(std::span<std::uint8_t> out);
