/*
 * Runs lyric text and built-in syllable rows through the whole front end and checks the segments a
 * voice would play. plan_lyrics returns one plan for each sung syllable, with separate segment
 * lists for attack, legato, closing and release. The two helpers hold what such lists must
 * satisfy, and the tests feed them English, Korean, random and oversized text. The last tests
 * check exact values for single rows.
 */
#include "phonetics/front_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>

namespace velodrae::phonetics {
namespace {

// Every time finite and every set target finite: what the voice needs to play a plan.
void expect_playable(const std::vector<Segment>& segments) {
    for (const auto& segment : segments) {
        EXPECT_TRUE(std::isfinite(segment.start) && std::isfinite(segment.end) &&
                    std::isfinite(segment.attack) && std::isfinite(segment.release) &&
                    std::isfinite(segment.amount));
        // The small slack allows for rounding when a segment starts and ends at the same moment.
        EXPECT_LE(segment.start, segment.end + 1e-9);
        for (size_t t = 0; t < kSegmentTargetCount; ++t) {
            // NaN marks a target that the segment leaves unset, so it passes here; only an
            // infinite value fails.
            EXPECT_TRUE(std::isnan(segment.targets[t]) || std::isfinite(segment.targets[t]));
        }
    }
}

bool has_held_vowel(const std::vector<Segment>& segments) {
    for (const auto& segment : segments) {
        // A held vowel is known by its late end: the vowel in the lateral test below ends at
        // 30.0605. Segments with a breath or glottal target are left out, so a long one of those
        // does not count as the vowel.
        if (segment.end > 1.0 && !segment.has_target(kBreath) && !segment.has_target(kGlottalOpening)) {
            return true;
        }
    }
    return false;
}

TEST(PlanLyrics, EnglishLineGivesPlayableSyllables) {
    const auto plans = plan_lyrics("hello world", 0.0, 0.0);
    // "hello" gives two syllables and "world" one, which explains the word numbers 0, 0 and 1. The
    // assertion must stop the test on a wrong count because the plans are indexed next.
    ASSERT_EQ(plans.size(), 3u);
    EXPECT_EQ(plans[0].syllable.word, 0u);
    EXPECT_EQ(plans[1].syllable.word, 0u);
    EXPECT_EQ(plans[2].syllable.word, 1u);
    for (const auto& plan : plans) {
        EXPECT_TRUE(has_held_vowel(plan.attack));
        EXPECT_TRUE(has_held_vowel(plan.legato));
        expect_playable(plan.attack);
        expect_playable(plan.legato);
        expect_playable(plan.closing);
        expect_playable(plan.release);
        for (const auto& segment : plan.attack) {
            EXPECT_EQ(segment.layer, kSyllableLayer);
        }
    }
    // "world" ends in consonants, so its release closes them; "lo" (oʊ) glides.
    EXPECT_FALSE(plans[2].release.empty());
    EXPECT_FALSE(plans[1].closing.empty());
}

TEST(PlanLyrics, KoreanLineGivesPlayableSyllables) {
    const auto plans = plan_lyrics("사랑해요 한국어", 1.0, 0.0);
    // The first word has four syllables and the second three, so index 3 is the end of word 0 and
    // index 4 the start of word 1.
    ASSERT_EQ(plans.size(), 7u);
    EXPECT_EQ(plans[3].syllable.word, 0u);
    EXPECT_EQ(plans[4].syllable.word, 1u);
    for (const auto& plan : plans) {
        EXPECT_TRUE(has_held_vowel(plan.attack));
        expect_playable(plan.attack);
        expect_playable(plan.legato);
    }
}

TEST(PlanLyrics, HoldSyllablesAreSkippedButTakeAWordNumber) {
    const auto plans = plan_lyrics("love ~ you", 0.5, 0.0);
    // The tilde is word 1 but gets no plan, so "you" keeps number 2. Numbering only the planned
    // words would make it 1.
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].syllable.word, 0u);
    EXPECT_EQ(plans[1].syllable.word, 2u);
    // parse_lyric_text leaves the hold out as well, whereas parse_lyrics returns three syllables
    // for this same text.
    const auto numbered = parse_lyric_text("love ~ you");
    ASSERT_EQ(numbered.size(), 2u);
}

TEST(PlanLyrics, BlankOrSilentTextGivesNothing) {
    // Text can be empty for different reasons: the wide space U+3000 is blank, digits and dots
    // have no sound here, "hmm" has letters but no vowel, and the last entry is not valid UTF-8.
    for (std::string_view text : {"", "   \n\t", "\u3000", "123", "...", "hmm", "\xFF\xFE\xFD"}) {
        EXPECT_TRUE(plan_lyrics(text, 0.0, 0.0).empty()) << text;
    }
    EXPECT_FALSE(has_lyric_text(" \u00A0\n"));
    EXPECT_TRUE(has_lyric_text(" a "));
}

TEST(PlanLyrics, KeepsAtMost256Syllables) {
    std::string text;
    // Each "la" is a word of one syllable, so 400 of them pass the limit and the last one kept is
    // number 255.
    for (int i = 0; i < 400; ++i) {
        text += "la ";
    }
    const auto plans = plan_lyrics(text, 0.0, 1.0);
    ASSERT_EQ(plans.size(), kMaxLyricSyllables);
    EXPECT_EQ(plans.back().syllable.word, 255u);
}

TEST(PlanLyrics, HugeAndRandomInputNeverBreaksIt) {
    std::string huge;
    while (huge.size() < 100 * 1024) {
        // Each repeat mixes both scripts, a hold, a hyphen, a curly apostrophe and two invalid
        // bytes, so all of these recur throughout the part that is read.
        huge += "Sing a song of sixpence, 노래해요 ~ \xC0\xFF don\u2019t-stop ";
    }
    EXPECT_EQ(plan_lyrics(huge, 0.3, 0.2).size(), kMaxLyricSyllables);
    // A single word without a break has no boundary to stop at. Only a non-empty result is
    // required, not a certain number of syllables.
    const std::string one_word(100 * 1024, 'a');
    EXPECT_FALSE(plan_lyrics(one_word, 0.0, 0.0).empty());
    // Far more text than a voice sings is read only as far as it needs.
    std::string pasted;
    while (pasted.size() < 8 * 1024 * 1024) {
        pasted += "la la la ";
    }
    EXPECT_EQ(plan_lyrics(pasted, 0.0, 0.0).size(), kMaxLyricSyllables);

    // The fixed seed makes a failing round repeat on the same standard library. Lengths start at
    // 0, so empty text can occur too.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 200);
    for (int round = 0; round < 300; ++round) {
        std::string text(static_cast<size_t>(length(random)), '\0');
        for (char& c : text) {
            c = static_cast<char>(byte(random));
        }
        for (const auto& plan : plan_lyrics(text, 0.0, 0.0)) {
            expect_playable(plan.attack);
        }
    }
}

TEST(PlanLyrics, SameTextPlansTheSameOnEveryThread) {
    // Voices may be built on several threads at once; the tables are built once and shared.
    auto summary = [](const std::vector<LyricSyllablePlan>& plans) {
        std::string out;
        for (const auto& plan : plans) {
            for (const auto& segment : plan.legato) {
                // std::to_string prints six decimals, so start times that differ by less than that
                // can compare as equal.
                out += std::string(segment.label()) + std::to_string(segment.start) + ";";
            }
        }
        return out;
    };
    constexpr int kThreads = 4;
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread writes only its own element of a vector that was sized beforehand, so no
        // lock is needed. The index is captured by value because the loop changes it while threads
        // run.
        threads.emplace_back([&results, &summary, i] {
            results[i] = summary(plan_lyrics("we will sing 노래 tonight", 0.5, 0.5));
        });
    }
    // Every thread must be joined before the results are read, and before the vector and lambda
    // they refer to go out of scope.
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& result : results) {
        // Without this check, four empty summaries would count as equal and the test would pass on
        // no output.
        EXPECT_FALSE(result.empty());
        EXPECT_EQ(result, results[0]);
    }
}

TEST(PlanBuiltinSyllable, LateralRowGivesTheReferencePlan) {
    // A row holds the onset, the nucleus, the vowel to fall back on and the voice onset time. The
    // vowel is listed first in the attack although it starts at 0.0605, and it is held for 30.0
    // from there.
    const auto plan = plan_builtin_syllable({"l", "ɑ", "ɑ", 0.0}, 0.0, 0.0);
    ASSERT_EQ(plan.syllable.onset.size(), 1u);
    ASSERT_EQ(plan.attack.size(), 3u);
    EXPECT_EQ(plan.attack[0].label(), "ɑ");
    EXPECT_NEAR(plan.attack[0].start, 0.0605, 1e-12);
    EXPECT_NEAR(plan.attack[0].end, 30.0605, 1e-12);
    EXPECT_EQ(plan.attack[1].label(), "l");
    EXPECT_EQ(*plan.attack[1].rate, 1.3);
    EXPECT_EQ(plan.attack[2].label(), "breath");
    EXPECT_TRUE(plan.closing.empty());
}

TEST(PlanBuiltinSyllable, VoiceOnsetTimeReachesPAndT) {
    const auto tra = plan_builtin_syllable({"tɹ", "ɑ", "ɑ", 0.03}, 0.0, 0.0);
    ASSERT_EQ(tra.syllable.onset.size(), 2u);
    // In a cluster the time belongs to the stop: t gets 0.03 and the ɹ after it has no aspiration
    // value at all.
    EXPECT_EQ(tra.syllable.onset[0].aspiration, 0.03);
    EXPECT_FALSE(tra.syllable.onset[1].aspiration.has_value());
    // A diphthong stays the nucleus and closes with its glide; a vowel the voice lacks falls back.
    const auto hey = plan_builtin_syllable({"h", "eɪ", "ɛ", 0.0}, 0.0, 0.0);
    EXPECT_EQ(hey.syllable.nucleus.symbol, "eɪ");
    EXPECT_FALSE(hey.closing.empty());
    EXPECT_EQ(plan_builtin_syllable({"m", "ʏ", "i", 0.0}, 0.0, 0.0).syllable.nucleus.symbol, "i");
    // An onset that is no consonant gives an empty onset.
    EXPECT_TRUE(plan_builtin_syllable({"a", "ɑ", "ɑ", 0.0}, 0.0, 0.0).syllable.onset.empty());
}

} // namespace
} // namespace velodrae::phonetics
