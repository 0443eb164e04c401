/*
 * Returns valid UTF-8 text as it is and re-encodes the rest from Latin-1.
 */
#include "plugin/protocol/ensure_utf8.h"

#include "content/utf8_text.h"
#include "platform/utf8.h"

std::string EnsureUtf8(const std::string& text) {
    if (text.empty() || IsValidUtf8(text)) {
        return text;
    }
    return platform::Latin1ToUtf8(text);
}
