/*
 * Tests the aurora's height model through Advance and its accessors, without a canvas, and then
 * draws a few frames to bound the picture's brightness. Advance turns frame time into fixed steps
 * and takes in note onsets.
 */
#include "skins/simulations/aurora_loom_renderer.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class AuroraLoomTest : public qvtest::SkinRenderFixture {};

TEST(AuroraLoomModelTest, StrandCountFollowsDetail) {
    const struct {
        int detail, strands;
    } kCases[] = {{256, 400}, {193, 400}, {192, 280}, {150, 280}, {129, 280}, {128, 180}, {100, 180}};
    for (const auto& c : kCases)
        EXPECT_EQ(AuroraStrandCount(c.detail), c.strands) << c.detail;
}

TEST(AuroraLoomModelTest, NoteBandsSitAtThePitch) {
    const struct {
        float pitch, centre;
    } kCases[] = {{84, 0.95f}, {100, 0.95f}, {36, 0.05f}, {20, 0.05f}, {60, 0.5f}};
    for (const auto& c : kCases) {
        AuroraLoomRenderer r;
        FrameContext f;
        f.noteOnset = 1;
        f.onsetPitch = c.pitch;
        f.onsetCount = 1;
        f.onsetVelocity = 1;
        // One Advance takes in the onset and already includes the decay: 1.05 x 0.9 = 0.945.
        r.Advance(f);
        EXPECT_FLOAT_EQ(r.Centre(), c.centre) << c.pitch;
        EXPECT_NEAR(r.Envelope(), 1.05f * 0.9f, 1e-5);
    }
}

TEST(AuroraLoomModelTest, StepsCarryTheFractionAndZeroNonFiniteValues) {
    AuroraLoomRenderer r;
    FrameContext f;
    // About 0.0767 s is 2.3 steps of 1/30 s: two are run and 0.3 of a step is kept for the next
    // frame.
    f.delta = 1 / 15.0f + 0.01f;
    r.Advance(f);
    EXPECT_EQ(r.LastSteps(), 2);
    EXPECT_NEAR(r.Accumulator(), 0.3f, 1e-4);
    // The next step must clear the infinity before it can spread to its neighbour at 99.
    r.SetHeight(100, std::numeric_limits<float>::infinity());
    f.delta = 1 / 30.0f;
    r.Advance(f);
    EXPECT_EQ(r.Height(100), 0.0f) << "zeroed where it appeared";
    EXPECT_TRUE(std::isfinite(r.Height(99)));
}

TEST_F(AuroraLoomTest, DrawsACurtain) {
    AuroraLoomRenderer r;
    qvtest::SkinFrames frames(3);
    ASSERT_TRUE(RenderFrames(r, frames, 3)) << r.StatusText();
    const qvtest::SkinImageStats s = Stats();
    EXPECT_GT(s.mean, 0.05);
    EXPECT_LT(s.mean, 0.7);
    EXPECT_GT(s.range, 0.3);
}

} // namespace
