/*
 * Tests the dust in two layers: the grain system directly, through Reseed, Step and BuildImpulses,
 * and the renderer by the picture it draws. Step moves the grains at most once per distinct time,
 * and a time that runs backwards starts the layout afresh, so the tests choose their frame times
 * with care.
 */
#include "skins/simulations/chladni_dust_renderer.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class ChladniDustTest : public qvtest::SkinRenderFixture {};

VisualFrameInput Plate() {
    VisualFrameInput in;
    in.Reset();
    return in;
}

// The delta stays 1/30 s whatever the time is, so a repeated or reversed frame is recognised by
// elapsed alone.
FrameContext Frame(double t) {
    FrameContext f;
    f.elapsed = t;
    f.delta = 1 / 30.0f;
    return f;
}

TEST(DustGrainModelTest, CountsClampAndTheLayoutRepeats) {
    const struct {
        int asked, made;
    } kCases[] = {{5000, 12000}, {12000, 12000}, {40000, 40000}, {100000, 80000}};
    // Requests are held between 12000 and 80000 grains; the second and third cases pass through
    // unchanged.
    for (const auto& c : kCases) {
        DustGrainSystem s;
        s.Step(Plate(), Frame(0.5), c.asked);
        EXPECT_EQ(int(s.grains.size()), c.made) << c.asked;
    }
    // Two systems must agree without sharing anything, since grain positions come from a hash of
    // fixed numbers and not from a running random source.
    DustGrainSystem a, b;
    a.Reseed(12000);
    b.Reseed(12000);
    EXPECT_EQ(a.grains[77].x, b.grains[77].x);
    EXPECT_FLOAT_EQ(a.grains[0].x, LowBiasHash01(1));
    EXPECT_FLOAT_EQ(a.grains[0].y, LowBiasHash01(7));
}

TEST(DustGrainModelTest, RepeatedTimesHoldAndGrainsStayOnThePlate) {
    DustGrainSystem s;
    s.Step(Plate(), Frame(1.0), 12000);
    const DustGrain before = s.grains[100];
    s.Step(Plate(), Frame(1.0), 12000);
    EXPECT_EQ(s.grains[100].x, before.x) << "nothing moves twice in one frame";
    EXPECT_EQ(s.stepCount, 1);
    // Runs 38 more steps, up to 2.3 s, before position, speed and finiteness are checked for every
    // grain.
    for (int i = 2; i < 40; ++i)
        s.Step(Plate(), Frame(1.0 + i / 30.0), 12000);
    for (const DustGrain& g : s.grains) {
        ASSERT_GE(g.x, 0.0f);
        ASSERT_LE(g.x, 1.0f);
        ASSERT_LE(std::fabs(g.vx), 0.08f);
        ASSERT_TRUE(std::isfinite(g.vy));
    }
    // 0.2 s lies before the last time, 2.3 s. The count restarts and includes the step just made.
    s.Step(Plate(), Frame(0.2), 12000);
    EXPECT_EQ(s.stepCount, 1) << "time ran back: reseeded";
}

TEST(DustGrainModelTest, ImpulsesFromPointerOnsetsAndEnergy) {
    DustGrainSystem s;
    FrameContext f = Frame(1);
    f.input.flag = 1;
    f.input.pressure = 1;
    EXPECT_EQ(s.BuildImpulses(f, 1, 1, 0), 1) << "warm-up: only the pointer";
    FrameContext quiet = Frame(2);
    // Forty silent calls get past the warm-up, so the zero that follows comes from the lack of
    // energy.
    for (int i = 0; i < 40; ++i)
        s.BuildImpulses(quiet, 0, 0, 0);
    EXPECT_EQ(s.BuildImpulses(quiet, 0, 0, 0), 0) << "no energy, no pointer: nothing";
    const struct { float pitch, x; } kCases[] = {{36, 0.05f}, {20, 0.05f}, {84, 0.95f}, {60, 0.5f}};
    for (const auto& c : kCases) {
        FrameContext onset = Frame(3);
        onset.noteOnset = 1;
        onset.onsetPitch = c.pitch;
        onset.onsetCount = 1;
        onset.onsetVelocity = 1;
        // Energy is zero, so the single impulse is the note's. Its place is held within 0.05 to
        // 0.95 at the ends of the pitch range.
        ASSERT_EQ(s.BuildImpulses(onset, 0, 0, 0), 1);
        EXPECT_FLOAT_EQ(s.impulses[0].x, c.x) << c.pitch;
    }
    int made = 0;
    // Whether a given call strikes is left open; the limits allow at most two impulses per call,
    // 60 over 30 calls.
    for (int i = 0; i < 30; ++i)
        made += s.BuildImpulses(quiet, 2, 1, 0);
    EXPECT_GT(made, 0) << "a burst of energy strikes the plate";
    EXPECT_LE(made, 60);
}

TEST_F(ChladniDustTest, GrainsGlowOnTheDarkPlate) {
    ChladniDustRenderer r;
    VisualFrameInput in = Plate();
    for (int i = 1; i <= 3; ++i) {
        surface->GetCanvas()->Clear(gfx::Color(0xff000000));
        ASSERT_TRUE(r.Draw(surface->GetCanvas(), gfx::Rect::MakeWH(kWidth, kHeight), in, Frame(i / 30.0)))
            << r.StatusText();
    }
    EXPECT_EQ(r.System().grains.size(), 12000u) << "a rect below 180 px";
    const qvtest::SkinImageStats s = Stats();
    EXPECT_GT(s.mean, 0.03);
    EXPECT_LT(s.mean, 0.5);
    EXPECT_GT(s.range, 0.3);
}

} // namespace
