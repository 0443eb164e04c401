/*
 * Converts between UTF-8 and code points and classifies spaces. Bad input never stops a
 * conversion: the decoder and the encoder both put U+FFFD in its place and carry on.
 */
#include "phonetics/utf8.h"

namespace velodrae::phonetics {

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        int length = 0;
        char32_t code_point = 0;
        char32_t minimum = 0;
        // The lead ranges leave out C0 and C1, which could only begin overlong forms, and F5
        // upwards, which would pass U+10FFFF. Those bytes and stray continuation bytes keep length
        // 0 and are replaced one by one.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code_point = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code_point = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code_point = lead & 0x07, minimum = 0x10000;
        }
        if (length == 0) {
            out.push_back(kReplacementCharacter);
            ++i;
            continue;
        }
        // Consume continuation bytes as far as they go; a broken sequence is one replacement.
        int taken = 1;
        while (taken < length && i + taken < size && (bytes[i + taken] & 0xC0) == 0x80) {
            code_point = (code_point << 6) | (bytes[i + taken] & 0x3F);
            ++taken;
        }
        // The minimum catches overlong forms the lead byte lets through: E0 80 80 decodes to 0,
        // below 0x800, and its three bytes become one replacement.
        const bool valid = taken == length && code_point >= minimum && code_point <= 0x10FFFF &&
                           !(code_point >= 0xD800 && code_point <= 0xDFFF);
        out.push_back(valid ? code_point : kReplacementCharacter);
        // Only the bytes taken are skipped, so the byte that broke a sequence is read again as a
        // lead: C3 41 gives U+FFFD and then "A". As taken starts at 1, the loop always advances.
        i += static_cast<size_t>(taken);
    }
    return out;
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        code_point = kReplacementCharacter;
    }
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        // U+00E9 shows the split: its top bits give C3 and its low six bits A9.
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view code_points) {
    std::string out;
    // One byte per code point is only a lower bound; the string grows for non-ASCII text.
    out.reserve(code_points.size());
    for (char32_t c : code_points) {
        append_utf8(out, c);
    }
    return out;
}

// No-break spaces and U+FEFF count as spaces too.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

} // namespace velodrae::phonetics
