/*
 * Walks a byte string one UTF-8 sequence at a time, either to test it or to copy it with the
 * ill-formed parts replaced. Both public functions step by what SequenceLength reports, at least
 * one byte each time, so their loops end on whatever input. An empty text is valid and repairs to
 * an empty string.
 */
#include "content/utf8_text.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at text[i] (RFC 3629 table), or 0 when it is ill-formed; then
// bad gets the length of its maximal subpart, which is replaced by one U+FFFD.
std::size_t SequenceLength(std::string_view text, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return std::uint8_t(text[k]); };
    const std::uint8_t b0 = byte(i);
    bad = 1;
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t n = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        // Only the second byte has a narrowed range: E0 80 would start an overlong form and ED A0
        // a surrogate.
        lo = b0 == 0xE0 ? 0xA0 : 0x80;
        hi = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        lo = b0 == 0xF0 ? 0x90 : 0x80;
        hi = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= text.size()) {
            return 0;
        }
        const std::uint8_t b = byte(i + k);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
            return 0;
        }
        // Counts the bytes accepted so far. For E2 82 41 it is 2 when 41 fails, so one U+FFFD
        // replaces E2 82 and 41 is read again as the letter A.
        bad = k + 1;
    }
    return n;
}

} // namespace

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t bad = 0;
        const std::size_t n = SequenceLength(text, i, bad);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string RepairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t bad = 0;
        const std::size_t n = SequenceLength(text, i, bad);
        if (n == 0) {
            out += kReplacement;
            i += bad;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}
