/*
 * Tests the obsidian bloom skin. Free functions for the render size, sub-pixel jitter, clip size
 * and HSV colour are checked against tables, while the model tests step a renderer through notes,
 * drags, taps and onsets and read its state. Followers and spin build on the previous step, so
 * each expected value belongs to an exact sequence of times and steps. The last test renders
 * frames and checks the image, the history and the frame counter.
 */
#include "skins/fractal/obsidian_bloom_renderer.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ObsidianModel, RenderSizeJitterAndClip) {
    struct SizeCase {
        float w, h;
        int rw, rh;
    };
    // Each side is 0.45 of the canvas with a floor of 64: 1280 x 760 gives 576 x 342, 141 gives 63
    // and is raised to 64, and zero or negative sides also end at 64.
    const SizeCase kSizes[] = {
        {100, 100, 64, 64}, {1280, 760, 576, 342}, {1281, 141, 576, 64}, {0, -10, 64, 64}};
    for (const SizeCase& c : kSizes) {
        const auto size = ObsidianRenderSize(c.w, c.h);
        EXPECT_EQ(size[0], c.rw) << c.w;
        EXPECT_EQ(size[1], c.rh) << c.h;
    }
    // Halton points in bases 2 and 3 from index 1, shifted by -0.5. The first is (1/2 - 1/2, 1/3 -
    // 1/2) = (0, -0.1667). The values are rounded to four places and compared exactly, so the
    // renderer must hold the same rounded numbers. The sequence repeats after eight.
    const gfx::Point kHalton[8] = {{0, -0.1667f},       {-0.25f, 0.1667f},  {0.25f, -0.3889f},
                                   {-0.375f, -0.0556f}, {0.125f, 0.2778f},  {-0.125f, -0.2778f},
                                   {0.375f, 0.0556f},   {-0.4375f, 0.3889f}};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(ObsidianJitter(i).x, kHalton[i % 8].x) << i;
        EXPECT_EQ(ObsidianJitter(i).y, kHalton[i % 8].y) << i;
    }
    EXPECT_EQ(ObsidianClipHalfSize(std::sqrt(1.9f), 100), -1) << "too near: no clip";
    EXPECT_EQ(ObsidianClipHalfSize(1.0f, 100), -1);
    // 3.2 squared less 1.9 is about 8.34, with root 2.888; 1.24056 / 2.888 x 342 is about 146.9,
    // rounded up to 147, and the margin of 6 makes 153. Nearer in, the difference is negative or
    // almost zero, so no finite size would fit.
    EXPECT_EQ(ObsidianClipHalfSize(3.2f, 342),
              int(std::ceil(1.2405599f / std::sqrt(3.2f * 3.2f - 1.8999865f) * 342)) + 6);
}

TEST(ObsidianModel, HsvAndPaletteColours) {
    struct Case {
        float h, s;
        float r, g, b;
    };
    // Hue counts in whole turns and wraps, so 1.25 acts as 0.25, halfway from yellow to green.
    // Saturation 0 gives white at any hue.
    const Case kCases[] = {{0, 1, 1, 0, 0},          {1.0f / 3, 1, 0, 1, 0}, {2.0f / 3, 1, 0, 0, 1},
                           {0.5f, 0.5f, 0.5f, 1, 1}, {1.25f, 1, 0.5f, 1, 0}, {0.99f, 0, 1, 1, 1}};
    for (const Case& c : kCases) {
        const auto rgb = HsvToRgb(c.h, c.s, 1);
        EXPECT_NEAR(rgb[0], c.r, 1e-5) << c.h;
        EXPECT_NEAR(rgb[1], c.g, 1e-5) << c.h;
        EXPECT_NEAR(rgb[2], c.b, 1e-5) << c.h;
    }
    ObsidianBloomRenderer r;
    const auto glow = r.PaletteColour(0.5f, 1);
    // The first palette at 0.5: hue 0.09 + 0.025 = 0.115 with saturation 0.45.
    const auto expected = HsvToRgb(0.09f + 0.05f * 0.5f, 0.45f, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(glow[std::size_t(i)], expected[std::size_t(i)]);
}

TEST(ObsidianModel, ZeroStepHoldsEveryFollower) {
    ObsidianBloomRenderer r;
    SkinRenderFrame f = qvtest::QuietRenderFrame(1, 0.1f);
    f.notes.count = 1;
    f.notes.notes[0].value = 1;
    r.Step(f);
    const ObsidianBloomRenderer::Model before = r.State();
    // The note still sounds, so a follower that moved at all on a zero step would differ from the
    // copy. The comparisons are exact.
    f.step = 0;
    r.Step(f);
    EXPECT_EQ(r.State().energy, before.energy);
    EXPECT_EQ(r.State().level, before.level);
    EXPECT_EQ(r.State().distance, before.distance);
    EXPECT_EQ(r.State().rotation, before.rotation);
    // A single note of 1 aims at 1 / 2.2, about 0.4545. One 0.1 s step covers 1 - exp(-0.1 / 0.2)
    // of that, giving 0.1788; the level rises with 0.4 s and reaches about 0.1005.
    EXPECT_NEAR(before.energy, (1 / 2.2f) * (1 - std::exp(-0.5f)), 1e-5) << "a 0.2 s rise";
    EXPECT_NEAR(before.level, (1 / 2.2f) * (1 - std::exp(-0.25f)), 1e-5);
}

TEST(ObsidianModel, DragSpinsWithInertiaAndTapsCyclePalettes) {
    ObsidianBloomRenderer r;
    double time = 0;
    SkinRenderFrame f = qvtest::QuietRenderFrame(0, 0.02f);
    // Advances the time along with the 0.02 s step, so that press durations can be measured from
    // either.
    auto step = [&] {
        time += 0.02;
        f.time = time;
        r.Step(f);
    };
    f.pointer.flag = 1;
    f.pointer.pressCount = 1;
    step();
    f.pointer.touchDX = 0.1f;
    step();
    // A drag of 0.1 turns the yaw by -3 x 0.1.
    EXPECT_NEAR(r.State().yawOffset, -0.3f, 1e-6);
    f.pointer.touchDX = 0;
    f.pointer.flag = 0;
    step();
    const float spin = r.State().spinYaw;
    EXPECT_LT(spin, -1.0f) << "the drag left a spin";
    step();
    // The spin decays with a 1.1 s time constant, so one step keeps about 98.2% of it.
    EXPECT_NEAR(r.State().spinYaw, spin * std::exp(-0.02f / 1.1f), 1e-4);
    EXPECT_EQ(r.State().palette, 0) << "a press that travelled is no tap";

    // A quick still press is a tap; one held 0.5 s is not.
    f.pointer.flag = 1;
    f.pointer.pressCount = 2;
    step();
    f.pointer.flag = 0;
    step();
    EXPECT_EQ(r.State().palette, 1);
    // The tap also stops the spin. Decay alone would have left most of it after so few steps.
    EXPECT_EQ(r.State().spinYaw, 0);
    f.pointer.flag = 1;
    f.pointer.pressCount = 3;
    // 25 steps of 0.02 s hold the press for 0.5 s, which is too long for a tap, so the palette
    // stays at 1.
    for (int i = 0; i < 25; ++i)
        step();
    f.pointer.flag = 0;
    step();
    EXPECT_EQ(r.State().palette, 1);
    for (int press = 4; press <= 5; ++press) {
        f.pointer.flag = 1;
        f.pointer.pressCount = press;
        step();
        f.pointer.flag = 0;
        step();
    }
    EXPECT_EQ(r.State().palette, 0) << "0 -> 1 -> 2 -> 0";
}

TEST(ObsidianModel, OnsetsLightTheOldestPulse) {
    ObsidianBloomRenderer r;
    SkinRenderFrame f = qvtest::QuietRenderFrame(0, 0.1f);
    f.onsetFlag = 1;
    f.onsetCount = 1;
    f.onsetStrength = 0.05f;
    // Hue is (pitch - 36) / 60, limited to 0 to 1. The first onset, 66, would give 0.5 in slot 0;
    // the fifth, 40, overwrites it with 4 / 60.
    const float kPitches[] = {66, 96, 30, 50, 40};
    for (float pitch : kPitches) {
        f.onsetPitch = pitch;
        r.Step(f);
    }
    const auto& pulses = r.State().pulses;
    EXPECT_NEAR(pulses[0].hue, 4 / 60.0f, 1e-6) << "the fifth onset replaced the oldest";
    EXPECT_EQ(pulses[1].hue, 1.0f) << "96 and above give hue 1";
    EXPECT_EQ(pulses[2].hue, 0.0f) << "36 and below give hue 0";
    // The strength of 0.05 is raised to 0.2. Slot 0 was written on the last step, so its amplitude
    // has not faded yet.
    EXPECT_EQ(pulses[0].amplitude, 0.2f) << "amplitude floor";
    for (const auto& p : pulses)
        EXPECT_NEAR(std::hypot(p.direction[0], p.direction[1], p.direction[2]), 1.0f, 1e-5);
}

class ObsidianTest : public qvtest::SkinRenderFixture {};

TEST_F(ObsidianTest, MarchesTheBulbAndBuildsAHistory) {
    ObsidianBloomRenderer r;
    qvtest::SkinFrames frames(47);
    frames.SetNote(0, 1, 60, 0.8f);
    ASSERT_TRUE(Render(r, frames, 0.1)) << r.StatusText();
    // The size floor of 64 applies on both sides of the fixture's small canvas.
    EXPECT_EQ(r.Width(), 64);
    EXPECT_EQ(r.Height(), 64);
    EXPECT_TRUE(r.HistoryValid());
    ASSERT_TRUE(Render(r, frames, 0.2));
    ASSERT_TRUE(Render(r, frames, 0.2)) << "a repeated time only presents";
    EXPECT_EQ(r.FrameCounter(), 2);
    const qvtest::SkinImageStats s = Stats();
    EXPECT_GT(s.range, 0.15) << "a lit body on a dark void";
    EXPECT_GT(s.litShare, 0.05);
    EXPECT_EQ(r.DescribeStatus(), "field: ; reprojection: ; present: ; targets=ready");
}

} // namespace
