#pragma once

// The phonetics front end as the voice reaches it: lyric text in, sung syllables with timed
// articulatory segments out. Everything here runs off the audio thread (voice creation).

#include "phonetics/lyric_syllable.h"
#include "phonetics/segment.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velodrae::phonetics {

inline constexpr size_t kMaxLyricSyllables = 256;
inline constexpr double kSyllableLayer = 100.0;

// Builds every table of the front end that is not built yet (pronouncing list excepted: it is
// parsed per voice). Safe from any thread; the voice calls it before anything else.
void force_phonetics_tables();

// True when the text holds a character that is not white space.
bool has_lyric_text(std::string_view text);

// A lyric syllable with its word number: the count of word ends before it, holds included.
struct NumberedSyllable {
    LyricSyllable syllable;
    std::uint32_t word = 0;
};

// Parses lyric text (any bytes; invalid UTF-8 reads as U+FFFD) with the built-in pronouncing list and
// keeps the first `limit` syllables that are not holds.
std::vector<NumberedSyllable> parse_lyric_text(std::string_view text, size_t limit = kMaxLyricSyllables);

// The four plans of one lyric syllable.
struct LyricSyllablePlan {
    NumberedSyllable syllable;
    std::vector<Segment> attack;  // sung afresh
    std::vector<Segment> legato;  // joined to the syllable before it (cyclic order)
    std::vector<Segment> closing; // the nucleus's closing part alone
    std::vector<Segment> release; // the closing part with the coda
};

std::vector<LyricSyllablePlan> plan_lyrics(std::string_view text, double femaleness, double childness);

// One built-in syllable row as the voice gives it.
struct BuiltinSyllableText {
    std::string_view onset;           // IPA, such as "l", "tɹ", "p"
    std::string_view vowel;           // IPA
    std::string_view sustained_vowel; // used when the vowel has no target for the voice
    double vot_seconds = 0.0;         // given to onset phones "p" and "t" when above 0
};

struct BuiltinSyllablePlan {
    LyricSyllable syllable;
    std::vector<Segment> attack;
    std::vector<Segment> closing;
};

BuiltinSyllablePlan plan_builtin_syllable(const BuiltinSyllableText& row, double femaleness,
                                          double childness);

} // namespace velodrae::phonetics
