/*
 * Checks how a lyric syllable becomes segments. sing_syllable plans the onset and the held nucleus
 * on a layer, while syllable_tail and plan_reference_syllable cover what closes the syllable: the
 * second part of a diphthong and the coda. With a previous syllable in the context, its closing
 * part is sung ahead of the new onset. Most tests compare labels in list order, where vowels come
 * before consonants whatever their times.
 */
#include "phonetics/sung_syllable.h"

#include <gtest/gtest.h>

#include <string>

namespace velodrae::phonetics {
namespace {

constexpr double kTolerance = 1e-12;

// Durations stay unset, so the code under test must supply them.
Phone phone(const char* symbol) {
    Phone p;
    p.symbol = symbol;
    return p;
}

LyricSyllable syllable(std::vector<const char*> onset, const char* nucleus, std::vector<const char*> coda) {
    LyricSyllable s;
    for (const char* symbol : onset) {
        s.onset.push_back(phone(symbol));
    }
    s.nucleus = phone(nucleus);
    for (const char* symbol : coda) {
        s.coda.push_back(phone(symbol));
    }
    return s;
}

// Copies the labels into strings of their own, so the result can outlive the segments.
std::vector<std::string> labels(const std::vector<Segment>& segments) {
    std::vector<std::string> out;
    for (const auto& segment : segments) {
        out.emplace_back(segment.label());
    }
    return out;
}

TEST(SingSyllable, LateralAndHeldVowel) {
    // The context's first member is the previous syllable, absent here, and its last is the layer
    // that each returned segment must carry.
    const auto segments = sing_syllable(syllable({"l"}, "ɑ", {}), SingContext{std::nullopt, 0.0, 0.0, 100.0});
    ASSERT_EQ(labels(segments), (std::vector<std::string>{"ɑ", "l", "breath"}));
    // The "l" lasts 0.0455 s from 0.015, which puts the vowel at 0.0605.
    EXPECT_NEAR(segments[0].start, 0.0605, kTolerance);
    EXPECT_NEAR(segments[0].end, 30.0605, kTolerance);
    // The lateral's constriction, as the gesture writer shapes it over 0.015..0.0605 at weight 1.3.
    EXPECT_EQ(*segments[1].rate, 1.3);
    EXPECT_NEAR(segments[1].start, 0.015 - 0.008, kTolerance);
    EXPECT_NEAR(segments[1].end, 0.0605, kTolerance);
    EXPECT_EQ(segments[1].targets[kLateral], 1.0);
    for (const auto& segment : segments) {
        EXPECT_EQ(segment.layer, 100.0);
    }
}

// Kept outside the recorder because that is a plain function without state. It holds the latest
// lateral call and a running count.
struct LateralCall {
    double start = 0.0;
    double end = 0.0;
    double weight = 0.0;
    int calls = 0;
} g_lateral;

void record_lateral(const ConsonantEntry& entry, const ConsonantEntry&, double start, double end,
                    double weight, std::string_view, std::vector<Segment>&) {
    if (entry.manner == kMannerLateral) {
        // The old count is read while the new value is being built, so the increment survives the
        // assignment.
        g_lateral = {start, end, weight, g_lateral.calls + 1};
    }
}

TEST(SingSyllable, LateralGestureSpansItsItem) {
    g_lateral = {};
    const auto segments =
        sing_syllable(syllable({"l"}, "ɑ", {}), SingContext{std::nullopt, 0.0, 0.0, 100.0}, record_lateral);
    // The recorder writes no segments, so "l" is missing from the labels below although its
    // gesture was requested.
    EXPECT_EQ(g_lateral.calls, 1);
    EXPECT_NEAR(g_lateral.start, 0.015, kTolerance);
    EXPECT_NEAR(g_lateral.end, 0.0605, kTolerance);
    EXPECT_EQ(g_lateral.weight, 1.3);
    EXPECT_EQ(labels(segments), (std::vector<std::string>{"ɑ", "breath"}));
}

// With no onset the vowel begins at 0.015 itself and holds for 30 s.
TEST(SingSyllable, BareVowelGivesVowelAndBreath) {
    const auto segments = sing_syllable(syllable({}, "ɑ", {}), SingContext{std::nullopt, 0.0, 0.0, 100.0});
    ASSERT_EQ(labels(segments), (std::vector<std::string>{"ɑ", "breath"}));
    EXPECT_NEAR(segments[0].start, 0.015, kTolerance);
    EXPECT_NEAR(segments[0].end, 30.015, kTolerance);
}

// "aɪ" is held on "a" for as long as the note lasts; "ɪ" waits for the tail, where it gets 0.07 s
// and stress 1, followed by the "t".
TEST(SingSyllable, DiphthongHoldsItsFirstPartAndClosesWithTheSecond) {
    const LyricSyllable s = syllable({}, "aɪ", {"t"});
    EXPECT_EQ(sing_syllable(s, SingContext{std::nullopt, 0.0, 0.0, 100.0})[0].label(), "a");
    const auto tail = syllable_tail(s, 0.0, 0.0);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0].symbol, "ɪ");
    EXPECT_EQ(*tail[0].duration, 0.07);
    EXPECT_EQ(tail[0].stress, 1);
    EXPECT_EQ(plan_reference_syllable(s, 0.0, 0.0)[0].label(), "ɪ");
}

// Both nuclei have a single part and no coda, so nothing is left to sing at the release.
TEST(PlanReferenceSyllable, NothingToCloseGivesNoSegments) {
    EXPECT_TRUE(plan_reference_syllable(syllable({}, "ɚ", {}), 0.0, 0.0).empty());
    EXPECT_TRUE(plan_reference_syllable(syllable({}, "ɑ", {}), 0.0, 0.0).empty());
}

TEST(PlanReferenceSyllable, FinalStopIsUnaspirated) {
    const auto segments = plan_reference_syllable(syllable({}, "i", {"t"}), 0.0, 0.0);
    const auto items = consonant_items({phone("t")}, 0.0, 0.0);
    EXPECT_NEAR(*items[0].duration, 0.7 * 0.075, kTolerance);
    // Without this flag the loop would pass even if no aspiration segment were there.
    bool found = false;
    for (const auto& segment : segments) {
        if (segment.label() == "aspiration") {
            found = true;
            EXPECT_EQ(segment.targets[kGlottalOpening], 0.22);
        }
        // Unlike sing_syllable, the reference plan leaves the layer unset.
        EXPECT_FALSE(segment.layer.has_value());
    }
    EXPECT_TRUE(found);
}

TEST(SingSyllable, LegatoOpensWithThePreviousClosingPart) {
    LyricSyllable previous = syllable({}, "oʊ", {"n"});
    const auto segments = sing_syllable(syllable({"t"}, "i", {}), SingContext{previous, 0.0, 0.0, 100.0});
    // Vowels first ("u" glide, held "i"), then "n", "t" with their gestures.
    ASSERT_GE(segments.size(), 2u);
    EXPECT_EQ(segments[0].label(), "u");
    EXPECT_NEAR(segments[0].end - segments[0].start, 0.07, kTolerance);
    EXPECT_EQ(segments[1].label(), "i");
    // "u" 0.07, "n" 0.7 * 0.07 = 0.049 and "t" 0.7 * 0.075 = 0.0525 come first, so "i" starts at
    // 0.015 + 0.1715 = 0.1865.
    EXPECT_NEAR(segments[1].start, 0.015 + 0.07 + 0.7 * 0.07 + 0.7 * 0.075, kTolerance);
}

// Aspiration is kept; stress and word_end are dropped. Durations are scaled by 0.7, so "p" gets
// 0.0595 s, and a symbol without an entry still gets 0.049 s.
TEST(ConsonantItems, KeepOnlyTheArticulationFields) {
    Phone p = phone("p");
    p.aspiration = 0.015;
    p.stress = 1;
    p.word_end = true;
    Phone unknown = phone("Q");
    const auto items = consonant_items({p, unknown}, 0.0, 0.0);
    EXPECT_EQ(items[0].aspiration, 0.015);
    EXPECT_FALSE(items[0].stress.has_value());
    EXPECT_FALSE(items[0].word_end.has_value());
    EXPECT_NEAR(*items[0].duration, 0.7 * 0.085, kTolerance);
    EXPECT_EQ(*items[1].duration, 0.049);
}

} // namespace
} // namespace velodrae::phonetics
