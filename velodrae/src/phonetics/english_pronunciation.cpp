/*
 * Turns one English word into phones. letter_to_sound lower-cases and trims the word, then tries
 * the fixed readings, the dictionary and the letter rules in that order and returns from the first
 * that applies. The first two sources hold ARPAbet text, which arpabet_to_phones converts with its
 * stress digits, while the letter rules write IPA directly and place a stress of their own. The
 * dictionary comes from the caller, so nothing here changes between calls.
 */
#include "phonetics/english_pronunciation.h"

#include "phonetics/embedded_data.h"
#include "phonetics/utf8.h"

#include <array>

namespace velodrae::phonetics {
namespace {

struct Heteronym {
    std::string_view word;
    std::string_view pronunciation;
};

// Fixed readings whatever the list says.
constexpr std::array<Heteronym, 6> kHeteronymOverrides = {{
    {"close", "K L OW1 Z"},
    {"wound", "W UW1 N D"},
    {"wind", "W IH1 N D"},
    {"read", "R IY1 D"},
    {"live", "L IH1 V"},
    {"lead", "L IY1 D"},
}};

struct ArpabetRow {
    std::string_view arpabet;
    std::string_view ipa;
};

constexpr std::array<ArpabetRow, 39> kArpabetToIpa = {{
    {"AA", "ɑ"}, {"AE", "æ"},  {"AH", "ʌ"},  {"AO", "ɔ"}, {"AW", "aʊ"}, {"AY", "aɪ"}, {"EH", "ɛ"},
    {"ER", "ɝ"}, {"EY", "eɪ"}, {"IH", "ɪ"},  {"IY", "i"}, {"OW", "oʊ"}, {"OY", "ɔɪ"}, {"UH", "ʊ"},
    {"UW", "u"}, {"B", "b"},   {"CH", "tʃ"}, {"D", "d"},  {"DH", "ð"},  {"F", "f"},   {"G", "g"},
    {"HH", "h"}, {"JH", "dʒ"}, {"K", "k"},   {"L", "l"},  {"M", "m"},   {"N", "n"},   {"NG", "ŋ"},
    {"P", "p"},  {"R", "ɹ"},   {"S", "s"},   {"SH", "ʃ"}, {"T", "t"},   {"TH", "θ"},  {"V", "v"},
    {"W", "w"},  {"Y", "j"},   {"Z", "z"},   {"ZH", "ʒ"},
}};

// Includes ə and ɚ, which no ARPAbet row gives: they come from the unstressed AH and ER and from
// the letter rules. A symbol must be spelled here exactly as those sources spell it, or its stress
// is lost.
constexpr std::array<std::string_view, 17> kEnglishVowels = {"i", "u", "ɑ", "æ",  "ʌ",  "ə",  "ɔ",  "ɛ", "ɝ",
                                                             "ɚ", "ɪ", "ʊ", "aʊ", "aɪ", "eɪ", "oʊ", "ɔɪ"};

// In contexts "C" is any character but a vowel letter, "V" a vowel letter, "#" outside the word.
struct LetterRule {
    // Context read outwards from the letters: the last character of this pattern stands directly
    // before them.
    std::string_view left;
    std::string_view letters;
    // Read forwards, so "CV" asks for a non-vowel letter right after the letters and a vowel
    // letter after that.
    std::string_view right;
    std::string_view output; // IPA symbols separated by spaces; empty is silent
};

// Order is priority, since apply_letter_rules takes the first row that fits. Longer spellings and
// rows with a context must stand before the general row for the same letter: "tch" would never be
// reached below "t", nor "ng" at the word end below the plain "ng".
constexpr std::array<LetterRule, 90> kLetterRules = {{
    {"", "tion", "", "ʃ ə n"}, {"", "sion", "", "ʒ ə n"}, {"", "ture", "", "tʃ ɚ"}, {"", "ough", "#", "oʊ"},
    {"", "augh", "", "ɔ"},     {"", "igh", "", "aɪ"},     {"", "eigh", "", "eɪ"},   {"", "tch", "", "tʃ"},
    {"", "dge", "", "dʒ"},     {"", "sch", "", "s k"},    {"", "ch", "", "tʃ"},     {"", "sh", "", "ʃ"},
    {"", "th", "", "θ"},       {"", "ph", "", "f"},       {"", "wh", "", "w"},      {"", "ck", "", "k"},
    {"", "ng", "#", "ŋ"},      {"", "ng", "", "ŋ g"},     {"", "qu", "", "k w"},    {"#", "kn", "", "n"},
    {"#", "wr", "", "ɹ"},      {"", "gh", "", ""},        {"", "ee", "", "i"},      {"", "ea", "", "i"},
    {"", "oo", "", "u"},       {"", "ou", "", "aʊ"},      {"", "ow", "#", "oʊ"},    {"", "ow", "", "aʊ"},
    {"", "oi", "", "ɔɪ"},      {"", "oy", "", "ɔɪ"},      {"", "ai", "", "eɪ"},     {"", "ay", "", "eɪ"},
    {"", "au", "", "ɔ"},       {"", "aw", "", "ɔ"},       {"", "ie", "#", "aɪ"},    {"", "ie", "", "i"},
    {"", "ei", "", "eɪ"},      {"", "ey", "#", "i"},      {"", "oa", "", "oʊ"},     {"", "ue", "#", "u"},
    {"", "er", "#", "ɚ"},      {"", "er", "C", "ɝ"},      {"", "ir", "", "ɝ"},      {"", "ur", "", "ɝ"},
    {"", "or", "", "ɔ ɹ"},     {"", "ar", "", "ɑ ɹ"},     {"", "le", "#", "ə ɫ"},   {"", "ed", "#", "d"},
    {"", "es", "#", "z"},      {"C", "s", "#", "s"},      {"V", "s", "#", "z"},     {"", "y", "#", "i"},
    {"#", "y", "", "j"},       {"C", "y", "", "aɪ"},      {"", "e", "#", ""},       {"", "a", "CV", "eɪ"},
    {"", "a", "", "æ"},        {"", "e", "", "ɛ"},        {"", "i", "CV", "aɪ"},    {"", "i", "", "ɪ"},
    {"", "o", "CV", "oʊ"},     {"", "o", "", "ɑ"},        {"", "u", "CV", "u"},     {"", "u", "", "ʌ"},
    {"", "y", "", "ɪ"},        {"", "c", "e", "s"},       {"", "c", "i", "s"},      {"", "c", "y", "s"},
    {"", "c", "", "k"},        {"", "g", "e", "dʒ"},      {"", "g", "i", "dʒ"},     {"", "g", "", "g"},
    {"", "x", "", "k s"},      {"", "j", "", "dʒ"},       {"", "q", "", "k"},       {"", "b", "", "b"},
    {"", "d", "", "d"},        {"", "f", "", "f"},        {"", "h", "", "h"},       {"", "k", "", "k"},
    {"", "l", "", "l"},        {"", "m", "", "m"},        {"", "n", "", "n"},       {"", "p", "", "p"},
    {"", "r", "", "ɹ"},        {"", "s", "", "s"},        {"", "t", "", "t"},       {"", "v", "", "v"},
    {"", "w", "", "w"},        {"", "z", "", "z"},
}};

bool is_vowel_letter_of_word(char32_t c) {
    return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u' || c == U'y';
}

// One context character against the word at a position that may lie outside it.
bool context_matches(char pattern, const std::u32string& word, long position) {
    const bool outside = position < 0 || position >= static_cast<long>(word.size());
    if (pattern == '#') {
        return outside;
    }
    // Past either end of the word only "#" can match. "C" needs a real character there, so "er" in
    // "herd" meets the "C" row while "er" in "her" meets the "#" row.
    if (outside) {
        return false;
    }
    const char32_t c = word[static_cast<size_t>(position)];
    if (pattern == 'C') {
        return !is_vowel_letter_of_word(c);
    }
    if (pattern == 'V') {
        return is_vowel_letter_of_word(c);
    }
    return c == static_cast<unsigned char>(pattern);
}

bool rule_matches(const LetterRule& rule, const std::u32string& word, size_t p) {
    if (p + rule.letters.size() > word.size()) {
        return false;
    }
    for (size_t k = 0; k < rule.letters.size(); ++k) {
        if (word[p + k] != static_cast<unsigned char>(rule.letters[k])) {
            return false;
        }
    }
    // Walks left from the match, pairing the last pattern character with position p - 1. The
    // arithmetic is signed because at p = 0 the position is -1, which context_matches reads as
    // outside the word.
    for (size_t k = 0; k < rule.left.size(); ++k) {
        const char pattern = rule.left[rule.left.size() - 1 - k];
        if (!context_matches(pattern, word, static_cast<long>(p) - 1 - static_cast<long>(k))) {
            return false;
        }
    }
    const long after = static_cast<long>(p + rule.letters.size());
    for (size_t k = 0; k < rule.right.size(); ++k) {
        if (!context_matches(rule.right[k], word, after + static_cast<long>(k))) {
            return false;
        }
    }
    return true;
}

// Changes just the bytes A to Z. The bytes of a multi-byte UTF-8 character lie outside that range,
// so such characters pass through whole.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

} // namespace

PronouncingDictionary parse_pronouncing_dictionary(std::string_view text) {
    PronouncingDictionary dictionary;
    size_t line_start = 0;
    // The comparison includes the end, so text that ends in a newline gives one last empty line,
    // which has no TAB and is skipped. After the final line line_start is size + 1 and the loop
    // stops.
    while (line_start <= text.size()) {
        size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) {
            line_end = text.size();
        }
        const std::string_view line = text.substr(line_start, line_end - line_start);
        const size_t tab = line.find('\t');
        if (tab != std::string_view::npos && tab > 0) {
            // A word listed twice keeps its last pronunciation. The text after the TAB may be
            // empty; letter_to_sound treats such an entry as absent.
            dictionary.insert_or_assign(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
        }
        line_start = line_end + 1;
    }
    return dictionary;
}

PronouncingDictionary load_pronouncing_dictionary() {
    return parse_pronouncing_dictionary(embedded_pronouncing_list());
}

std::optional<std::string_view> arpabet_to_ipa(std::string_view arpabet) {
    for (const auto& row : kArpabetToIpa) {
        if (row.arpabet == arpabet) {
            return row.ipa;
        }
    }
    return std::nullopt;
}

bool is_english_vowel(std::string_view symbol) {
    for (auto vowel : kEnglishVowels) {
        if (vowel == symbol) {
            return true;
        }
    }
    return false;
}

// Splits at white space, takes the stress digit off each token and looks up the rest. "K L OW1 Z"
// becomes k, l, oʊ with stress 1, and z. Tokens without a table row are dropped without stopping
// the others.
std::vector<Phone> arpabet_to_phones(std::string_view pronunciation) {
    std::vector<Phone> phones;
    const std::u32string code_points = decode_utf8(pronunciation);
    size_t i = 0;
    while (i < code_points.size()) {
        while (i < code_points.size() && is_space(code_points[i])) {
            ++i;
        }
        size_t end = i;
        while (end < code_points.size() && !is_space(code_points[end])) {
            ++end;
        }
        if (end == i) {
            break;
        }
        std::u32string token = code_points.substr(i, end - i);
        i = end;
        // A token without a digit counts as unstressed, so a bare "AH" is reduced just like "AH0".
        std::uint8_t stress = 0;
        if (const char32_t last = token.back(); last == U'0' || last == U'1' || last == U'2') {
            stress = static_cast<std::uint8_t>(last - U'0');
            token.pop_back();
        }
        // A token that was a lone digit is empty by now and names no phone.
        if (token.empty()) {
            continue;
        }
        const std::string arpabet = encode_utf8(token);
        auto ipa = arpabet_to_ipa(arpabet);
        if (!ipa) {
            continue;
        }
        // The table gives the stressed vowels, so the reduced ones are put in here: AH0 gives ə
        // where AH1 stays ʌ, and ER0 gives ɚ where ER1 stays ɝ.
        if (stress == 0 && arpabet == "AH") {
            ipa = "ə";
        } else if (stress == 0 && arpabet == "ER") {
            ipa = "ɚ";
        }
        Phone phone;
        phone.symbol = std::string(*ipa);
        // A digit on a consonant is discarded, so consonants carry stress 0.
        phone.stress = is_english_vowel(phone.symbol) ? stress : 0;
        phones.push_back(std::move(phone));
    }
    return phones;
}

// Reads the word left to right, one rule per step. "making" gives m, then eɪ because k and i after
// the "a" fit "CV", then k, ɪ and, from "ng" at the word end, ŋ. The word must already be in lower
// case, as the rules are.
std::vector<Phone> apply_letter_rules(std::string_view word) {
    const std::u32string letters = decode_utf8(word);
    // These views point into kLetterRules, which lives as long as the program, so they stay valid
    // until the phones copy them.
    std::vector<std::string_view> symbols;
    size_t p = 0;
    while (p < letters.size()) {
        const LetterRule* match = nullptr;
        for (const auto& rule : kLetterRules) {
            if (rule_matches(rule, letters, p)) {
                match = &rule;
                break;
            }
        }
        // A character without a rule, such as the apostrophe in "don't", is passed over and makes
        // no sound.
        if (match == nullptr) {
            ++p;
            continue;
        }
        std::string_view output = match->output;
        // An empty output adds no symbol, yet its letters are still consumed below. That is how a
        // final "e" stays silent.
        while (!output.empty()) {
            const size_t space = output.find(' ');
            symbols.push_back(output.substr(0, space));
            output = space == std::string_view::npos ? std::string_view() : output.substr(space + 1);
        }
        // Advances over the rule's letters alone. Its context characters are still to be read by
        // later steps.
        p += match->letters.size();
    }
    std::vector<Phone> phones;
    // Rules carry no stress, so the first vowel of the word gets the primary stress and the later
    // ones get 0: in "making" eɪ has 1 and ɪ has 0.
    bool stressed = false;
    for (auto symbol : symbols) {
        Phone phone;
        phone.symbol = std::string(symbol);
        const bool primary = !stressed && is_english_vowel(symbol);
        stressed = stressed || primary;
        phone.stress = primary ? 1 : 0;
        phones.push_back(std::move(phone));
    }
    return phones;
}

std::vector<Phone> letter_to_sound(const PronouncingDictionary& dictionary, std::string_view word) {
    std::string lowered = ascii_lower(word);
    const size_t first = lowered.find_first_not_of('\'');
    // Covers both an empty word and one made only of apostrophes. Past this point a last character
    // that is not an apostrophe must exist, so the length computed below is valid.
    if (first == std::string::npos) {
        return {};
    }
    // Strips apostrophes at the two ends only: "'don't'" is looked up as "don't".
    lowered = lowered.substr(first, lowered.find_last_not_of('\'') - first + 1);
    // Comes before the dictionary so that these words keep one reading even if the list has
    // another.
    for (const auto& heteronym : kHeteronymOverrides) {
        if (heteronym.word == lowered) {
            return arpabet_to_phones(heteronym.pronunciation);
        }
    }
    if (const auto it = dictionary.find(lowered); it != dictionary.end() && !it->second.empty()) {
        return arpabet_to_phones(it->second);
    }
    return apply_letter_rules(lowered);
}

} // namespace velodrae::phonetics
