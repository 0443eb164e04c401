#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "control/beat_player.h"

namespace velodrae {
namespace {

// A test sound: one segment whose target 0 records the request's pitch and target 1 its length.
void Click(double, double, const BeatRequest& request, std::vector<Segment>& out) {
    Segment s = phonetics::make_segment(0.0, 0.01, 0.001, 0.001, request.level, "click");
    s.targets[0] = request.pitch_hz;
    s.targets[1] = request.length_s;
    out.push_back(s);
}

const BeatSound kSounds[] = {{"B", 0.01, Click}, {"t", -0.005, Click}};

BeatStep Step(const char* symbol, BeatStep::Kind kind = BeatStep::kUnpitched, std::int64_t note = 60) {
    BeatStep step;
    step.kind = kind;
    step.note = note;
    step.symbol_size = std::uint8_t(std::strlen(symbol));
    std::memcpy(step.symbol, symbol, step.symbol_size);
    return step;
}

TEST(BeatPlayer, SchedulesSixteenthsAheadAndSkipsPassedSteps) {
    BeatPlayer player(0.0, 0.0);
    player.enabled = true;
    player.tempo_bpm = 120.0; // sixteenths of 0.125 s
    player.pattern = {Step("B"), Step("", BeatStep::kRest), Step("t", BeatStep::kPitched, 69), Step("zz")};
    Score score;

    player.Schedule(0.0, kSounds, score); // step 0 at 0 s; step 2 at 0.25 s is beyond the 200 ms look-ahead
    ASSERT_EQ(score.segments().size(), 1u);
    const Segment& kick = score.segments()[0];
    EXPECT_NEAR(kick.start, 0.0 - 0.01, 1e-12); // placed by its onset offset
    EXPECT_NEAR(kick.targets[0], 440.0 * std::exp2(-29.0 / 12.0), 1e-9);
    EXPECT_NEAR(kick.targets[1], 0.25, 1e-12); // through the rest that follows
    EXPECT_EQ(player.next_step, 2);

    player.Schedule(0.1, kSounds, score); // step 2, pitched; step 3 names no sound
    ASSERT_EQ(score.segments().size(), 2u);
    EXPECT_NEAR(score.segments()[1].start, 0.25 + 0.005, 1e-12);
    EXPECT_NEAR(score.segments()[1].targets[0], 440.0, 1e-9);
    EXPECT_EQ(player.next_step, 3);

    player.Schedule(0.5, kSounds, score); // step 3 at 0.375 has passed; step 4 (the kick again) is due
    ASSERT_EQ(score.segments().size(), 3u);
    EXPECT_NEAR(score.segments()[2].start, 0.5 - 0.01, 1e-12);
    EXPECT_EQ(player.next_step, 6);
}

TEST(BeatPlayer, SwingDelaysOddSteps) {
    BeatPlayer player(0.0, 0.0);
    player.enabled = true;
    player.tempo_bpm = 120.0;
    player.swing = 0.5;
    player.pattern = {Step("t"), Step("t")};
    Score score;
    player.Schedule(0.0, kSounds, score);
    ASSERT_EQ(score.segments().size(), 2u);
    EXPECT_NEAR(score.segments()[1].start, 0.125 + 0.5 * 0.5 * 0.125 + 0.005, 1e-12);
}

} // namespace
} // namespace velodrae
