#pragma once

#include <string>
#include <string_view>

namespace velodrae::phonetics {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes UTF-8; every invalid, overlong, surrogate or truncated sequence becomes one U+FFFD.
std::u32string decode_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(std::u32string_view code_points);

// The lyric scanner's space test (U+0085 is not a space here).
bool is_space(char32_t code_point);

} // namespace velodrae::phonetics
