#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvf::vst3 {

// VST3 strings are zero-terminated UTF-16 in int16 arrays (v3_str_128 and friends).

// Writes utf8 into out (capacity units including the terminator), truncating at a whole code point.
// Invalid UTF-8 bytes become U+FFFD. Returns the units written, without the terminator.
std::size_t CopyUtf8ToUtf16(std::string_view utf8, std::int16_t* out, std::size_t capacity);

template <std::size_t N> std::size_t CopyUtf8ToUtf16(std::string_view utf8, std::int16_t (&out)[N]) {
    return CopyUtf8ToUtf16(utf8, out, N);
}

// Reads at most maxUnits units or up to the terminator; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::int16_t* text, std::size_t maxUnits);

// Copies an ASCII/UTF-8 text into a fixed char field, always terminated.
void CopyText(std::string_view text, char* out, std::size_t capacity);

} // namespace qvf::vst3
