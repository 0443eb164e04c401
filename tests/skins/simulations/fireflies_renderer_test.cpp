/*
 * Tests the firefly swarm, the sparks that notes leave, the beat tracking and the touch trail.
 * StepSwarm takes the swarm size and advances flies, beat and trail from one frame; SpawnSpark
 * adds to a bounded spark list, and BuildDots joins flies and sparks for drawing. Time is passed
 * in through each FrameContext, so a test can jump seconds ahead without stepping through them.
 */
#include "skins/simulations/fireflies_renderer.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class FirefliesTest : public qvtest::SkinRenderFixture {};

VisualFrameInput Quiet() {
    VisualFrameInput in;
    in.Reset();
    return in;
}

// The delta stays 1/30 s whatever time is asked for, so a jump in t ages sparks, trail and beat
// without giving the flies a long step.
FrameContext Frame(double t, bool onset = false) {
    FrameContext f;
    f.elapsed = t;
    f.delta = 1 / 30.0f;
    if (onset) {
        f.noteOnset = 1;
        f.onsetPitch = 60;
        f.onsetVelocity = 0.8f;
        f.onsetCount = 1;
    }
    return f;
}

TEST(FirefliesModelTest, CountsWrapAndSeeding) {
    const struct {
        int detail, count;
    } kCases[] = {{100, 500},  {191, 500},  {192, 700},  {200, 700},
                  {256, 1000}, {383, 1000}, {384, 2000}, {400, 2000}};
    for (const auto& c : kCases)
        EXPECT_EQ(FireflyCount(c.detail), c.count) << c.detail;
    EXPECT_FLOAT_EQ(Wrap01(-0.25f), 0.75f);
    EXPECT_FLOAT_EQ(Wrap01(1.0f), 0.0f);

    FirefliesRenderer a(1), b(99);
    a.SeedSwarm(700);
    b.SeedSwarm(700);
    EXPECT_EQ(a.Count(), 700);
    EXPECT_FLOAT_EQ(a.Fly(3).x, LowBiasHash01(7));
    EXPECT_FLOAT_EQ(a.Fly(3).y, LowBiasHash01(13));
    // A hash in 0..1 makes the divisor run from 1 to 3, hence the rate bounds of 1/3 and 1 checked
    // below.
    EXPECT_FLOAT_EQ(a.Fly(3).rate, 1 / (2 * LowBiasHash01(18) + 1));
    for (int i = 0; i < 700; ++i) {
        ASSERT_EQ(a.Fly(i).x, b.Fly(i).x) << "the swarm's layout does not depend on the seed";
        ASSERT_GE(a.Fly(i).rate, 1 / 3.0f);
        ASSERT_LE(a.Fly(i).rate, 1.0f);
    }
}

TEST(FirefliesModelTest, ThirteenthSparkReplacesTheDimmest) {
    FirefliesRenderer r(1);
    VisualFrameInput in = Quiet();
    for (int i = 0; i < 12; ++i)
        r.SpawnSpark(in, Frame(10.0 + i));
    ASSERT_EQ(r.Sparks().size(), 12u);
    // The first spark is the oldest, hence the dimmest.
    const float firstX = r.Sparks()[0].x;
    r.SpawnSpark(in, Frame(30.0));
    ASSERT_EQ(r.Sparks().size(), 12u) << "replaces, never grows";
    // The new spark takes over the slot of the dimmest one, so the other entries keep their index.
    EXPECT_NE(r.Sparks()[0].x, firstX);
    EXPECT_FLOAT_EQ(r.Sparks()[0].birth, 30.0f);
}

TEST(FirefliesModelTest, SparksGlowWithTheirNoteThenFade) {
    FirefliesRenderer r(1);
    VisualFrameInput in = Quiet();
    // The entry sits at index 0 but names slot 2. The spark must find it through onsetSlot and
    // keep its state, 7, to recognise the same note later.
    in.notes[0] = {2, 7, 60, 0.9f, 1};
    in.noteCount = 1;
    in.notesValid = 1;
    FrameContext f = Frame(1);
    f.noteOnset = 1;
    f.onsetSlot = 2;
    f.onsetCount = 1;
    r.SpawnSpark(in, f);
    const FireflySpark& spark = r.Sparks()[0];
    EXPECT_EQ(spark.state, 7);
    EXPECT_FLOAT_EQ(r.SparkBrightness(spark, in, 500), 0.9f) << "held: the note's level however old";
    in.notes[0].value = 2;
    EXPECT_FLOAT_EQ(r.SparkBrightness(spark, in, 500), 1.0f) << "capped at 1";
    in.notes[0].state = 8; // retaken by another note
    EXPECT_NEAR(r.SparkBrightness(spark, in, 1), 0.35f, 1e-6);
    // Once its note is gone, a spark fades as 0.35 * exp(-age / 15). It was born at 1 s, so the
    // time that solves this for 0.004 is about 67 s later.
    EXPECT_NEAR(r.SparkBrightness(spark, in, 1 + 15 * std::log(0.35f / 0.004f)), 0.004f, 1e-5);
}

TEST(FirefliesModelTest, RegularOnsetsRaiseSyncAndPullTheBeat) {
    FirefliesRenderer r(1);
    const VisualFrameInput in = Quiet();
    r.StepSwarm(in, Frame(1.0, true), 500);
    r.StepSwarm(in, Frame(1.5, true), 500);
    EXPECT_FLOAT_EQ(r.BeatPeriod(), 0.5f) << "the first accepted interval sets the period";
    EXPECT_EQ(r.Sync(), 0.0f);
    // A third onset is needed before sync can rise, because the first interval only sets the
    // period and leaves nothing to compare it with.
    r.StepSwarm(in, Frame(2.0, true), 500);
    const float sync = r.Sync();
    EXPECT_NEAR(sync, 0.18f, 1e-5) << "18 % of the gap";
    r.StepSwarm(in, Frame(2.5, true), 500);
    EXPECT_GT(r.Sync(), sync);
    const struct {
        double gap;
        bool accepted;
    } kGaps[] = {{0.19, false}, {2.1, false}, {0.2, true}, {2.0, true}};
    for (const auto& g : kGaps) {
        FirefliesRenderer fresh(1);
        fresh.StepSwarm(in, Frame(1.0, true), 500);
        fresh.StepSwarm(in, Frame(1.0 + g.gap, true), 500);
        // A rejected gap leaves the starting period of 0.5, and no gap in the table equals 0.5, so
        // a changed period proves that the interval was accepted. Both limits, 0.2 and 2.0, are
        // inclusive.
        EXPECT_EQ(fresh.BeatPeriod() != 0.5f, g.accepted) << g.gap;
    }
    VisualFrameInput frozen = Quiet();
    frozen.freeze = 1;
    EXPECT_FLOAT_EQ(FirefliesRenderer(1).Coupling(frozen), 0.27f);
}

TEST(FirefliesModelTest, TrailAndDotList) {
    FirefliesRenderer r(1);
    const VisualFrameInput in = Quiet();
    FrameContext held = Frame(1.0);
    held.input.flag = 1;
    held.input.touchX = 0.4f;
    held.input.touchY = 0.6f;
    for (int i = 0; i < 5; ++i) {
        held.elapsed = 1.0 + i / 30.0;
        r.StepSwarm(in, held, 2000);
    }
    EXPECT_EQ(r.Trail().size(), 1u) << "a touch held still leaves one point";
    // The last held frame was at 1.133 s, so the point is 1.37 s old here.
    FrameContext later = Frame(2.5);
    r.StepSwarm(in, later, 2000);
    EXPECT_TRUE(r.Trail().empty()) << "gone 1.3 s later";

    // A speed that is not a number is put back to 0 within one step and must not spread to a
    // neighbouring fly.
    r.Fly(5).vx = std::numeric_limits<float>::quiet_NaN();
    r.StepSwarm(in, Frame(2.6), 2000);
    EXPECT_EQ(r.Fly(5).vx, 0.0f);
    EXPECT_TRUE(std::isfinite(r.Fly(6).x));

    for (int i = 0; i < 12; ++i)
        r.SpawnSpark(in, Frame(3.0 + i));
    r.BuildDots(in, Frame(20));
    // One dot for each of the 2000 flies plus the 12 sparks.
    EXPECT_EQ(r.Dots().size(), 2012u);
}

TEST_F(FirefliesTest, DrawsTheSwarm) {
    FirefliesRenderer r(1);
    qvtest::SkinFrames frames(7);
    ASSERT_TRUE(RenderFrames(r, frames, 3)) << r.StatusText();
    const qvtest::SkinImageStats s = Stats();
    EXPECT_GT(s.mean, 0.04);
    EXPECT_LT(s.mean, 0.4);
    EXPECT_GT(s.range, 0.15);
}

} // namespace
