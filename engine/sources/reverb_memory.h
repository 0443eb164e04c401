#pragma once

#include <cstdint>

// The 16-bit delay memory both reverbs keep their lines in: a ring of 32,768 cells holding -1..1,
// addressed by position (the moving write position plus a line's offset), wrapped on every access.
namespace reverb_memory {

inline constexpr int kCells = 32768;
inline constexpr int kMask = kCells - 1;

inline float Read(const std::int16_t* cells, int position) {
    return float(cells[position & kMask]) * (1.0f / 32768.0f);
}

// Linear interpolation between the cells offset and offset + 1 after position (offset >= 0).
inline float ReadInterpolated(const std::int16_t* cells, int position, float offset) {
    const int whole = int(offset);
    const float t = offset - float(whole);
    const float a = Read(cells, position + whole);
    const float b = Read(cells, position + whole + 1);
    return a + (b - a) * t;
}

// A value scaled to the cells' range, saturated rather than wrapped, so a loud loop clips at the 16-bit
// limits; NaN lands on the lower one. T is a float or a vector of them.
template <typename T> inline T Saturated(T value) {
    T scaled = value * 32768.0f;
    scaled = scaled > -32768.0f ? scaled : -32768.0f;
    scaled = scaled < 32767.0f ? scaled : 32767.0f;
    return scaled;
}

// Returns the stored cell.
inline std::int16_t Write(std::int16_t* cells, int position, float value) {
    const auto cell = std::int16_t(Saturated(value));
    cells[position & kMask] = cell;
    return cell;
}

} // namespace reverb_memory
