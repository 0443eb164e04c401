#include "platform/x11_key_text.h"

namespace platform {

namespace {

constexpr unsigned long kUnicodeKeysymBase = 0x01000000;
constexpr unsigned long kFirstUnicodeKeysym = 0x01000100; // below it the Latin-1 keysyms stand
constexpr unsigned long kLastUnicodeKeysym = 0x0110FFFF;

bool IsSurrogate(unsigned long c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

void AppendUtf8(unsigned long c, std::string& out) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string KeyPressText(unsigned long keysym, const char* latin1, int count) {
    std::string text;
    if (keysym >= kFirstUnicodeKeysym && keysym <= kLastUnicodeKeysym) {
        const unsigned long c = keysym - kUnicodeKeysymBase;
        if (!IsSurrogate(c)) {
            AppendUtf8(c, text);
        }
        return text;
    }
    for (int i = 0; latin1 != nullptr && i < count; ++i) {
        AppendUtf8((unsigned char)latin1[i], text);
    }
    return text;
}

} // namespace platform
