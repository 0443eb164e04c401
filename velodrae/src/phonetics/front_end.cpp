/*
 * Leads from text to the segment plans of syllables. parse_lyric_text yields numbered syllables
 * without holds, and plan_lyrics makes four plans for each. plan_builtin_syllable bypasses the
 * lyric parser and builds its one syllable from a row of IPA strings. Both planning functions
 * first force the shared tables and clamp the two voice values, and use the clamped values
 * throughout.
 */
#include "phonetics/front_end.h"

#include "phonetics/consonant_inventory.h"
#include "phonetics/consonant_override_table.h"
#include "phonetics/english_pronunciation.h"
#include "phonetics/english_rules.h"
#include "phonetics/ipa.h"
#include "phonetics/ipa_nfc_tables.h"
#include "phonetics/korean_rules.h"
#include "phonetics/lyric_parser.h"
#include "phonetics/sung_syllable.h"
#include "phonetics/utf8.h"
#include "phonetics/vowel_target_table.h"

#include <algorithm>

namespace velodrae::phonetics {
namespace {

// Words past this length are cut: it bounds the work of one pasted run of letters.
constexpr size_t kMaxWordCharacters = 1024;

} // namespace

// The results are discarded: each call is made so that the table behind it gets built.
void force_phonetics_tables() {
    (void)consonant_inventory();
    (void)inventory_symbols();
    (void)consonant_override_table();
    (void)vowel_target_table();
    (void)ipa_symbol_set();
    (void)ipa_nfc_tables();
}

bool has_lyric_text(std::string_view text) {
    const std::u32string code_points = decode_utf8(text);
    return std::any_of(code_points.begin(), code_points.end(), [](char32_t c) { return !is_space(c); });
}

std::vector<NumberedSyllable> parse_lyric_text(std::string_view text, size_t limit) {
    std::vector<NumberedSyllable> out;
    // Returns before the pronouncing list is parsed, which blank text would otherwise pay for.
    if (!has_lyric_text(text)) {
        return out;
    }
    // Must be declared before the English rules, which hold a reference to it. Both last until the
    // end of this function.
    const PronouncingDictionary dictionary = load_pronouncing_dictionary();
    const EnglishRules english(dictionary);
    const KoreanRules korean;
    std::uint32_t words_before = 0;
    const LyricLimits limits{limit, kMaxWordCharacters};
    for (auto& syllable : parse_lyrics(text, LyricRules{english, korean}, limits)) {
        if (out.size() >= limit) {
            break;
        }
        // Read before the syllable is moved into the output.
        const bool ends_word = syllable.last_in_word;
        if (!syllable.is_hold()) {
            out.push_back({std::move(syllable), words_before});
        }
        // Also counts words that end in a hold, although the hold itself isn't kept. A word of two
        // syllables followed by a word of one gives the numbers 0, 0, 1.
        words_before += ends_word ? 1 : 0;
    }
    return out;
}

std::vector<LyricSyllablePlan> plan_lyrics(std::string_view text, double femaleness, double childness) {
    force_phonetics_tables();
    const double f = clamp_voice_value(femaleness);
    const double c = clamp_voice_value(childness);
    std::vector<NumberedSyllable> syllables = parse_lyric_text(text);
    std::vector<LyricSyllablePlan> plans;
    plans.reserve(syllables.size());
    for (size_t k = 0; k < syllables.size(); ++k) {
        const LyricSyllable& syllable = syllables[k].syllable;
        LyricSyllable previous = syllables[(k + syllables.size() - 1) % syllables.size()].syllable;
        previous.onset.clear();
        // Keeps nucleus and coda, while nucleus_only below loses the coda too. Mind the names:
        // plan.closing is made from nucleus_only, and plan.release from this one.
        LyricSyllable closing = syllable;
        closing.onset.clear();
        LyricSyllable nucleus_only = closing;
        nucleus_only.coda.clear();

        LyricSyllablePlan plan;
        plan.attack = sing_syllable(syllable, SingContext{std::nullopt, f, c, kSyllableLayer});
        plan.legato = sing_syllable(syllable, SingContext{std::move(previous), f, c, kSyllableLayer});
        plan.closing = plan_reference_syllable(nucleus_only, f, c);
        plan.release = plan_reference_syllable(closing, f, c);
        plan.syllable = std::move(syllables[k]);
        plans.push_back(std::move(plan));
    }
    return plans;
}

BuiltinSyllablePlan plan_builtin_syllable(const BuiltinSyllableText& row, double femaleness,
                                          double childness) {
    force_phonetics_tables();
    const double f = clamp_voice_value(femaleness);
    const double c = clamp_voice_value(childness);
    BuiltinSyllablePlan plan;
    LyricSyllable& syllable = plan.syllable;
    const auto parts = diphthong_parts(row.vowel);
    // A vowel is used as given if it has a target for this voice or is a diphthong of exactly two
    // parts. Otherwise the row's sustained vowel takes its place.
    const bool vowel_sings = has_vowel_target(row.vowel, f, c) || (parts && parts->size() == 2);
    syllable.nucleus.symbol = std::string(vowel_sings ? row.vowel : row.sustained_vowel);
    // ipa_to_phones gives no result for an empty onset or one with a symbol it rejects. The
    // syllable then starts on its vowel.
    syllable.onset = ipa_to_phones(row.onset, f, c).value_or(std::vector<Phone>{});
    // At 0 the phones keep whatever aspiration the scan gave them.
    if (row.vot_seconds > 0.0) {
        for (Phone& phone : syllable.onset) {
            if (phone.symbol == "p" || phone.symbol == "t") {
                phone.aspiration = row.vot_seconds;
            }
        }
    }
    plan.attack = sing_syllable(syllable, SingContext{std::nullopt, f, c, kSyllableLayer});
    // No coda was set above, so without the onset just the nucleus is left.
    LyricSyllable closing = syllable;
    closing.onset.clear();
    plan.closing = plan_reference_syllable(closing, f, c);
    return plan;
}

} // namespace velodrae::phonetics
