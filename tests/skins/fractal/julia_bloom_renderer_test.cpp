/*
 * Checks the motion model of the Julia renderer by calling Step directly, then its drawing through
 * Render. Step moves an angle along a cardioid, pulls the point c after it with a spring, follows
 * the note energy and reacts to new presses. State exposes the result, and BlendPalette mixes the
 * colours of the two latest palettes. Step goes by the step length in the frame, while Render
 * leaves the model alone when the time repeats.
 */
#include "skins/fractal/julia_bloom_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;

TEST(JuliaBloomModel, CardioidJourney) {
    JuliaBloomRenderer r;
    const gfx::Point start = qvskia::skin::CardioidPoint(1.0f);
    EXPECT_FLOAT_EQ(r.State().c.x, start.x);
    EXPECT_FLOAT_EQ(r.State().c.y, start.y);
    EXPECT_FLOAT_EQ(r.State().radiusOffset, -0.05f);

    // 1000 s in 50 ms steps: the angle wraps below 4 pi, the radius stays in its band, and c rides
    // the spring close to (1 + r) times the rim point.
    float rMin = 1, rMax = -1, worst = 0;
    double time = 0;
    for (int i = 0; i < 20000; ++i) {
        time += 0.05;
        r.Step(qvtest::QuietRenderFrame(time, 0.05f));
        const auto& m = r.State();
        // The angle gains 1000 * 2 pi / 140, about 44.9, over the run, so it has to wrap about
        // three times to stay below 4 pi.
        ASSERT_LE(m.theta, 2 * kTwoPi);
        ASSERT_LE(m.phase3, 2 * kTwoPi);
        rMin = std::min(rMin, m.radiusOffset);
        rMax = std::max(rMax, m.radiusOffset);
        // The first 10 s are left out: c starts on the rim itself, not at 1 - 0.05 times it, and
        // the spring needs time to catch up.
        if (i > 200) {
            const gfx::Point rim = qvskia::skin::CardioidPoint(m.theta);
            worst = std::max(worst, std::hypot(m.c.x - (1 + m.radiusOffset) * rim.x,
                                               m.c.y - (1 + m.radiusOffset) * rim.y));
        }
    }
    EXPECT_GE(rMin, -0.0501f);
    EXPECT_LE(rMax, 0.1401f);
    // The band from -0.05 to 0.14 is 0.19 wide, so a span of 0.2 would mean that the offset had
    // left it.
    EXPECT_LT(rMax - rMin, 0.2f);
    EXPECT_GT(rMax - rMin, 0.1f) << "the wobble spans most of its band";
    EXPECT_LT(worst, 0.03f) << "only the small wobble and the spring lag separate them";
}

TEST(JuliaBloomModel, StepsAreCappedAtFiftyMilliseconds) {
    JuliaBloomRenderer a, b;
    a.Step(qvtest::QuietRenderFrame(1, 0.5f));
    b.Step(qvtest::QuietRenderFrame(1, 0.05f));
    EXPECT_FLOAT_EQ(a.State().theta, b.State().theta);
    // The angle starts at 1 and makes a full turn in 140 s, so one capped step adds about 0.00224.
    EXPECT_FLOAT_EQ(a.State().theta, 1.0f + 0.05f * kTwoPi / 140);
    EXPECT_FLOAT_EQ(a.State().c.x, b.State().c.x);
}

TEST(JuliaBloomModel, EnergyFollowsTheNotes) {
    JuliaBloomRenderer r;
    SkinRenderFrame f = qvtest::QuietRenderFrame(0, 0.05f);
    f.notes.count = 3;
    f.notes.notes[0].value = 1.0f;
    f.notes.notes[1].value = 0.9f;
    f.notes.notes[2].value = 2.0f; // clamped to 1.2, the sum capped at 1.6
    // The levels count as 1 + 0.9 + 1.2 = 3.1, capped to 1.6. 100 s are enough to settle there,
    // though the time in the frame stays at 0.
    for (int i = 0; i < 2000; ++i)
        r.Step(f);
    EXPECT_NEAR(r.State().energy, 1.6f, 1e-3);
    f.notes.count = 0;
    for (int i = 0; i < 90; ++i)
        r.Step(f);
    EXPECT_NEAR(r.State().energy, 1.6f * std::exp(-1.0f), 2e-3) << "a 4.5 s time constant";
}

TEST(JuliaBloomModel, PressesThrowTheAngleAndCycleSixPalettes) {
    JuliaBloomRenderer r;
    SkinRenderFrame f = qvtest::QuietRenderFrame(0, 0.05f);
    f.pointer.flag = 1;
    f.pointer.touchX = 0.25f;
    f.pointer.pressCount = 1;
    r.Step(f);
    // Repeats the renderer's formula for press number 1; keeping just the fraction puts the result
    // in 0..1.
    const float h = [] {
        const float v = std::sin(1.0f * 1.618034f * 12.9898f + 547.631f) * 43758.547f;
        return v - std::floor(v);
    }();
    // The press replaces the old angle, so the starting 1 is missing from the sum. The touch at
    // 0.25 aims at a quarter turn, h shifts that by at most 0.25 either way, and the same step
    // then adds its usual advance.
    EXPECT_NEAR(r.State().theta, (h - 0.5f) * 0.5f + kTwoPi * 0.25f + 0.05f * kTwoPi / 140, 1e-4);
    EXPECT_EQ(r.State().palette, 1);
    EXPECT_EQ(r.State().previousPalette, 0);
    EXPECT_FLOAT_EQ(r.State().paletteBlend, 0.05f / 1.4f);

    // Held down: no new jump.
    for (int i = 0; i < 40; ++i)
        r.Step(f);
    EXPECT_EQ(r.State().palette, 1);
    EXPECT_FLOAT_EQ(r.State().paletteBlend, 1.0f) << "the cross-fade takes 1.4 s";

    // The palette is the press number modulo 6: presses 2 to 7 give 2, 3, 4, 5, 0 and 1.
    for (int press = 2; press <= 7; ++press) {
        f.pointer.pressCount = press;
        r.Step(f);
    }
    EXPECT_EQ(r.State().palette, 1) << "the seventh press wraps to palette 1";
    EXPECT_EQ(r.State().previousPalette, 0);

    // Early in a fade the colours are nearly the previous palette's.
    JuliaPalette blended;
    // One step after the last press the blend is 0.05 / 1.4, about 0.036.
    r.BlendPalette(blended);
    const JuliaPalette& prev = JuliaPaletteTable()[0];
    for (int i = 0; i < kJuliaPaletteFloats; ++i)
        EXPECT_NEAR(blended[std::size_t(i)], prev[std::size_t(i)], 0.01f) << i;
}

class JuliaBloomTest : public qvtest::SkinRenderFixture {};

TEST_F(JuliaBloomTest, DrawsTheSetAndHoldsOnARepeatedTime) {
    JuliaBloomRenderer r;
    qvtest::SkinFrames frames(45);
    frames.SetNote(0, 1, 60, 0.8f);
    ASSERT_TRUE(RenderFrames(r, frames, 4)) << r.StatusText();
    EXPECT_EQ(r.Edge(), 640);
    const qvtest::SkinImageStats s = Stats();
    EXPECT_GT(s.mean, 0.02);
    EXPECT_GT(s.range, 0.15) << "filaments on a dark ground";

    // A copy and not a reference, or the comparison below would hold whatever the render did. With
    // the note still held, a real step would have raised the energy.
    const JuliaBloomRenderer::Model before = r.State();
    ASSERT_TRUE(Render(r, frames, 4 / 30.0));
    EXPECT_EQ(r.State().c.x, before.c.x);
    EXPECT_EQ(r.State().energy, before.energy);

    // A sample count of 100 falls in the lowest detail range, so the next new frame has to rebuild
    // the field at edge 256.
    frames.input.sampleCount = 100;
    ASSERT_TRUE(Render(r, frames, 5 / 30.0));
    EXPECT_EQ(r.Edge(), 256);
}

} // namespace
