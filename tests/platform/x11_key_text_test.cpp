#include "platform/x11_key_text.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace {

TEST(X11KeyText, LatinOneAndUnicodeKeysymsGiveUtf8) {
    struct Case {
        unsigned long keysym;
        const char* latin1;
        int count;
        const char* text;
    };
    const Case cases[] = {
        {XK_a, "a", 1, "a"},
        {XK_eacute, "\xE9", 1, "\xC3\xA9"},      // é from XLookupString's Latin-1
        {XK_Return, "\r", 1, "\r"},              // control characters pass as they come
        {XK_Left, "", 0, ""},                    // no text
        {0x0100D55C, "", 0, "\xED\x95\x9C"},     // 한
        {0x0100AE00, "?", 1, "\xEA\xB8\x80"},    // 글, whatever XLookupString made of it
        {0x010020AC, "", 0, "\xE2\x82\xAC"},     // €
        {0x01000439, "", 0, "\xD0\xB9"},         // й
        {0x0101F3B5, "", 0, "\xF0\x9F\x8E\xB5"}, // a character beyond the basic plane
        {0x0100D800, "", 0, ""},                 // a lone surrogate is no character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::KeyPressText(c.keysym, c.latin1, c.count), c.text) << std::hex << c.keysym;
    }
}

} // namespace
