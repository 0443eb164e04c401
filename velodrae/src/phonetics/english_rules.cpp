/*
 * Decides which characters make up an English word and splits a word into syllables. syllabify
 * cuts at hyphens, sends each non-empty part through letter_to_sound and hands the phones to
 * divide_syllables, which builds one syllable around each vowel. Consonants between two vowels go
 * to the later syllable as far as is_legal_onset allows, and the rest close the earlier one.
 */
#include "phonetics/english_rules.h"

#include "phonetics/vowel_target_table.h"

#include <algorithm>
#include <array>
#include <string>

namespace velodrae::phonetics {
namespace {

// ŋ is not listed, so between two vowels it closes the earlier syllable: s ɪ ŋ ɪ ŋ divides into
// sɪŋ and ɪŋ.
constexpr std::array<std::string_view, 67> kLegalOnsets = {
    "p",  "b",  "t",  "d",  "k",   "g",   "f",   "v",   "θ",   "ð",   "s",  "z",  "ʃ",  "ʒ",
    "h",  "m",  "n",  "l",  "ɹ",   "w",   "j",   "tʃ",  "dʒ",  "pl",  "bl", "kl", "gl", "fl",
    "sl", "pɹ", "bɹ", "tɹ", "dɹ",  "kɹ",  "gɹ",  "fɹ",  "θɹ",  "ʃɹ",  "sp", "st", "sk", "sm",
    "sn", "sw", "sf", "tw", "kw",  "dw",  "gw",  "θw",  "pj",  "bj",  "kj", "gj", "mj", "nj",
    "fj", "vj", "hj", "lj", "spl", "spɹ", "stɹ", "skɹ", "skw", "skj", "spj"};

constexpr size_t kMaxOnsetPhones = 3;

bool is_ascii_letter(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

} // namespace

bool is_legal_onset(std::string_view symbols) {
    return std::find(kLegalOnsets.begin(), kLegalOnsets.end(), symbols) != kLegalOnsets.end();
}

bool EnglishRules::is_word_start(char32_t c) const {
    return c == U'\'' || is_ascii_letter(c);
}

bool EnglishRules::is_word_char(char32_t c) const {
    return is_ascii_letter(c) || c == U'-' || c == U'\'';
}

std::vector<LyricSyllable> divide_syllables(const std::vector<Phone>& phones) {
    std::vector<size_t> vowels;
    for (size_t i = 0; i < phones.size(); ++i) {
        // Tests with both voice values at 0, so the division of a word doesn't depend on the voice
        // that sings it.
        if (has_vowel_target(phones[i].symbol, 0.0, 0.0)) {
            vowels.push_back(i);
        }
    }
    std::vector<LyricSyllable> syllables;
    // The first syllable takes every consonant before its vowel without a check against the legal
    // onsets.
    size_t start = 0;
    for (size_t v = 0; v < vowels.size(); ++v) {
        const size_t j = vowels[v];
        // Holds for the last vowel, whose syllable takes all the remaining phones as its coda.
        size_t boundary = phones.size();
        if (v + 1 < vowels.size()) {
            const size_t k = vowels[v + 1];
            const size_t consonants = k - j - 1;
            boundary = k;
            // Tries the longest onset first. For ɛ k s t ɹ ə, with four consonants, length 3 gives
            // "stɹ", which is legal, so k alone stays in the coda. With no consonants between the
            // vowels the loop doesn't run and the boundary is the next vowel.
            for (size_t length = std::min(consonants, kMaxOnsetPhones); length >= 1; --length) {
                std::string onset;
                for (size_t p = k - length; p < k; ++p) {
                    onset += phones[p].symbol;
                }
                if (is_legal_onset(onset)) {
                    boundary = k - length;
                    break;
                }
            }
        }
        LyricSyllable syllable;
        syllable.onset.assign(phones.begin() + static_cast<long>(start),
                              phones.begin() + static_cast<long>(j));
        syllable.nucleus = phones[j];
        syllable.coda.assign(phones.begin() + static_cast<long>(j) + 1,
                             phones.begin() + static_cast<long>(boundary));
        syllables.push_back(std::move(syllable));
        start = boundary;
    }
    return syllables;
}

std::vector<LyricSyllable> EnglishRules::syllabify(std::string_view word) const {
    std::vector<LyricSyllable> syllables;
    size_t part_start = 0;
    while (part_start <= word.size()) {
        size_t part_end = word.find('-', part_start);
        if (part_end == std::string_view::npos) {
            part_end = word.size();
        }
        // Leading, trailing and doubled hyphens leave empty parts, which are skipped. As each part
        // is divided alone, no onset reaches back across a hyphen.
        if (part_end > part_start) {
            // letter_to_sound lower-cases the part itself.
            const std::string_view part = word.substr(part_start, part_end - part_start);
            auto part_syllables = divide_syllables(letter_to_sound(dictionary_, part));
            std::move(part_syllables.begin(), part_syllables.end(), std::back_inserter(syllables));
        }
        part_start = part_end + 1;
    }
    return syllables;
}

} // namespace velodrae::phonetics
