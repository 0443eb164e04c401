/*
 * Checks the score, a bounded list of timed segments, and the two functions that prepare segments
 * for it. Append adds up to a limit and CancelLayer ends one layer at a given time.
 * score_from_plan rescales a syllable plan by a timing row, and finish_phrase_score adds a glide
 * toward the closing posture. In a segment the attack ramp ends at start and the release ramp
 * begins at end, which explains most of the numbers below.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "control/score.h"

namespace velodrae {
namespace {

// Slot 0 is set so that the segment moves something; a NaN target means the slot is not used.
Segment Make(double start, double end, double attack, double release, std::optional<double> layer = {}) {
    Segment s = phonetics::make_segment(start, end, attack, release, 1.0, "x");
    s.layer = layer;
    s.targets[0] = 1.0;
    return s;
}

// Four of the ten fit beside 16380 and six are dropped, then ten more are dropped from a full
// score. The end time includes the release: 2.0 + 0.5.
TEST(Score, AppendKeepsAtMost16384Segments) {
    Score score;
    std::vector<Segment> many(16380, Make(0.0, 1.0, 0.1, 0.1));
    score.Append(many);
    const std::vector<Segment> ten(10, Make(0.0, 2.0, 0.1, 0.5));
    score.Append(ten);
    EXPECT_EQ(score.segments().size(), 16384u);
    EXPECT_EQ(score.dropped(), 6u);
    EXPECT_DOUBLE_EQ(score.end_time(), 2.5);
    score.Append(ten);
    EXPECT_EQ(score.dropped(), 16u);
}

TEST(Score, CancelLayerRemovesUnstartedAndFadesSoundingSegments) {
    Score score;
    const std::vector<Segment> list = {
        Make(2.5, 3.0, 0.1, 0.2, 102.0),  // not yet rising: removed
        Make(2.05, 3.0, 0.1, 0.2, 102.0), // half way up (level 0.5)
        Make(1.0, 3.0, 0.1, 0.2, 102.0),  // at full level
        Make(1.0, 3.0, 0.1, 0.2, 100.0),  // another layer
        Make(1.0, 3.0, 0.1, 0.2),         // no layer: never matched
    };
    score.Append(list);
    score.CancelLayer(102.0, 2.0);
    ASSERT_EQ(score.segments().size(), 4u);
    // Rising from 1.95 to 2.05, the segment is at level 0.5 at time 2.0. Putting its end at 1.9
    // makes the 0.2 s release also pass 0.5 at 2.0, so there is no jump.
    EXPECT_NEAR(score.segments()[0].start, 2.0 - 0.5 * 0.2, 1e-12);
    EXPECT_NEAR(score.segments()[0].end, 2.0 - 0.5 * 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(score.segments()[1].end, 2.0);
    EXPECT_DOUBLE_EQ(score.segments()[2].end, 3.0);
    EXPECT_DOUBLE_EQ(score.segments()[3].end, 3.0);
    // The latest kept segment ends at 3.0 and releases for 0.2.
    EXPECT_DOUBLE_EQ(score.end_time(), 3.2);
}

TEST(Score, PlanTimingIsScaledAndTheBreathDelayed) {
    Segment consonant = Make(0.1, 0.5, 0.02, 0.02);
    Segment hold = Make(0.2, 5.0, 0.05, 0.1);
    Segment breath = Make(0.1, 5.0, 0.05, 0.1);
    breath.targets[0] = NAN;
    breath.targets[kTargetBreath] = 1.0;
    Segment abduction = Make(0.0, 0.4, 0.01, 0.01);
    abduction.targets[0] = NAN;
    abduction.targets[kTargetAbduction] = 0.5;
    Segment pitchOnly = Make(0.0, 5.0, 0.01, 0.01);
    pitchOnly.targets[0] = NAN;
    pitchOnly.targets[kTargetPitch] = 220.0;
    hold.targets[kTargetPitch] = 220.0;
    const std::vector<Segment> plan = {consonant, hold, breath, abduction, pitchOnly};
    const std::vector<Segment> out = score_from_plan(plan, TimingRow{0.6, 0.04, 0.02, 0.0, 0.5});
    ASSERT_EQ(out.size(), 4u); // the segment with only a pitch target is dropped
    EXPECT_DOUBLE_EQ(out[0].start, 0.06);
    EXPECT_DOUBLE_EQ(out[0].end, 0.3);
    EXPECT_DOUBLE_EQ(out[1].end, 5.0); // holds keep their end
    EXPECT_TRUE(std::isnan(out[1].targets[kTargetPitch]));
    EXPECT_NEAR(out[2].start, 0.06 + 0.04, 1e-12);
    EXPECT_DOUBLE_EQ(out[2].attack, 0.02);
    EXPECT_DOUBLE_EQ(out[3].targets[kTargetAbduction], 0.25);
}

// The glide takes its amount from the hold, and its targets and release from the reference. Its
// attack of 0.25 ends at 0.44, so it begins to move at 0.19, which is 0.09 after the hold starts.
TEST(Score, PhraseGlidesFromTheVowelHoldTowardTheReference) {
    Segment hold = Make(0.1, 30.0, 0.05, 0.1);
    hold.amount = 3.0;
    const std::vector<Segment> list = {Make(0.0, 0.2, 0.02, 0.02), hold};
    Segment reference = Make(0.0, 30.0, 0.05, 0.07);
    reference.targets[0] = 2.0;
    const std::vector<Segment> finished = finish_phrase_score(list, std::vector<Segment>{reference});
    ASSERT_EQ(finished.size(), 3u);
    const Segment& glide = finished.back();
    EXPECT_EQ(glide.layer, kGlideLayer);
    EXPECT_DOUBLE_EQ(glide.start, 0.1 + 0.09 + 0.25);
    EXPECT_DOUBLE_EQ(glide.end, 30.0);
    EXPECT_DOUBLE_EQ(glide.attack, 0.25);
    EXPECT_DOUBLE_EQ(glide.release, 0.07);
    EXPECT_DOUBLE_EQ(glide.amount, 3.0);
    EXPECT_DOUBLE_EQ(glide.targets[0], 2.0);
    // Without a hold the list comes back unchanged.
    const std::vector<Segment> short_list = {Make(0.0, 0.5, 0.02, 0.02)};
    EXPECT_EQ(finish_phrase_score(short_list, std::vector<Segment>{reference}).size(), 1u);
}

} // namespace
} // namespace velodrae
