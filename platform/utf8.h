#pragma once

#include <string>
#include <string_view>

namespace platform {

// Appends one code point as UTF-8. The caller passes a scalar value (no surrogate, at most
// U+10FFFF); header-only so that the format bindings use it without linking the window layers.
inline void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Reads every byte as its Latin-1 character (the single-byte code page of X and of old file names).
inline std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char b : bytes) {
        AppendUtf8(out, static_cast<unsigned char>(b));
    }
    return out;
}

} // namespace platform
