/*
 * Tests the reading of IPA text into phones, together with the NFC and UTF-8 functions. scan_ipa
 * accepts vowels, consonants and pauses, while ipa_to_phones gives a result only when the text
 * holds at least one phone and nothing but consonants. Marks such as length or aspiration change
 * the phone before them, whereas a stress mark waits for the next vowel.
 */
#include "phone_symbols.h"
#include "phonetics/ipa.h"
#include "phonetics/ipa_nfc_tables.h"
#include "phonetics/utf8.h"

#include <gtest/gtest.h>

#include <random>

namespace velodrae::phonetics {
namespace {

using testing::symbols;
using Symbols = std::vector<std::string>;

std::vector<Phone> convert(std::string_view text) {
    auto phones = ipa_to_phones(text, 0.0, 0.0);
    EXPECT_TRUE(phones.has_value()) << text;
    // An absent result has already been recorded as a failure; the empty list lets a caller that
    // compares whole lists carry on.
    return phones.value_or(std::vector<Phone>{});
}

TEST(IpaToPhones, SpellingsOfOneSymbolGiveOnePhone) {
    // A tie bar above or below, a ligature letter and two plain letters all give one affricate.
    // "ʈʂ" and "tɹ" stay two phones, and the unknown "Q" is dropped without spoiling the t before
    // it.
    const std::vector<std::pair<std::string, Symbols>> cases = {
        {"t\u0361\u0283", {"tʃ"}}, {"tʃ", {"tʃ"}},     {"ʧ", {"tʃ"}},
        {"d\u0361\u0292", {"dʒ"}}, {"dʒ", {"dʒ"}},     {"ʤ", {"dʒ"}},
        {"\u0261", {"g"}},         {"ts", {"ts"}},     {"ʈʂ", {"ʈ", "ʂ"}},
        {"tɹ", {"t", "ɹ"}},        {"t\u032A", {"t"}}, {"tQ", {"t"}},
        {"t\u035Cs", {"ts"}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(symbols(convert(text)), expected) << text;
    }
    for (const char* single : {"l", "d", "s", "f", "m", "n", "h", "b", "p", "j"}) {
        EXPECT_EQ(symbols(convert(single)), Symbols{single});
    }
}

TEST(IpaToPhones, SpaceEndsAWord) {
    const auto phones = convert("t s");
    ASSERT_EQ(symbols(phones), (Symbols{"t", "s"}));
    // The space marks the phone before it. No space follows the s, so its word_end stays absent
    // rather than false.
    EXPECT_EQ(phones[0].word_end, true);
    EXPECT_FALSE(phones[1].word_end.has_value());
}

TEST(IpaToPhones, MarksActOnTheLastPhone) {
    EXPECT_EQ(convert("pʰ")[0].aspirated, true);
    EXPECT_EQ(convert("p˭")[0].aspirated, false);
    // A mark takes hold only where it fits: ʱ is kept on b and dʒ but ignored on p and m, and ʲ is
    // kept on k but ignored on h. An ignored mark leaves the field absent.
    EXPECT_EQ(convert("bʱ")[0].breathy, true);
    EXPECT_EQ(convert("dʒʱ")[0].breathy, true);
    EXPECT_FALSE(convert("pʱ")[0].breathy.has_value());
    EXPECT_FALSE(convert("mʱ")[0].breathy.has_value());
    EXPECT_EQ(convert("kʲ")[0].palatalized, true);
    EXPECT_FALSE(convert("hʲ")[0].palatalized.has_value());

    const auto stressed = convert("ˈp");
    // The stress mark finds no vowel here, so p keeps 0; in "ˈpa" the mark passes over p and gives
    // a the 1.
    EXPECT_EQ(stressed[0].stress, 0);
    EXPECT_FALSE(stressed[0].duration.has_value());
}

TEST(IpaToPhones, LengthMarksStretchTheDuration) {
    // Each mark multiplies the duration by 1.7, and a plain colon counts as one. From 0.09, one
    // mark gives 0.153 and two give 0.2601.
    EXPECT_DOUBLE_EQ(*convert("pː")[0].duration, 0.09 * 1.7);
    EXPECT_DOUBLE_EQ(*convert("p:")[0].duration, 0.153);
    EXPECT_DOUBLE_EQ(*convert("pːː")[0].duration, 0.2601);
}

TEST(IpaToPhones, NothingOrNonConsonantsGiveAnAbsentResult) {
    // One vowel makes the whole text fail, even after a good consonant as in "pa". "p,t" fails
    // because the comma adds a pause, and "ʰ" because it has no phone to act on. Both spellings of
    // é are tried, composed and split.
    for (std::string_view text :
         {"", " ", "ˈ", "a", "pa", "aɪ", "p,t", "e\u0301", "\u00E9", "\xFF\xFE", "ʰ"}) {
        EXPECT_FALSE(ipa_to_phones(text, 0.0, 0.0).has_value()) << text;
    }
}

TEST(ScanIpa, VowelsTakeStressNasalAndBreathyMarks) {
    const auto stressed = scan_ipa("ˈpa");
    ASSERT_EQ(symbols(stressed), (Symbols{"p", "a"}));
    EXPECT_EQ(stressed[0].stress, 0);
    EXPECT_EQ(stressed[1].stress, 1);
    EXPECT_EQ(scan_ipa("ˌaɪ")[0].stress, 2);
    EXPECT_EQ(scan_ipa("\u00E3")[0].nasalized, true); // composed, then split again by the aliases
    EXPECT_EQ(scan_ipa("a\u0324")[0].breathy, true);
    // The tilde follows the length mark yet still reaches the a, so both changes land on one
    // phone: 0.15 times 1.7 is 0.255.
    const auto long_nasal = scan_ipa("aː\u0303");
    ASSERT_EQ(long_nasal.size(), 1u);
    EXPECT_DOUBLE_EQ(*long_nasal[0].duration, 0.15 * 1.7);
    EXPECT_EQ(long_nasal[0].nasalized, true);
    EXPECT_FALSE(scan_ipa("p\u0303")[0].nasalized.has_value());
}

TEST(ScanIpa, CommaAddsAPause) {
    const auto phones = scan_ipa("p,t");
    ASSERT_EQ(symbols(phones), (Symbols{"p", "_", "t"}));
    // A comma ends the word like a space and then adds a "_" phone of 0.16. The pause has no
    // stress value, unlike a consonant, which has 0.
    EXPECT_EQ(phones[0].word_end, true);
    EXPECT_DOUBLE_EQ(*phones[1].duration, 0.16);
    EXPECT_FALSE(phones[1].stress.has_value());
}

TEST(IpaSymbols, VowelSymbolTest) {
    EXPECT_TRUE(is_vowel_symbol("a"));
    EXPECT_TRUE(is_vowel_symbol("ɚ"));
    EXPECT_TRUE(is_vowel_symbol("aɪ"));
    EXPECT_FALSE(is_vowel_symbol("tʃ"));
    EXPECT_FALSE(is_vowel_symbol("_"));
    EXPECT_FALSE(is_vowel_symbol(""));
    EXPECT_EQ(ipa_symbol_set().size(), 106u);
}

TEST(IpaToPhones, RandomAndLongTextIsSafe) {
    std::mt19937 random(99);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 300; ++round) {
        std::string text(static_cast<size_t>(round % 64), '\0');
        for (char& c : text) {
            c = static_cast<char>(byte(random));
        }
        if (const auto phones = ipa_to_phones(text, 0.0, 0.0)) {
            // Text without phones must give an absent result, so a list that is present can never
            // be empty.
            EXPECT_FALSE(phones->empty());
        }
    }
    // Many marks in one run are ordered and dropped without trouble.
    std::string marks = "t";
    for (int i = 0; i < 5000; ++i) {
        // The mark below comes first and the one above second, so the joined run is far from
        // canonical order and the sort has real work to do.
        marks += i % 2 ? "\u0346" : "\u032A"; // bridges above and below: nothing composes with them
    }
    EXPECT_EQ(symbols(convert(marks)), Symbols{"t"});
}

TEST(NormaliseNfc, ComposesReordersAndDecomposes) {
    // e + acute composes; a dot below (class 220) sorts before an acute (class 230).
    EXPECT_EQ(normalise_nfc(U"e\u0301"), U"\u00E9");
    // The dot below moves in front of the acute and joins the a as U+1EA1. The acute stays
    // separate, since Unicode has no single character for all three.
    EXPECT_EQ(normalise_nfc(U"a\u0301\u0323"), U"\u1EA1\u0301");
    // U+0340 decomposes to the grave, which composes again.
    EXPECT_EQ(normalise_nfc(U"a\u0340"), U"\u00E0");
    // The table uses its own class numbers, not the 230 and 220 of Unicode. Sorting needs only
    // their order, and 46 for the dot below still comes before 51 for the acute; 0 marks a
    // character that does not combine.
    EXPECT_EQ(ipa_nfc_tables().combining_class(0x0301), 51);
    EXPECT_EQ(ipa_nfc_tables().combining_class(0x0041), 0);
    EXPECT_EQ(ipa_nfc_tables().combining_class(0x0323), 46);
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
    EXPECT_EQ(decode_utf8("a\xC3\xA9"), U"a\u00E9");
    EXPECT_EQ(decode_utf8("\xC0\xAF"), U"\uFFFD\uFFFD");   // overlong lead, stray continuation
    // The three bytes form one unit and give one replacement character, whereas 0xC0 can never
    // start a sequence, so the two bytes above are replaced one by one.
    EXPECT_EQ(decode_utf8("\xED\xA0\x80"), U"\uFFFD");     // surrogate
    EXPECT_EQ(decode_utf8("\xE2\x82"), U"\uFFFD");         // truncated
    EXPECT_EQ(decode_utf8("\xF4\x90\x80\x80"), U"\uFFFD"); // beyond U+10FFFF
    EXPECT_EQ(encode_utf8(U"\U0001F600"), "\xF0\x9F\x98\x80");
}

} // namespace
} // namespace velodrae::phonetics
