/*
 * Tests how an English word becomes phones. letter_to_sound can answer from the pronouncing
 * dictionary or from the letter rules, and for some heteronyms its reading overrides the list;
 * arpabet_to_phones and apply_letter_rules are also tested alone. Symbols and stresses are
 * compared separately, so a wrong vowel and a wrong stress show up as different failures.
 */
#include "phone_symbols.h"
#include "phonetics/english_pronunciation.h"

#include <gtest/gtest.h>

namespace velodrae::phonetics {
namespace {

using testing::symbols;
using Symbols = std::vector<std::string>;

std::vector<int> stresses(const std::vector<Phone>& phones) {
    std::vector<int> out;
    for (const auto& phone : phones) {
        // An absent stress becomes -1, which keeps it apart from 0, the value of an unstressed
        // phone.
        out.push_back(phone.stress.has_value() ? *phone.stress : -1);
    }
    return out;
}

// GoogleTest builds a new fixture for each test, so no test sees a dictionary changed by another.
// The empty one holds no words, which leaves "nation" and "hmm" to the letter rules.
class EnglishPronunciation : public ::testing::Test {
protected:
    PronouncingDictionary dictionary = load_pronouncing_dictionary();
    PronouncingDictionary empty;
};

TEST_F(EnglishPronunciation, ListHoldsTheTellingRows) {
    EXPECT_GT(dictionary.size(), 1000u);
    // The stored text keeps the carriage return of its line, so expected values need it too. The
    // accuracy case further down passes such a string to arpabet_to_phones, which must not let the
    // ending spoil the last token.
    EXPECT_EQ(dictionary.at("a"), "AH0\r");
    EXPECT_EQ(dictionary.at("about"), "AH0 B AW1 T\r");
    EXPECT_EQ(dictionary.at("accuracy"), "AE1 K Y ER0 AH0 S IY0\r");
    EXPECT_EQ(dictionary.at("the"), "DH AH0\r");
    EXPECT_EQ(dictionary.at("yourself"), "Y ER0 S EH1 L F\r");
    for (const char* word : {"be", "he", "me", "we", "she", "i", "love", "heart", "night"}) {
        EXPECT_EQ(dictionary.count(word), 1u) << word;
    }
    // Their readings would contradict the letter rules, so the rules pronounce them.
    for (const char* word : {"though", "extra", "singer"}) {
        EXPECT_EQ(dictionary.count(word), 0u) << word;
    }
}

TEST_F(EnglishPronunciation, ParsingSkipsLinesWithoutAWordAndKeepsTheLastDuplicate) {
    // Four lines go in: the second has no tab and the third has nothing before its tab, so both
    // are skipped. The fourth replaces the "A" of the first, which leaves one word.
    const auto parsed = parse_pronouncing_dictionary("x\tA\r\nno tab\n\tEMPTY\r\nx\tB\r\n");
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed.at("x"), "B\r");
}

TEST_F(EnglishPronunciation, HeteronymsOverrideTheList) {
    // Capitals and surrounding apostrophes must not hide a heteronym: "Live", "LEAD" and "'read'"
    // are found like their plain lower-case forms.
    EXPECT_EQ(symbols(letter_to_sound(dictionary, "Live")), (Symbols{"l", "ɪ", "v"}));
    EXPECT_EQ(symbols(letter_to_sound(dictionary, "LEAD")), (Symbols{"l", "i", "d"}));
    EXPECT_EQ(symbols(letter_to_sound(dictionary, "'read'")), (Symbols{"ɹ", "i", "d"}));
    EXPECT_EQ(symbols(letter_to_sound(dictionary, "close")), (Symbols{"k", "l", "oʊ", "z"}));
}

TEST_F(EnglishPronunciation, ArpabetStressPicksTheVowelForm) {
    const auto the = arpabet_to_phones("DH AH0");
    EXPECT_EQ(symbols(the), (Symbols{"ð", "ə"}));
    EXPECT_EQ(stresses(the), (std::vector<int>{0, 0}));
    EXPECT_EQ(symbols(arpabet_to_phones("AH1")), Symbols{"ʌ"});
    EXPECT_EQ(stresses(arpabet_to_phones("AH1")), std::vector<int>{1});
    EXPECT_EQ(symbols(arpabet_to_phones("ER0")), Symbols{"ɚ"});
    EXPECT_EQ(symbols(arpabet_to_phones("ER1")), Symbols{"ɝ"});
    // A vowel without a digit takes its unstressed form: AH reads like AH0, not like AH1.
    EXPECT_EQ(symbols(arpabet_to_phones("AH")), Symbols{"ə"});
    const auto accuracy = arpabet_to_phones("AE1 K Y ER0 AH0 S IY0\r");
    EXPECT_EQ(symbols(accuracy), (Symbols{"æ", "k", "j", "ɚ", "ə", "s", "i"}));
    EXPECT_EQ(stresses(accuracy), (std::vector<int>{1, 0, 0, 0, 0, 0, 0}));
    // Unknown symbols and bare digits drop their token; a consonant's digit is not its stress.
    EXPECT_EQ(symbols(arpabet_to_phones("A C 1 E K")), Symbols{"k"});
    EXPECT_EQ(stresses(arpabet_to_phones("K1")), std::vector<int>{0});
}

TEST_F(EnglishPronunciation, LetterRulesGiveTheExamples) {
    // "ring" and "singer" differ on purpose: the g is silent at the end of the word but sounded
    // before "er". "it's" shows that an inner apostrophe adds no phone.
    const std::vector<std::pair<std::string, Symbols>> cases = {
        {"nation", {"n", "eɪ", "ʃ", "ə", "n"}},
        {"knight", {"n", "aɪ", "t"}},
        {"though", {"θ", "oʊ"}},
        {"make", {"m", "eɪ", "k"}},
        {"school", {"s", "k", "u", "l"}},
        {"it's", {"ɪ", "t", "s"}},
        {"ring", {"ɹ", "ɪ", "ŋ"}},
        {"singer", {"s", "ɪ", "ŋ", "g", "ɚ"}},
        {"extra", {"ɛ", "k", "s", "t", "ɹ", "æ"}},
        {"hmm", {"h", "m", "m"}},
    };
    for (const auto& [word, expected] : cases) {
        // Through the full lookup (these words are not in the list) and through the rules alone.
        EXPECT_EQ(symbols(letter_to_sound(dictionary, word)), expected) << word;
        EXPECT_EQ(symbols(apply_letter_rules(word)), expected) << word;
    }
    // The list knows "table"; the rules alone read its "a" short and its "le" dark.
    EXPECT_EQ(symbols(apply_letter_rules("table")), (Symbols{"t", "æ", "b", "ə", "ɫ"}));
    EXPECT_EQ(symbols(letter_to_sound(dictionary, "table")), (Symbols{"t", "eɪ", "b", "ə", "l"}));
    // The rules put stress 1 on the first vowel of "nation" and 0 on its other phones. "hmm" has
    // no vowel to carry stress, so it gets only zeros.
    EXPECT_EQ(stresses(letter_to_sound(empty, "nation")), (std::vector<int>{0, 1, 0, 0, 0}));
    EXPECT_EQ(stresses(letter_to_sound(empty, "hmm")), (std::vector<int>{0, 0, 0}));
}

TEST_F(EnglishPronunciation, ApostrophesAloneGiveNothing) {
    EXPECT_TRUE(letter_to_sound(dictionary, "'''").empty());
    EXPECT_TRUE(letter_to_sound(dictionary, "").empty());
}

} // namespace
} // namespace velodrae::phonetics
