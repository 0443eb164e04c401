/*
 * Tests how KoreanRules turns a Korean word into syllables whose sounds change where two of them
 * meet. A final consonant may move to the next syllable, merge with its first consonant or become
 * more like it. The example table compares symbols only; further tests cover aspiration, the end
 * of the word and the full range of composed syllables.
 */
#include "phone_symbols.h"
#include "phonetics/korean_rules.h"
#include "phonetics/utf8.h"

#include <gtest/gtest.h>

namespace velodrae::phonetics {
namespace {

using testing::describe;
using Lines = std::vector<std::string>;

std::vector<LyricSyllable> syllabify(std::string_view word) {
    return KoreanRules{}.syllabify(word);
}

TEST(KoreanRules, BoundaryRulesGiveTheExamples) {
    // In the first row the final consonant of the second syllable moves into the empty start of
    // the third, which leaves "g | u | " and then "g | ʌ | ". In 국물 it cannot move, so it becomes
    // ŋ before m. Single-syllable rows such as 값 show a double final reduced to one sound.
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"한국어", {"h | a | n", "g | u | ", "g | ʌ | "}},
        {"좋아", {"tɕ | o | ", " | a | "}},
        {"좋고", {"tɕ | o | ", "k | o | "}},
        {"같이", {"k | a | ", "tɕ | i | "}},
        {"굳히다", {"k | u | ", "t | i | ", "d | a | "}},
        {"국물", {"k | u | ŋ", "m | u | l"}},
        {"독립", {"t | o | ŋ", "n | i | p"}},
        {"신라", {"ɕ | i | l", "l | a | "}},
        {"설날", {"s | ʌ | l", "l | a | l"}},
        {"놓는", {"n | o | n", "n | ɯ | n"}},
        {"읽다", {" | i | k", "t | a | "}},
        {"밟다", {"p | a | l", "d | a | "}},
        {"값", {"k | a | p"}},
        {"닭", {"t | a | k"}},
        {"삶", {"s | a | m"}},
        {"앉아", {" | a | n", "dʑ | a | "}},
        {"잃어", {" | i | ", "ɾ | ʌ | "}},
        {"밖에", {"p | a | ", "k | e | "}},
        {"사랑", {"s | a | ", "ɾ | a | ŋ"}},
        {"라", {"ɾ | a | "}},
        {"희", {"h | i | "}},
        {"의", {"ɰ | i | "}},
        {"시", {"ɕ | i | "}},
        {"쉬", {"s w | i | "}},
    };
    for (const auto& [word, expected] : cases) {
        EXPECT_EQ(describe(syllabify(word)), expected) << word;
    }
}

// The symbols alone do not separate the kinds of stop: 좋고 and 밖에 both show a k in the second
// syllable. The aspirated flag and the aspiration time tell them apart.
TEST(KoreanRules, StopsCarryTheirAspiration) {
    const auto joa = syllabify("좋아");
    EXPECT_EQ(joa[0].onset[0].aspirated, true);
    // The first consonant of this word gets 0.045, half of the 0.09 expected for the stops
    // produced by merging below.
    EXPECT_DOUBLE_EQ(*joa[0].onset[0].aspiration, 0.045);
    for (const char* word : {"좋고", "같이", "굳히다"}) {
        // The boundary rules act on the start of the second syllable, hence index 1.
        const Phone initial = syllabify(word)[1].onset[0];
        EXPECT_EQ(initial.aspirated, true) << word;
        EXPECT_DOUBLE_EQ(*initial.aspiration, 0.09) << word;
    }
    for (const char* word : {"읽다", "밖에"}) {
        const Phone initial = syllabify(word)[1].onset[0];
        // False and absent mean different things: these stops are marked as unaspirated, while the
        // voiced one below has no mark at all.
        EXPECT_EQ(initial.aspirated, false) << word;
        EXPECT_FALSE(initial.aspiration.has_value()) << word;
    }
    // Voiced lenis stops have neither.
    const Phone voiced = syllabify("한국어")[1].onset[0];
    EXPECT_FALSE(voiced.aspirated.has_value());
    EXPECT_FALSE(voiced.aspiration.has_value());
    EXPECT_FALSE(voiced.stress.has_value());
}

TEST(KoreanRules, OnlyTheLastSyllableEndsTheWord) {
    const auto syllables = syllabify("한국어");
    EXPECT_FALSE(syllables[0].last_in_word);
    EXPECT_FALSE(syllables[1].last_in_word);
    EXPECT_TRUE(syllables[2].last_in_word);
    EXPECT_FALSE(syllables[2].continuation.has_value());
    // Lone letters such as ㅋ are not composed syllables, and Latin letters do not belong to these
    // rules, so nothing is left.
    EXPECT_TRUE(syllabify("ㅋㅋ abc").empty());
}

TEST(KoreanRules, EverySyllableDecomposes) {
    // Each of the 11,172 syllables gives one syllable with a vowel and at most one coda phone.
    std::string word;
    KoreanRules rules;
    // Both ends are included: 0xD7A3 minus 0xAC00 plus 1 is 11,172.
    for (char32_t c = 0xAC00; c <= 0xD7A3; ++c) {
        EXPECT_TRUE(rules.is_word_start(c));
        const std::string one = encode_utf8(std::u32string(1, c));
        word += one;
        const auto syllables = rules.syllabify(one);
        ASSERT_EQ(syllables.size(), 1u);
        EXPECT_LE(syllables[0].coda.size(), 1u); // a lone syllable's coda is neutralised
        EXPECT_FALSE(syllables[0].nucleus.symbol.empty());
    }
    // All the syllables now form one word, so the boundary rules run at every join. They may
    // change sounds but must not add or lose a syllable.
    EXPECT_EQ(rules.syllabify(word).size(), 11172u);
    // The first value is a lone consonant letter, and the second is the code point just past the
    // last syllable.
    EXPECT_FALSE(rules.is_word_start(0x3131));
    EXPECT_FALSE(rules.is_word_start(0xD7A4));
}

} // namespace
} // namespace velodrae::phonetics
