/*
 * Builds the text of a key press by one of two routes picked by the keysym's range: the code point
 * held in the keysym, or the given bytes, each widened as one character.
 */
#include "platform/x11_key_text.h"

#include "platform/utf8.h"

namespace platform {

namespace {

constexpr unsigned long kUnicodeKeysymBase = 0x01000000;
constexpr unsigned long kFirstUnicodeKeysym = 0x01000100; // below it the Latin-1 keysyms stand
constexpr unsigned long kLastUnicodeKeysym = 0x0110FFFF;

bool IsSurrogate(unsigned long c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

} // namespace

std::string KeyPressText(unsigned long keysym, const char* latin1, int count) {
    std::string text;
    if (keysym >= kFirstUnicodeKeysym && keysym <= kLastUnicodeKeysym) {
        const unsigned long c = keysym - kUnicodeKeysymBase;
        if (!IsSurrogate(c)) {
            AppendUtf8(text, char32_t(c));
        }
        // A surrogate keysym ends here with empty text; the bytes are not used as a fallback.
        return text;
    }
    for (int i = 0; latin1 != nullptr && i < count; ++i) {
        AppendUtf8(text, (unsigned char)latin1[i]);
    }
    return text;
}

} // namespace platform
