/*
 * Checks how a phone list is laid out in time as segments, and how one consonant is shaped into
 * constriction segments. The fixture hands plan_segments a recording function in place of the real
 * gesture writer, so consonant requests land in g_calls while vowels, breath and glottal or velum
 * movements come back in the returned list. Tests therefore read both places, and must clear
 * g_calls between two plans in one test. The label and gesture tests at the end work without the
 * fixture and call the real writer.
 */
#include "phonetics/consonant_gesture.h"
#include "phonetics/segment_planner.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <string>

namespace velodrae::phonetics {
namespace {

// For values reached by adding doubles; values expected to pass through unchanged are compared
// exactly.
constexpr double kTolerance = 1e-12;

// What the planner asks of the consonant writer.
struct GestureCall {
    std::string consonant;
    // The entry whose targets shape the gesture. It differs from the consonant when an affricate
    // releases: "tʃ" is then written with "ʃ" as its source.
    std::string source;
    double start;
    double end;
    double weight;
};

// Global because the recorder is a plain function with no object to keep state in.
std::vector<GestureCall> g_calls;

// Appends nothing to the output vector, so segment counts in the fixture's tests leave out
// consonant constrictions.
void record_gesture(const ConsonantEntry& entry, const ConsonantEntry& source, double start, double end,
                    double weight, std::string_view, std::vector<Segment>&) {
    g_calls.push_back({entry.symbol, source.symbol, start, end, weight});
}

// Sets symbol and duration alone; the aspiration fields stay as Phone makes them, so the planner
// decides by context unless a test fills them in.
Phone item(const char* symbol, double duration) {
    Phone phone;
    phone.symbol = symbol;
    phone.duration = duration;
    return phone;
}

// Returns the first match as a pointer into the caller's vector, which must outlive it. A missing
// label gives nullptr, so assert before reading through it when the segment may be absent.
const Segment* find(const std::vector<Segment>& segments, std::string_view label) {
    for (const auto& segment : segments) {
        if (segment.label() == label) {
            return &segment;
        }
    }
    return nullptr;
}

class SegmentPlanner : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }

    std::vector<Segment> plan(const std::vector<Phone>& items, bool sustain) {
        // With a start setting of -0.045 the first item begins at 0.015, that is -0.045 + 0.06;
        // the times expected below build on this.
        return plan_segments(items, PlanSettings{0.0, 0.0, -0.045, sustain}, record_gesture);
    }
};

// The "l" fills 0.015 to 0.0605 and the vowel starts exactly where it ends, then lasts its 30 s.
// The vowel is first in the list although the consonant sounds first.
TEST_F(SegmentPlanner, LateralBeforeAHeldVowel) {
    const auto segments = plan({item("l", 0.0455), item("ɑ", 30.0)}, true);
    ASSERT_EQ(segments.size(), 2u);
    const Segment& vowel = segments[0];
    EXPECT_EQ(vowel.label(), "ɑ");
    EXPECT_NEAR(vowel.start, 0.0605, kTolerance);
    EXPECT_NEAR(vowel.end, 30.0605, kTolerance);
    EXPECT_NEAR(vowel.attack, 0.07, kTolerance);
    EXPECT_NEAR(vowel.release, 0.042, kTolerance);
    EXPECT_EQ(vowel.amount, 1.0);
    EXPECT_DOUBLE_EQ(vowel.targets[kJaw], 1.685);
    EXPECT_FALSE(vowel.has_target(kTtX));
    EXPECT_FALSE(vowel.rate.has_value());
    EXPECT_FALSE(vowel.layer.has_value());

    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].consonant, "l");
    EXPECT_NEAR(g_calls[0].start, 0.015, kTolerance);
    EXPECT_NEAR(g_calls[0].end, 0.0605, kTolerance);
    EXPECT_EQ(g_calls[0].weight, 1.3);

    const Segment& breath = segments[1];
    EXPECT_EQ(breath.label(), "breath");
    // Breath starts 0.02 s ahead of the first item: 0.015 - 0.02 = -0.005.
    EXPECT_NEAR(breath.start, -0.005, kTolerance);
    EXPECT_NEAR(breath.end, 30.0605, kTolerance);
    EXPECT_EQ(breath.release, 0.07);
    EXPECT_EQ(breath.targets[kBreath], 1.0);
    // A sustained plan has no closing exhale, since the note is still being held.
    EXPECT_EQ(find(segments, "exhale"), nullptr);
}

// The first vowel's release equals the second's attack, 0.04 s, so one fades while the other
// rises. Without sustain an exhale follows, 0.045 s after the last vowel ends.
TEST_F(SegmentPlanner, AdjacentVowelsCrossFade) {
    const auto segments = plan({item("u", 0.2), item("i", 0.2)}, false);
    EXPECT_NEAR(segments[0].release, 0.04, kTolerance);
    EXPECT_NEAR(segments[1].attack, 0.04, kTolerance);
    const Segment* exhale = find(segments, "exhale");
    ASSERT_NE(exhale, nullptr);
    EXPECT_NEAR(exhale->start - segments[1].end, 0.045, kTolerance);
    EXPECT_EQ(exhale->targets[kGlottalOpening], 0.11);
}

TEST_F(SegmentPlanner, VoicelessStopsAspirateOnlyBeforeAVowel) {
    struct Case {
        std::vector<Phone> items;
        // Index of the stop within items; the durations before it give its start time.
        size_t stop;
        double level;
        double ramp;
        double delay;
    };
    Phone unaspirated = item("t", 0.05);
    unaspirated.aspirated = false;
    Phone long_vot = item("t", 0.05);
    long_vot.aspiration = 0.09;
    Phone short_vot = item("t", 0.05);
    short_vot.aspiration = 0.015;
    Phone forced = item("t", 0.05);
    forced.aspirated = true;
    // A stop before a vowel is aspirated (0.36), but not after "s", nor at the end after a vowel
    // (0.22). An explicit aspirated flag overrides the context both ways. An explicit aspiration
    // time moves only the end: 0.09 gives a delay of 0.06 and 0.015 gives none.
    const std::vector<Case> cases = {
        {{item("t", 0.05), item("a", 1.0)}, 0, 0.36, 0.045, 0.05 * 0.4},
        {{item("s", 0.05), item("t", 0.05), item("a", 1.0)}, 1, 0.22, 0.02, 0.024 * 0.2},
        {{item("a", 1.0), item("t", 0.05)}, 1, 0.22, 0.02, 0.024 * 0.2},
        {{unaspirated, item("a", 1.0)}, 0, 0.22, 0.02, 0.024 * 0.2},
        {{long_vot, item("a", 1.0)}, 0, 0.36, 0.045, 0.06},
        {{short_vot, item("a", 1.0)}, 0, 0.36, 0.045, 0.0},
        {{forced}, 0, 0.36, 0.045, 0.05 * 0.4},
    };
    for (const auto& c : cases) {
        const auto segments = plan(c.items, false);
        const Segment* aspiration = find(segments, "aspiration");
        ASSERT_NE(aspiration, nullptr);
        // For "s", "t", "a" the stop starts at 0.015 + 0.05 = 0.065, so the opening runs from
        // 0.0775, a quarter into the stop, to 0.065 + 0.05 + 0.0048 = 0.1198.
        double start = -0.045 + 0.06;
        for (size_t i = 0; i < c.stop; ++i) {
            start += *c.items[i].duration;
        }
        EXPECT_EQ(aspiration->targets[kGlottalOpening], c.level);
        EXPECT_EQ(aspiration->release, c.ramp);
        EXPECT_NEAR(aspiration->start, start + 0.25 * 0.05, kTolerance);
        EXPECT_NEAR(aspiration->end, start + 0.05 + c.delay, 1e-9);
    }
}

// 0.11 s at 26 taps per second is 2.86, giving three taps spaced 0.11 / 3 apart, each closed for
// 0.35 of a 1/26 s period. For 0.05 s the product is 1.3, yet two taps are still expected.
TEST_F(SegmentPlanner, TrillsTapAtTwentySixPerSecond) {
    plan({item("r", 0.11)}, false);
    ASSERT_EQ(g_calls.size(), 3u);
    const double s = 0.015;
    for (size_t j = 0; j < 3; ++j) {
        EXPECT_NEAR(g_calls[j].start, s + j * 0.11 / 3, kTolerance);
        EXPECT_NEAR(g_calls[j].end - g_calls[j].start, 0.35 / 26, kTolerance);
        EXPECT_EQ(g_calls[j].weight, 3.2);
    }
    // SetUp runs once per test, so without this the second count would include the first three
    // taps.
    g_calls.clear();
    plan({item("r", 0.05)}, false);
    EXPECT_EQ(g_calls.size(), 2u);
}

// The closure takes 0.55 of the 0.105 s, or 0.05775. The release begins 0.008 s after it, at
// 0.06575 from the start, and runs to the end of the phone.
TEST_F(SegmentPlanner, AffricatesCloseThenReleaseThroughTheirFricative) {
    plan({item("tʃ", 0.105)}, false);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_NEAR(g_calls[0].end - g_calls[0].start, 0.05775, kTolerance);
    EXPECT_EQ(g_calls[0].weight, 2.0);
    EXPECT_EQ(g_calls[1].consonant, "tʃ");
    EXPECT_EQ(g_calls[1].source, "ʃ");
    EXPECT_NEAR(g_calls[1].start - g_calls[0].start, 0.06575, kTolerance);
    EXPECT_NEAR(g_calls[1].end, 0.015 + 0.105, kTolerance);
    EXPECT_EQ(g_calls[1].weight, 1.4);
}

TEST_F(SegmentPlanner, StopAfterAFrontStopStartsLateWhenItsGestureIsSupplied) {
    // "k" after "p": the "ŋ" before them already sets tbY, so the velar closure waits.
    plan({item("a", 0.1), item("ŋ", 0.08), item("p", 0.08), item("k", 0.08)}, false);
    // The vowel makes no gesture call, so the calls are "ŋ", "p", "k" and index 2 is the velar
    // stop. On time it would start at 0.275; here it waits 0.025 more.
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_NEAR(g_calls[2].start, 0.015 + 0.1 + 0.16 + 0.025, kTolerance);
    // "t" sets no tbY, so there the closure starts on time.
    g_calls.clear();
    plan({item("a", 0.1), item("t", 0.08), item("p", 0.08), item("k", 0.08)}, false);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_NEAR(g_calls[2].start, 0.015 + 0.1 + 0.16, kTolerance);
}

TEST_F(SegmentPlanner, ConsonantsAddVelumAndGlottalGestures) {
    const auto nasal = plan({item("m", 0.1)}, false);
    const Segment* velum = find(nasal, "velum");
    ASSERT_NE(velum, nullptr);
    EXPECT_EQ(velum->targets[kVelum], 0.45);
    EXPECT_NEAR(velum->start, 0.015 - 0.02, kTolerance);
    // The "m" ends at 0.015 + 0.1 = 0.115, and the exhale follows 0.045 s later, as it does after
    // a vowel.
    EXPECT_NEAR(find(nasal, "exhale")->start - 0.115, 0.045, kTolerance);

    // The temporary plan lives until the end of the full expression, so the pointer from find is
    // still valid when its target is read.
    EXPECT_EQ(find(plan({item("h", 0.1)}, true), "h")->targets[kGlottalOpening], 0.33);
    EXPECT_EQ(find(plan({item("ʔ", 0.1)}, true), "ʔ")->targets[kGlottalClosure], 1.0);
    EXPECT_EQ(find(plan({item("ɦ", 0.1)}, true), "ɦ")->targets[kGlottalOpening], 0.1);
    EXPECT_EQ(find(plan({item("f", 0.1)}, true), "voiceless")->targets[kGlottalOpening], 0.3);
    EXPECT_EQ(find(plan({item("z", 0.1)}, true), "voiced frication")->targets[kGlottalOpening], 0.035);
    EXPECT_EQ(plan({item("l", 0.1)}, true).size(), 1u); // voiced lateral: breath only besides its gesture
}

// "ɚ" is planned under the label "ɝ" and brings a tongue tip target. "Q" yields no segment of its
// own but still takes its 0.1 s; the exhale then comes 0.015 s after it rather than 0.045.
TEST_F(SegmentPlanner, RhoticAndSilentItems) {
    const auto rhotic = plan({item("ɚ", 0.2)}, true);
    EXPECT_EQ(rhotic[0].label(), "ɝ");
    EXPECT_DOUBLE_EQ(rhotic[0].targets[kTtY], 8.632);

    const auto silent = plan({item("Q", 0.1)}, false);
    ASSERT_EQ(silent.size(), 2u);
    EXPECT_EQ(silent[0].label(), "breath");
    EXPECT_NEAR(silent[1].start - 0.115, 0.015, kTolerance);
}

// Codes run from 0 at the lips to 8 at the uvula. Other names give an empty result, and matching
// is case-sensitive.
TEST(PlaceCode, OrdersThePlacesFrontToBack) {
    EXPECT_EQ(place_code("bilabial"), 0);
    EXPECT_EQ(place_code("uvular"), 8);
    EXPECT_FALSE(place_code("glottal").has_value());
    EXPECT_FALSE(place_code("alveolo-palatal").has_value());
    EXPECT_FALSE(place_code("Velar").has_value());
}

// The limit is 24 bytes, not characters, and a cut never leaves half of a UTF-8 sequence behind.
TEST(SegmentLabel, IsCutAtACharacterBoundary) {
    Segment segment;
    segment.set_label(std::string(30, 'a'));
    EXPECT_EQ(segment.label().size(), 24u);
    // 23 ASCII bytes then a two-byte character: the character does not fit and is left out.
    segment.set_label(std::string(23, 'a') + "ɑ");
    EXPECT_EQ(segment.label(), std::string(23, 'a'));
    segment.set_label("ɑ");
    EXPECT_EQ(segment.label(), "ɑ");
}

TEST(SegmentLabel, CopyingAPlanIntoReservedStorageNeverAllocates) {
    const auto segments =
        plan_segments({item("s", 0.1), item("i", 30.0)}, PlanSettings{0.0, 0.0, -0.045, true});
    std::vector<Segment> score;
    // Room is reserved before the counter starts, so whatever it counts would come from copying a
    // segment.
    score.reserve(segments.size());
    qvtest::AllocationCounter counter;
    for (const auto& segment : segments) {
        score.push_back(segment);
    }
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_EQ(score.back().label(), "breath");
}

// A lone lip segment covers the closure, shifted early at both ends: 0.1 to 0.2 becomes 0.078 to
// 0.181. The weight passes through as the rate, and the 30-byte label is cut to 24.
TEST(ConsonantGesture, BilabialStopWritesOneConstriction) {
    std::vector<Segment> out;
    const ConsonantEntry& p = *consonant_entry("p");
    push_consonant_segments(p, p.targets, 0.1, 0.2, 1.55, std::string(30, 'x'), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].start, 0.1 - 0.022, kTolerance);
    EXPECT_NEAR(out[0].end, 0.2 - 0.019, kTolerance);
    EXPECT_EQ(*out[0].rate, 1.55);
    EXPECT_EQ(out[0].amount, 40.0);
    EXPECT_EQ(out[0].targets[kLipAp], -0.25);
    EXPECT_EQ(out[0].label().size(), 24u);
}

TEST(ConsonantGesture, AlveolarStopAddsTongueBodySupport) {
    std::vector<Segment> out;
    const ConsonantEntry& t = *consonant_entry("t");
    push_consonant_segments(t, t.targets, 0.1, 0.2, 1.55, "t", out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0].start, 0.1 - 0.031, kTolerance);
    // A tip stop holds its closure to 0.01 s before its end, long enough for the area to close.
    EXPECT_NEAR(out[0].end, 0.2 - 0.01, kTolerance);
    EXPECT_EQ(out[1].targets[kTbX], 3.2);
    EXPECT_EQ(out[1].targets[kTbY], 7.4);
    EXPECT_EQ(out[1].amount, 1.2);

    // The nasal made at the same place lets go earlier than the stop, 0.02 s before the end
    // instead of 0.01.
    std::vector<Segment> nasal;
    const ConsonantEntry& n = *consonant_entry("n");
    push_consonant_segments(n, n.targets, 0.1, 0.2, 1.55, "n", nasal);
    ASSERT_FALSE(nasal.empty());
    EXPECT_NEAR(nasal[0].end, 0.2 - 0.02, kTolerance);
}

// Jaw and tbX go in segments of their own so that each can have its own amount, 2.2 and 0.25. Just
// 0.35 of the weight above 1 reaches the closure's rate: 1.55 gives 1.1925.
TEST(ConsonantGesture, DorsalStopMovesBodyContextApart) {
    std::vector<Segment> out;
    const ConsonantEntry& k = *consonant_entry("k");
    push_consonant_segments(k, k.targets, 0.1, 0.2, 1.55, "k", out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NEAR(*out[0].rate, 1.0 + 0.35 * 0.55, kTolerance);
    EXPECT_EQ(out[0].release, 0.03);
    EXPECT_EQ(out[0].targets[kTbY], 8.35);
    EXPECT_EQ(out[1].targets[kJaw], 0.7);
    EXPECT_FALSE(out[1].has_target(kTbX));
    EXPECT_EQ(out[1].amount, 2.2);
    EXPECT_EQ(out[2].targets[kTbX], 2.3);
    EXPECT_EQ(out[2].amount, 0.25);
}

} // namespace
} // namespace velodrae::phonetics
