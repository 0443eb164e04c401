/*
 * Converts text between UTF-8 and the zero-terminated UTF-16 of VST3 strings, and fills fixed char
 * fields. Both directions work one code point at a time, splitting or joining surrogate pairs on
 * the way. Malformed input turns into U+FFFD instead of failing the call.
 */
#include "framework/vst3/utf16.h"

#include <algorithm>
#include <cstring>

#include "platform/utf8.h"

namespace qvf::vst3 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[pos]; advances pos. Overlong forms and surrogates are invalid.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    const auto lead = std::uint8_t(text[pos++]);
    if (lead < 0x80) {
        return lead;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // min is the smallest code point that needs this length: C0 80 decodes to 0, below 0x80, and
    // is refused as overlong.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < extra; ++i) {
        if (pos >= text.size() || (std::uint8_t(text[pos]) & 0xC0) != 0x80) {
            return kReplacement; // the bytes read so far are the malformed sequence
        }
        cp = (cp << 6) | (std::uint8_t(text[pos++]) & 0x3F);
    }
    // The bytes after a refused lead are decoded again as stray leads, so the surrogate ED A0 80
    // gives three U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        pos = start + 1; // an overlong or out-of-range form: only its lead byte is consumed
        return kReplacement;
    }
    return cp;
}

} // namespace

std::size_t CopyUtf8ToUtf16(std::string_view utf8, std::int16_t* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) {
        return 0;
    }
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = DecodeUtf8(utf8, pos);
        const std::size_t units = cp >= 0x10000 ? 2 : 1;
        // The extra 1 keeps room for the terminator: with capacity 3 and n 1, a pair would need 4,
        // so it is left out whole.
        if (n + units + 1 > capacity) {
            break;
        }
        if (units == 2) {
            // U+1F600 gives v = 0xF600, hence the pair D83D DE00.
            const char32_t v = cp - 0x10000;
            out[n++] = std::int16_t(std::uint16_t(0xD800 + (v >> 10)));
            out[n++] = std::int16_t(std::uint16_t(0xDC00 + (v & 0x3FF)));
        } else {
            out[n++] = std::int16_t(std::uint16_t(cp));
        }
    }
    out[n] = 0;
    return n;
}

std::string Utf16ToUtf8(const std::int16_t* text, std::size_t maxUnits) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (std::size_t i = 0; i < maxUnits && text[i] != 0; ++i) {
        const auto unit = std::uint16_t(text[i]);
        // A high surrogate in the last permitted unit is never paired, as its partner would lie
        // beyond maxUnits.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < maxUnits) {
            const auto low = std::uint16_t(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                platform::AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        platform::AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
    return out;
}

void CopyText(std::string_view text, char* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) {
        return;
    }
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    // One byte was kept back above, so even a truncated text ends in a zero.
    std::memset(out + n, 0, capacity - n);
}

} // namespace qvf::vst3
