/*
 * Tests how parse_lyrics cuts text into words, passes them to the English or Korean rules and
 * gathers the syllables in one list. It also covers what falls between words: hyphens, holds,
 * punctuation, changes of script and the limits on work. divide_syllables and is_legal_onset are
 * tested directly with hand-made phones, so those cases do not depend on any dictionary entry.
 */
#include "phone_symbols.h"
#include "phonetics/lyric_parser.h"

#include <gtest/gtest.h>

namespace velodrae::phonetics {
namespace {

using testing::describe;
using Lines = std::vector<std::string>;

class LyricParser : public ::testing::Test {
protected:
    std::vector<LyricSyllable> parse(std::string_view text) const {
        return parse_lyrics(text, LyricRules{english, korean});
    }

    // Members are initialised in the order they are declared, so the dictionary must stay above
    // the English rules that are built from it.
    PronouncingDictionary dictionary = load_pronouncing_dictionary();
    EnglishRules english{dictionary};
    KoreanRules korean;
};

std::vector<Phone> phones_of(std::initializer_list<const char*> symbols) {
    std::vector<Phone> out;
    for (const char* symbol : symbols) {
        // Only the symbol is set; the other fields keep their defaults, which is enough because
        // the division is compared by symbols.
        Phone phone;
        phone.symbol = symbol;
        out.push_back(phone);
    }
    return out;
}

TEST_F(LyricParser, RightSingleQuoteIsAnApostrophe) {
    EXPECT_EQ(describe(parse("don\u2019t")), describe(parse("don't")));
    EXPECT_EQ(parse("don't").size(), 1u);
}

TEST_F(LyricParser, HyphenatedPartsAreSyllabifiedApart) {
    // The hyphen divides syllables but not the word. The s stays at the end of "ice" instead of
    // joining the k ɹ that follows, and only the second part is last in the word.
    const auto syllables = parse("ice-cream");
    ASSERT_EQ(syllables.size(), 2u);
    EXPECT_EQ(describe(syllables[0]), " | aɪ | s");
    EXPECT_EQ(describe(syllables[1]), "k ɹ | i | m");
    EXPECT_FALSE(syllables[0].last_in_word);
    EXPECT_TRUE(syllables[1].last_in_word);
}

TEST_F(LyricParser, StandaloneTildeHoldsThePreviousNucleus) {
    const auto syllables = parse("love ~ you");
    ASSERT_EQ(syllables.size(), 3u);
    const LyricSyllable& hold = syllables[1];
    EXPECT_TRUE(hold.is_hold());
    // A hold repeats the vowel before it without any consonants and counts as a word of its own.
    EXPECT_EQ(hold.nucleus, syllables[0].nucleus);
    EXPECT_TRUE(hold.onset.empty());
    EXPECT_TRUE(hold.coda.empty());
    EXPECT_TRUE(hold.last_in_word);
    EXPECT_FALSE(syllables[0].continuation.has_value());
    EXPECT_EQ(describe(syllables[2]), "j | u | ");

    // A tilde or hyphen is a hold only when it stands alone; touching a letter on either side, it
    // merely separates or joins.
    for (std::string_view touching : {"love~ you", "love-you", "love ~you"}) {
        for (const auto& syllable : parse(touching)) {
            EXPECT_FALSE(syllable.is_hold()) << touching;
        }
    }
    // A hold needs an earlier vowel to repeat, so a leading hyphen gives nothing, while one after
    // "la" adds a second syllable.
    EXPECT_EQ(parse("- la").size(), 1u);
    EXPECT_EQ(parse("la -").size(), 2u);
}

TEST_F(LyricParser, PunctuationDigitsAndOtherScriptsOnlySeparate) {
    EXPECT_EQ(describe(parse("Hello, world.")), describe(parse("hello world")));
    EXPECT_EQ(parse("hello world").size(), 3u);
    for (std::string_view nothing : {"", "   ", "123 456", "hmm shh", "ㅋㅋ", "...!?", "\xFF\xFE"}) {
        EXPECT_TRUE(parse(nothing).empty()) << nothing;
    }
}

TEST_F(LyricParser, LanguagesMixWordByWord) {
    const auto mixed = parse("사랑 love");
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_EQ(describe(mixed[0]), "s | a | ");
    EXPECT_EQ(describe(mixed[1]), "ɾ | a | ŋ");
    EXPECT_EQ(mixed[2].nucleus.symbol, "ʌ");

    // A change of script ends the word even without a space, so "pop" is complete before the
    // Korean syllable starts.
    const auto joined = parse("pop팝");
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_TRUE(joined[0].last_in_word);
    EXPECT_EQ(describe(joined[1]), "p | a | p");
}

TEST_F(LyricParser, LimitsBoundTheWork) {
    const LyricRules rules{english, korean};
    EXPECT_EQ(parse_lyrics("la la la la", rules, LyricLimits{2, SIZE_MAX}).size(), 2u);
    // The limit counts sung syllables, so holds before it do not use it up.
    EXPECT_EQ(parse_lyrics("la ~ ~ la la", rules, LyricLimits{2, SIZE_MAX}).size(), 4u);
    // SIZE_MAX leaves the syllable count unlimited, so only the second limit acts. Set to 3, it
    // makes "banana" give the same single syllable as "ban".
    const auto cut = parse_lyrics("banana", rules, LyricLimits{SIZE_MAX, 3});
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(describe(cut[0]), describe(parse("ban")[0]));
}

TEST(DivideSyllables, OnsetsAreMaximisedFromTheEndOfTheCluster) {
    // A cluster is tried from its end: before æ, ɹ, then t ɹ, then s t ɹ may start a syllable, but
    // k s t ɹ may not, so k closes the first one. ŋ cannot start a syllable and stays behind, two
    // vowels in a row simply split, and phones without a vowel give no syllable.
    const std::vector<std::pair<std::vector<Phone>, Lines>> cases = {
        {phones_of({"ɛ", "k", "s", "t", "ɹ", "æ"}), {" | ɛ | k", "s t ɹ | æ | "}},
        {phones_of({"s", "ɪ", "ŋ", "ɚ"}), {"s | ɪ | ŋ", " | ɚ | "}},
        {phones_of({"s", "ɪ", "ŋ", "g", "ɚ"}), {"s | ɪ | ŋ", "g | ɚ | "}},
        {phones_of({"t", "æ", "b", "ə", "ɫ"}), {"t | æ | ", "b | ə | ɫ"}},
        {phones_of({"u", "i"}), {" | u | ", " | i | "}},
        {phones_of({"h", "m", "m"}), {}},
    };
    for (const auto& [phones, expected] : cases) {
        EXPECT_EQ(describe(divide_syllables(phones)), expected);
    }
    // The cluster is passed as one string of joined symbols, without the spaces that describe()
    // puts between phones.
    EXPECT_TRUE(is_legal_onset("spl"));
    for (const char* illegal : {"ŋ", "ɫ", "ts", "tl"}) {
        EXPECT_FALSE(is_legal_onset(illegal)) << illegal;
    }
}

TEST_F(LyricParser, StressTravelsWithThePhones) {
    const auto syllables = parse("about");
    ASSERT_EQ(syllables.size(), 2u);
    // The dictionary row for this word is AH0 B AW1 T, so the digits 0 and 1 must arrive on the
    // two vowels in that order.
    EXPECT_EQ(syllables[0].nucleus.stress, 0);
    EXPECT_EQ(syllables[1].nucleus.stress, 1);
    EXPECT_EQ(describe(syllables[1]), "b | aʊ | t");
}

} // namespace
} // namespace velodrae::phonetics
