/*
 * Turns a word of precomposed Hangul into sung syllables with their phones. syllabify splits each
 * code point into initial, glide, vowel and coda by arithmetic, then visits each pair of
 * neighbours and rewrites the left coda and the right initial in place. No boundary reads what
 * another one changes, so the sound rules do not cascade along the word. Phones are made only
 * after all boundaries are settled, because voicing and the sound of ㄹ depend on the final form of
 * the previous coda.
 */
#include "phonetics/korean_rules.h"

#include "phonetics/utf8.h"

#include <array>
#include <string_view>

namespace velodrae::phonetics {
namespace {

constexpr char32_t kFirstSyllable = 0xAC00;
constexpr char32_t kLastSyllable = 0xD7A3;
// 21 vowels times 28 coda forms.
constexpr char32_t kSyllablesPerInitial = 588;
constexpr char32_t kCodaForms = 28;
// The 588 syllables written with the silent initial ㅇ.
constexpr char32_t kFirstSilentInitial = 0xC544;
// ㅇ has index 11 in kKoreanInitials, so its block runs from 0xAC00 + 11 * 588 to 587 places
// further.
constexpr char32_t kLastSilentInitial = 0xC78F;
constexpr char32_t kNone = 0;

// This table and the two below are indexed by the arithmetic in decompose, so their order must
// follow the code point layout.
constexpr std::array<char32_t, 19> kKoreanInitials = {U'ㄱ', U'ㄲ', U'ㄴ', U'ㄷ', U'ㄸ', U'ㄹ', U'ㅁ',
                                                      U'ㅂ', U'ㅃ', U'ㅅ', U'ㅆ', U'ㅇ', U'ㅈ', U'ㅉ',
                                                      U'ㅊ', U'ㅋ', U'ㅌ', U'ㅍ', U'ㅎ'};

struct KoreanVowel {
    std::string_view glide;
    std::string_view vowel;
};

constexpr std::array<KoreanVowel, 21> kKoreanVowels = {{
    {"", "a"},  {"", "ɛ"},  {"j", "a"}, {"j", "ɛ"}, {"", "ʌ"},  {"", "e"},  {"j", "ʌ"},
    {"j", "e"}, {"", "o"},  {"w", "a"}, {"w", "ɛ"}, {"w", "e"}, {"j", "o"}, {"", "u"},
    {"w", "ʌ"}, {"w", "e"}, {"w", "i"}, {"j", "u"}, {"", "ɯ"},  {"ɰ", "i"}, {"", "i"},
}};

// Clusters are spelled as two letters so that the second can move on alone, while ㄲ and ㅆ stay one
// letter and move whole. Index 0 means no coda.
constexpr std::array<std::u32string_view, 28> kKoreanCodas = {
    U"",     U"ㄱ",   U"ㄲ",   U"ㄱㅅ", U"ㄴ",   U"ㄴㅈ", U"ㄴㅎ", U"ㄷ", U"ㄹ",   U"ㄹㄱ",
    U"ㄹㅁ", U"ㄹㅂ", U"ㄹㅅ", U"ㄹㅌ", U"ㄹㅍ", U"ㄹㅎ", U"ㅁ",   U"ㅂ", U"ㅂㅅ", U"ㅅ",
    U"ㅆ",   U"ㅇ",   U"ㅈ",   U"ㅊ",   U"ㅋ",   U"ㅌ",   U"ㅍ",   U"ㅎ"};

struct HangulParts {
    std::u32string coda; // at most two letters
    std::string_view glide;
    std::string_view vowel;
    char32_t initial = kNone;
};

// Maps a coda letter to the one it sounds as when unreleased. ㄸ, ㅃ and ㅉ have no case because no
// entry of kKoreanCodas contains them.
char32_t neutral(char32_t letter) {
    switch (letter) {
    case U'ㄱ':
    case U'ㄲ':
    case U'ㅋ':
        return U'ㄱ';
    case U'ㄷ':
    case U'ㅅ':
    case U'ㅆ':
    case U'ㅈ':
    case U'ㅊ':
    case U'ㅌ':
    case U'ㅎ':
        return U'ㄷ';
    case U'ㅂ':
    case U'ㅍ':
        return U'ㅂ';
    default:
        return letter;
    }
}

std::string_view neutral_symbol(char32_t letter) {
    switch (neutral(letter)) {
    case U'ㄱ':
        return "k";
    case U'ㄴ':
        return "n";
    case U'ㄷ':
        return "t";
    case U'ㄹ':
        return "l";
    case U'ㅁ':
        return "m";
    case U'ㅂ':
        return "p";
    default:
        return "ŋ";
    }
}

bool is_sonorant(char32_t letter) {
    return letter == U'ㄴ' || letter == U'ㄹ' || letter == U'ㅁ' || letter == U'ㅇ';
}
// Once a coda is neutralised, these three are the only letters left that are not sonorants.
bool is_plain_stop(char32_t letter) {
    return letter == U'ㄱ' || letter == U'ㄷ' || letter == U'ㅂ';
}

// ㄱ ㄷ ㅂ before a nasal become ㅇ ㄴ ㅁ.
char32_t nasalised(char32_t letter) {
    // Expects a letter that passed is_plain_stop; anything else would come out as ㅁ.
    return letter == U'ㄱ' ? U'ㅇ' : letter == U'ㄷ' ? U'ㄴ' : U'ㅁ';
}

// A coda reduced to the one letter it sounds as before a consonant or at the end.
std::u32string neutralised(const std::u32string& coda) {
    if (coda.empty()) {
        return coda;
    }
    if (coda.size() == 2 && coda[0] == U'ㄹ') {
        const char32_t second = coda[1];
        // Of the ㄹ clusters, ㄹㄱ, ㄹㅁ and ㄹㅍ sound their second letter, giving ㄱ, ㅁ and ㅂ; the rest
        // keep ㄹ. Other clusters keep the first letter, so ㅂㅅ gives ㅂ.
        const bool sounds_second = second == U'ㄱ' || second == U'ㅁ' || second == U'ㅍ';
        return std::u32string(1, sounds_second ? neutral(second) : U'ㄹ');
    }
    return std::u32string(1, neutral(coda[0]));
}

// Moves the last coda letter into the empty initial of the next syllable. In 읽어 the ㄱ moves and ㄹ
// stays; in 않아 the ㅎ is dropped first and then ㄴ moves. A coda ㅇ stays, leaving the next syllable
// without an initial.
void link_into_vowel(HangulParts& current, HangulParts& next) {
    auto& coda = current.coda;
    if (coda.empty()) {
        return;
    }
    if (coda.back() == U'ㅎ') {
        coda.pop_back();
        if (coda.empty()) {
            return;
        }
    }
    char32_t moved = coda.back();
    if (moved == U'ㅇ') {
        return;
    }
    coda.pop_back();
    // Before a plain i the moved stop turns into an affricate: 같이 gets ㅊ and 굳이 gets ㅈ.
    if (next.vowel == "i" && next.glide.empty()) {
        if (moved == U'ㅌ') {
            moved = U'ㅊ';
        } else if (moved == U'ㄷ') {
            moved = U'ㅈ';
        }
    }
    next.initial = moved;
}

// Expects a next syllable that has an initial. The coda's ㅎ is resolved first, since neutralising
// would turn a lone ㅎ into ㄷ and lose the aspiration it lends.
void meet_consonant(HangulParts& current, HangulParts& next) {
    auto& coda = current.coda;
    if (coda.empty()) {
        return;
    }
    char32_t& initial = next.initial;
    if (coda.back() == U'ㅎ') {
        coda.pop_back();
        switch (initial) {
        case U'ㄱ':
            initial = U'ㅋ';
            break;
        case U'ㄷ':
            initial = U'ㅌ';
            break;
        case U'ㅂ':
            initial = U'ㅍ';
            break;
        case U'ㅅ':
            initial = U'ㅆ';
            break;
        case U'ㅈ':
            initial = U'ㅊ';
            break;
        case U'ㄴ':
            // ㄹㅎ before ㄴ gives ㄹㄹ, as in 뚫는; both ㅎ alone and ㄴㅎ end as the coda ㄴ, as in 놓는.
            if (coda == U"ㄹ") {
                initial = U'ㄹ';
            } else {
                coda = U"ㄴ";
            }
            break;
        default:
            break;
        }
        // In 좋고 the ㅎ was the whole coda: ㄱ is now ㅋ and nothing remains to neutralise. In 많고 the
        // ㄴ is left and goes on.
        if (coda.empty()) {
            return;
        }
    }
    // Reducing first lets the cases below test only seven letters instead of every coda form.
    coda = neutralised(coda);
    const char32_t x = coda[0];
    switch (initial) {
    case U'ㅎ':
        // The stop and ㅎ fuse into one aspirate, so the coda empties: 축하 becomes 추카.
        if (is_plain_stop(x)) {
            coda.clear();
            initial = x == U'ㄱ' ? U'ㅋ' : x == U'ㄷ' ? U'ㅌ' : U'ㅍ';
        }
        break;
    case U'ㄹ':
        if (x == U'ㄴ') {
            coda = U"ㄹ";
        } else if (x != U'ㄹ') {
            // ㄹ survives only beside ㄴ or ㄹ. In 독립 it becomes ㄴ and the stop before it turns
            // nasal, giving 동닙; in 종로 the coda ㅇ stays as it is.
            initial = U'ㄴ';
            if (is_plain_stop(x)) {
                coda = std::u32string(1, nasalised(x));
            }
        }
        break;
    case U'ㄴ':
        if (x == U'ㄹ') {
            initial = U'ㄹ';
        } else if (is_plain_stop(x)) {
            coda = std::u32string(1, nasalised(x));
        }
        break;
    case U'ㅁ':
        if (is_plain_stop(x)) {
            coda = std::u32string(1, nasalised(x));
        }
        break;
    case U'ㄱ':
    case U'ㄷ':
    case U'ㅂ':
    case U'ㅅ':
    case U'ㅈ':
        // The coda stop stays and makes the next initial tense: 국밥 becomes 국빱.
        if (is_plain_stop(x)) {
            initial = initial == U'ㄱ'   ? U'ㄲ'
                      : initial == U'ㄷ' ? U'ㄸ'
                      : initial == U'ㅂ' ? U'ㅃ'
                      : initial == U'ㅅ' ? U'ㅆ'
                                         : U'ㅉ';
        }
        break;
    default:
        break;
    }
}

// The argument must be a Hangul syllable, or the table indexes run out of range. For 한 (0xD55C) s
// is 10588: 10588 / 588 is 18, ㅎ; the remainder 4 / 28 is 0, the vowel a; 10588 % 28 is 4, ㄴ.
HangulParts decompose(char32_t c) {
    const char32_t s = c - kFirstSyllable;
    HangulParts parts;
    const bool silent = c >= kFirstSilentInitial && c <= kLastSilentInitial;
    parts.initial = silent ? kNone : kKoreanInitials[s / kSyllablesPerInitial];
    const auto& vowel = kKoreanVowels[(s % kSyllablesPerInitial) / kCodaForms];
    parts.glide = vowel.glide;
    parts.vowel = vowel.vowel;
    parts.coda = std::u32string(kKoreanCodas[s % kCodaForms]);
    return parts;
}

constexpr double kLenisAspiration = 0.045;
constexpr double kAspirateAspiration = 0.09;

// Plain and tense stops share a symbol and differ in the aspirated flag, which is true or false; a
// voiced plain stop leaves it unset. The initial must not be kNone, which would fall through to
// "m".
Phone initial_phone(char32_t initial, bool voiced, bool palatal, const std::u32string& previous_coda) {
    Phone phone;
    auto lenis = [&](std::string_view plain, std::string_view voiced_symbol) {
        phone.symbol = std::string(voiced ? voiced_symbol : plain);
        if (!voiced) {
            phone.aspirated = true;
            phone.aspiration = kLenisAspiration;
        }
    };
    auto tense = [&](std::string_view symbol) {
        phone.symbol = std::string(symbol);
        phone.aspirated = false;
    };
    auto aspirate = [&](std::string_view symbol) {
        phone.symbol = std::string(symbol);
        phone.aspirated = true;
        phone.aspiration = kAspirateAspiration;
    };
    switch (initial) {
    case U'ㄱ':
        lenis("k", "g");
        break;
    case U'ㄷ':
        lenis("t", "d");
        break;
    case U'ㅂ':
        lenis("p", "b");
        break;
    case U'ㅈ':
        lenis("tɕ", "dʑ");
        break;
    case U'ㄲ':
        tense("k");
        break;
    case U'ㄸ':
        tense("t");
        break;
    case U'ㅃ':
        tense("p");
        break;
    case U'ㅉ':
        tense("tɕ");
        break;
    case U'ㅋ':
        aspirate("k");
        break;
    case U'ㅌ':
        aspirate("t");
        break;
    case U'ㅍ':
        aspirate("p");
        break;
    case U'ㅊ':
        aspirate("tɕ");
        break;
    case U'ㅅ':
    case U'ㅆ':
        phone.symbol = palatal ? "ɕ" : "s";
        break;
    case U'ㅎ':
        phone.symbol = voiced ? "ɦ" : "h";
        break;
    case U'ㄹ':
        phone.symbol = (!previous_coda.empty() && previous_coda.back() == U'ㄹ') ? "l" : "ɾ";
        break;
    case U'ㄴ':
        phone.symbol = "n";
        break;
    default:
        phone.symbol = "m";
        break;
    }
    return phone;
}

} // namespace

bool is_hangul_syllable(char32_t c) {
    return c >= kFirstSyllable && c <= kLastSyllable;
}

bool KoreanRules::is_word_start(char32_t c) const {
    return is_hangul_syllable(c);
}

bool KoreanRules::is_word_char(char32_t c) const {
    return is_hangul_syllable(c);
}

std::vector<LyricSyllable> KoreanRules::syllabify(std::string_view word) const {
    std::vector<HangulParts> parts;
    for (char32_t c : decode_utf8(word)) {
        if (is_hangul_syllable(c)) {
            parts.push_back(decompose(c));
        }
    }
    if (parts.empty()) {
        return {};
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i + 1].initial == kNone) {
            link_into_vowel(parts[i], parts[i + 1]);
        } else {
            meet_consonant(parts[i], parts[i + 1]);
        }
    }
    // The last coda has no neighbour to reduce it, so 값 gets its single ㅂ here.
    parts.back().coda = neutralised(parts.back().coda);

    std::vector<LyricSyllable> syllables;
    syllables.reserve(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        const HangulParts& part = parts[i];
        static const std::u32string kNoCoda;
        const std::u32string& previous_coda = i == 0 ? kNoCoda : parts[i - 1].coda;
        // A plain initial is voiced between voiced sounds: the second ㄱ of 가구 and that of 감기
        // become "g", but the first sound of a word never does.
        const bool voiced = i > 0 && (previous_coda.empty() || is_sonorant(previous_coda.back()));
        const bool palatal = (part.vowel == "i" && part.glide != "w") || part.glide == "j";

        LyricSyllable syllable;
        if (part.initial != kNone) {
            syllable.onset.push_back(initial_phone(part.initial, voiced, palatal, previous_coda));
        }
        // ɰ is dropped after a consonant, so 희 is sung as h and i, while 의 keeps its glide.
        if (!part.glide.empty() && !(part.glide == "ɰ" && part.initial != kNone)) {
            Phone glide;
            glide.symbol = std::string(part.glide);
            syllable.onset.push_back(std::move(glide));
        }
        syllable.nucleus.symbol = std::string(part.vowel);
        for (char32_t letter : part.coda) {
            Phone coda;
            coda.symbol = std::string(neutral_symbol(letter));
            syllable.coda.push_back(std::move(coda));
        }
        syllable.last_in_word = i + 1 == parts.size();
        syllables.push_back(std::move(syllable));
    }
    return syllables;
}

} // namespace velodrae::phonetics
