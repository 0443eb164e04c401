#include "plugin/protocol/ensure_utf8.h"

#include "content/utf8_text.h"

std::string EnsureUtf8(const std::string& text) {
    if (text.empty() || IsValidUtf8(text)) {
        return text;
    }
    std::string out;
    out.reserve(text.size() * 2);
    for (unsigned char c : text) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}
