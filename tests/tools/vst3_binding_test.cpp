/*
 * Checks the class id and UTF-16 helpers on fixed inputs. An id is compared as hex text and byte
 * by byte. Strings go into a fixed array with CopyUtf8ToUtf16 and are mostly read back with
 * Utf16ToUtf8, including text that is too long or malformed.
 */
#include "framework/vst3/class_id.h"
#include "framework/vst3/utf16.h"

#include <gtest/gtest.h>

namespace {

using qvf::vst3::CopyUtf8ToUtf16;
using qvf::vst3::Utf16ToUtf8;

TEST(Vst3Ids, ClassIdIsFourBigEndianWords) {
    const auto id = qvf::vst3::MakeClassId(0xF2AEE70D, 0x00DE4F4E, 0x48774D72, 0x5172566C);
    EXPECT_EQ(qvf::vst3::ClassIdToHex(id.data()), "F2AEE70D00DE4F4E48774D725172566C");
    // Byte 8 opens the third word, 0x48774D72, and byte 15 ends the fourth: 0x6C is 'l'.
    EXPECT_EQ(id[8], 'H');
    EXPECT_EQ(id[15], 'l');
}

TEST(Vst3Strings, Utf16RoundTripKeepsEveryPlane) {
    for (const std::string text : {"", "Quorvel", "Réverb ms", "소리", "\xF0\x9F\x8E\xB5 note"}) {
        std::int16_t out[128];
        CopyUtf8ToUtf16(text, out);
        EXPECT_EQ(Utf16ToUtf8(out, 128), text);
    }
}

TEST(Vst3Strings, TruncationKeepsWholeCodePointsAndTerminates) {
    std::int16_t out[4];
    // Three units fit beside the terminator; the surrogate pair would need units 3 and 4.
    EXPECT_EQ(CopyUtf8ToUtf16("ab\xF0\x9F\x8E\xB5", out), 2u);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(CopyUtf8ToUtf16(std::string(300, 'x'), out), 3u);
    EXPECT_EQ(out[3], 0);
}

TEST(Vst3Strings, MalformedInputBecomesReplacementCharacters) {
    std::int16_t out[16];
    CopyUtf8ToUtf16("a\xC0\xAF"
                    "b\xFF",
                    out); // overlong '/' and a stray byte
    EXPECT_EQ(Utf16ToUtf8(out, 16), "a\xEF\xBF\xBD\xEF\xBF\xBD"
                                    "b\xEF\xBF\xBD");
    // The high surrogate lacks its partner; the 'z' after it must not be swallowed.
    const std::int16_t lone[] = {std::int16_t(0xD800), 'z', 0};
    EXPECT_EQ(Utf16ToUtf8(lone, 3), "\xEF\xBF\xBDz");
}

} // namespace
