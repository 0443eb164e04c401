/*
 * Reads IPA text into phones. prepare first brings the many spellings of a sound to one form, then
 * scan_ipa walks the code points once: a symbol appends a phone, and most marks change the phone
 * appended last, while a stress mark waits for the next vowel. Symbols count only if
 * ipa_symbol_set holds them. ipa_to_phones adds a check that the voice has a consonant entry for
 * every phone.
 */
#include "phonetics/ipa.h"

#include "phonetics/consonant_inventory.h"
#include "phonetics/ipa_nfc_tables.h"
#include "phonetics/utf8.h"

#include <array>
#include <utility>

namespace velodrae::phonetics {
namespace {

constexpr std::u32string_view kVowelLetters = U"iyɨʉɯuɪʏʊeøɘɵɤoəɛœɜɞʌɔæɐaɶɑɒɝɚ";

// scan_ipa tries these before single characters, so each pair becomes one phone and not two.
constexpr std::array<std::u32string_view, 14> kTwoCharSymbols = {
    U"tʃ", U"dʒ", U"ts", U"dz", U"pf", U"tɕ", U"dʑ", U"tʂ", U"dʐ", U"aɪ", U"aʊ", U"ɔɪ", U"eɪ", U"oʊ"};

// Applied in order, each to the result of the one before.
const std::array<std::pair<std::string_view, std::string_view>, 16> kIpaAliases = {{
    {"t\u0361\u0283", "t\u0283"},
    {"d\u0361\u0292", "d\u0292"},
    {"t\u0361s", "ts"},
    {"d\u0361z", "dz"},
    {"\u0261", "g"},
    {"\u02A7", "t\u0283"},
    {"\u02A4", "d\u0292"},
    {"r\u0325", "r"},
    {"\u0250\u032F", "\u0250"},
    // Undo what normalisation composed, so that the vowel and its mark reach the scan apart.
    {"\u00E3", "a\u0303"},
    {"\u00F5", "o\u0303"},
    {"\u1EBD", "e\u0303"},
    {"\u0129", "i\u0303"},
    {"\u0169", "u\u0303"},
    {"\u1EF9", "y\u0303"},
    {"\u1E73", "u\u0324"},
}};

constexpr char32_t kTieAbove = 0x0361;
constexpr char32_t kTieBelow = 0x035C;
constexpr char32_t kCombiningTilde = 0x0303;
constexpr char32_t kCombiningDiaeresisBelow = 0x0324;
constexpr char32_t kFirstCombiningMark = 0x0300;
constexpr char32_t kLastCombiningMark = 0x036F;

constexpr double kLengthFactor = 1.7;
constexpr double kVowelBaseSeconds = 0.15;
constexpr double kConsonantBaseSeconds = 0.09;

// Continues after each match in the source text, so inserted text is not searched again. The
// pattern must not be empty: the position would stop advancing and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    size_t position = 0;
    while (true) {
        const size_t found = text.find(from, position);
        if (found == std::string::npos) {
            out.append(text, position, std::string::npos);
            return out;
        }
        out.append(text, position, found - position);
        out.append(to);
        position = found + from.size();
    }
}

bool is_length_mark(char32_t c) {
    return c == U':' || c == U'ː';
}

// The order matters. Normalising first gives each letter with a mark a single spelling for the
// alias rows to match. Ties go last, so t͡ɕ, which has no alias row, still reaches the scan as the
// pair tɕ.
std::u32string prepare(std::string_view text) {
    std::string aliased = encode_utf8(normalise_nfc(decode_utf8(text)));
    for (const auto& [from, to] : kIpaAliases) {
        aliased = replace_all(std::move(aliased), from, to);
    }
    std::u32string code_points = decode_utf8(aliased);
    std::erase_if(code_points, [](char32_t c) { return c == kTieAbove || c == kTieBelow; });
    return code_points;
}

} // namespace

const std::unordered_set<std::string>& ipa_symbol_set() {
    static const std::unordered_set<std::string> symbols = [] {
        std::unordered_set<std::string> out;
        for (const auto& symbol : inventory_symbols()) {
            out.insert(symbol);
        }
        for (char32_t letter : kVowelLetters) {
            out.insert(encode_utf8(std::u32string_view(&letter, 1)));
        }
        for (auto symbol : kTwoCharSymbols) {
            out.insert(encode_utf8(symbol));
        }
        return out;
    }();
    return symbols;
}

bool is_vowel_letter(char32_t character) {
    return kVowelLetters.find(character) != std::u32string_view::npos;
}

// Goes by the first letter, so a diphthong such as aɪ counts as a vowel. A symbol with an entry in
// the consonant inventory doesn't, even if it starts with a vowel letter.
bool is_vowel_symbol(std::string_view symbol) {
    if (symbol.empty()) {
        return false;
    }
    return is_vowel_letter(decode_utf8(symbol).front()) && consonant_entry(symbol) == nullptr;
}

std::vector<Phone> scan_ipa(std::string_view text) {
    const std::u32string code_points = prepare(text);
    const auto& symbols = ipa_symbol_set();

    std::vector<Phone> phones;
    // A stress mark stands before the syllable, so it is held over the consonants until a vowel
    // takes it: in ˈstɑ the s and t get 0 and the ɑ gets 1.
    std::uint8_t pending_stress = 0;
    const size_t count = code_points.size();
    size_t i = 0;
    while (i < count) {
        const char32_t c = code_points[i];
        // Fetched anew on each pass because push_back may move the phones. It is null until the
        // first phone, and marks that come before one are ignored.
        Phone* last = phones.empty() ? nullptr : &phones.back();
        if (c == U' ' || c == U'.' || c == U',' || c == U'|') {
            if (last != nullptr) {
                last->word_end = true;
            }
            // The phone before the pause has been marked as a word end already. The pause is now
            // the last phone, so a space after the comma marks the pause itself.
            if (c == U',' || c == U'|') {
                Phone pause;
                pause.symbol = kPauseSymbol;
                pause.duration = kPauseSeconds;
                phones.push_back(std::move(pause));
            }
            ++i;
        } else if (c == U'\'' || c == U'ˈ') {
            pending_stress = 1;
            ++i;
        } else if (c == U'ˌ') {
            pending_stress = 2;
            ++i;
        } else if (is_length_mark(c)) {
            if (last != nullptr) {
                const bool vowel_first =
                    !last->symbol.empty() && is_vowel_letter(decode_utf8(last->symbol).front());
                // Starts from the duration already set, so repeated marks multiply: a vowel goes
                // from 0.15 to 0.255 s with one mark and to 0.4335 s with two. A consonant with
                // one mark gets 0.153 s.
                const double base =
                    last->duration.value_or(vowel_first ? kVowelBaseSeconds : kConsonantBaseSeconds);
                last->duration = base * kLengthFactor;
            }
            ++i;
        } else if (c == U'ʰ' || c == U'˭') {
            if (last != nullptr) {
                // The mark ˭ writes false explicitly, which also undoes an earlier ʰ on the same
                // phone.
                last->aspirated = c == U'ʰ';
            }
            ++i;
        } else if (c == U'ʱ') {
            if (last != nullptr) {
                const ConsonantEntry* entry = consonant_entry(last->symbol);
                // Breathy release applies to voiced stops and affricates alone. After any other
                // phone the mark is consumed without effect.
                if (entry != nullptr && !entry->voiceless &&
                    (entry->manner == kMannerStop || entry->manner == kMannerAffricate)) {
                    last->breathy = true;
                }
            }
            ++i;
        } else if (c == U'ʲ') {
            if (last != nullptr) {
                const ConsonantEntry* entry = consonant_entry(last->symbol);
                // Vowels have no consonant entry, so the mark does nothing after them, nor after
                // glottals.
                if (entry != nullptr && entry->manner != kMannerGlottal) {
                    last->palatalized = true;
                }
            }
            // Catches a mark written after the length mark, as in ɑː̃, where it no longer touches
            // its vowel. In the last branch it would start a token of its own and be dropped as
            // unknown.
            ++i;
        } else if ((c == kCombiningTilde || c == kCombiningDiaeresisBelow) && i > 0 &&
                   is_length_mark(code_points[i - 1])) {
            if (last != nullptr && is_vowel_symbol(last->symbol)) {
                (c == kCombiningTilde ? last->nasalized : last->breathy) = true;
            }
            ++i;
        } else {
            size_t length = 1;
            if (i + 1 < count) {
                for (auto pair : kTwoCharSymbols) {
                    if (pair[0] == c && pair[1] == code_points[i + 1]) {
                        length = 2;
                        break;
                    }
                }
            }
            std::string token = encode_utf8(std::u32string_view(code_points).substr(i, length));
            i += length;
            bool tilde = false;
            bool diaeresis_below = false;
            // Gathers all the combining marks behind the symbol. Those other than the tilde and
            // the diaeresis below are consumed without effect, so that they don't become tokens.
            while (i < count && code_points[i] >= kFirstCombiningMark &&
                   code_points[i] <= kLastCombiningMark) {
                tilde = tilde || code_points[i] == kCombiningTilde;
                diaeresis_below = diaeresis_below || code_points[i] == kCombiningDiaeresisBelow;
                ++i;
            }
            // An unknown symbol disappears together with its marks, but a pending stress stays for
            // the next vowel.
            if (symbols.count(token) == 0) {
                continue;
            }
            Phone phone;
            const bool vowel = is_vowel_symbol(token);
            phone.symbol = std::move(token);
            phone.stress = vowel ? pending_stress : 0;
            if (vowel && tilde) {
                phone.nasalized = true;
            }
            if (vowel && diaeresis_below) {
                phone.breathy = true;
            }
            // Cleared once a vowel has used it, so one mark stresses one vowel.
            if (vowel) {
                pending_stress = 0;
            }
            phones.push_back(std::move(phone));
        }
    }
    return phones;
}

std::optional<std::vector<Phone>> ipa_to_phones(std::string_view text, double femaleness, double childness) {
    std::vector<Phone> phones = scan_ipa(text);
    if (phones.empty()) {
        return std::nullopt;
    }
    // All or nothing: a single phone that consonant_for_voice doesn't know rejects the whole text,
    // so a caller never gets part of a cluster.
    for (const auto& phone : phones) {
        if (!consonant_for_voice(phone.symbol, femaleness, childness)) {
            return std::nullopt;
        }
    }
    return phones;
}

} // namespace velodrae::phonetics
