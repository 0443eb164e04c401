/*
 * Checks the encoder on both sides of each change in encoded length, up to U+10FFFF, and the
 * Latin-1 conversion on single bytes.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, EachLengthEndsAtItsBoundary) {
    const struct {
        char32_t c;
        const char* bytes;
    } cases[] = {
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        std::string out;
        platform::AppendUtf8(out, c.c);
        EXPECT_EQ(out, c.bytes) << std::hex << unsigned(c.c);
    }
}

TEST(Utf8, Latin1BytesBecomeTheirCharacters) {
    EXPECT_EQ(platform::Latin1ToUtf8(""), "");
    EXPECT_EQ(platform::Latin1ToUtf8("a\x7F\x80\xE9\xFF"), "a\x7F\xC2\x80\xC3\xA9\xC3\xBF");
    // The length of 2 keeps the NUL in the text; without it both strings would end before the NUL.
    EXPECT_EQ(platform::Latin1ToUtf8(std::string_view("\0z", 2)), std::string("\0z", 2));
}

} // namespace
