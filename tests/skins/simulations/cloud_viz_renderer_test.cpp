/*
 * Tests the particle cloud by stepping it without a canvas, then by drawing it empty and busy.
 * StepParticles takes the controls and one frame: the grains and the density set a target
 * population, while touches and note onsets add particles of their own. Time is taken from the
 * frame's elapsed value, so the tests advance that by hand between steps. Particles die when they
 * leave the square.
 */
#include "skins/simulations/cloud_viz_renderer.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

namespace {

class CloudTest : public qvtest::SkinRenderFixture {};

constexpr float kW = 400, kH = 460; // an area factor of 1

VisualFrameInput Controls(float density = 0.5f) {
    VisualFrameInput in;
    in.Reset();
    in.cloudDensity = density;
    return in;
}

// Grains sit on one line at half height, spread over ten places from x = 0.1 to 0.82; from the
// eleventh on the places repeat. With the default of 0 grains the frame carries time only.
FrameContext Frame(double t, int grains = 0, float amplitude = 0.5f) {
    FrameContext f;
    f.elapsed = t;
    for (int i = 0; i < grains; ++i) {
        FrameParticle g;
        g.x = 0.1f + 0.8f * float(i % 10) / 10;
        g.y = 0.5f;
        g.amplitude = amplitude;
        g.age = 0.5f;
        f.particles.push_back(g);
    }
    return f;
}

TEST(CloudModelTest, UniformDrawsStayInRangeAndRepeat) {
    // Two streams with the same start are advanced in step. Each draw changes the state passed to
    // it, so equal values through all 1000 draws show that nothing else feeds the result.
    std::uint64_t a = 7, b = 7;
    for (int i = 0; i < 1000; ++i) {
        const float v = UniformFloatFromStream(a, -0.05f, 0.03f);
        ASSERT_GE(v, -0.05f);
        ASSERT_LE(v, 0.03f);
        ASSERT_EQ(v, UniformFloatFromStream(b, -0.05f, 0.03f));
    }
}

TEST(CloudModelTest, PopulationFollowsTheGrainsUpToItsCap) {
    // Sa is grains x amplitude. Four grains at 0.5 give 2, so 1.0 x (40 + 52) = 92; ten at 1.0
    // give 0.5 x (40 + 260) = 150. The last case would be 1.5 x (40 + 2496) = 3804 without the
    // cap. Without grains the base of 40 does not apply either.
    const struct {
        int grains;
        float amplitude, density;
        int target;
    } kCases[] = {
        {0, 0.5f, 1.0f, 0},                       // no grains, no rebirth
        {4, 0.5f, 0.5f, int(1.0f * (40 + 52))},   // (D + 0.5) x (40 + trunc(26 Sa))
        {10, 1.0f, 0.0f, int(0.5f * (40 + 260))}, //
        {96, 1.0f, 1.0f, kMaxCloudPopulation},    // capped at 630
    };
    for (const auto& c : kCases) {
        CloudVizRenderer r(3);
        // Forty frames leave time for births; the population may stay below its target but not
        // exceed it.
        for (int i = 1; i <= 40; ++i)
            r.StepParticles(Controls(c.density), Frame(i / 30.0, c.grains, c.amplitude), kW, kH);
        EXPECT_EQ(r.TargetPopulation(), c.target) << c.grains;
        EXPECT_LE(int(r.Vertices().size()), std::max(c.target, 0)) << c.grains;
        EXPECT_LE(int(r.Vertices().size()), kCloudParticles);
        if (c.target > 0)
            EXPECT_GT(r.Vertices().size(), 0u);
    }
}

TEST(CloudModelTest, TouchStrengthHoldsWhileTouchingAndFallsAfter) {
    CloudVizRenderer r(3);
    FrameContext f = Frame(0.1);
    f.input.flag = 1;
    f.input.pressCount = 1;
    // The press raises the strength once, and by the last frame it has settled. Each held frame
    // lifts it to at least 0.4 and then takes off 0.5 / 30, which leaves about 0.383.
    for (int i = 0; i < 30; ++i) {
        f.elapsed = 0.1 + i / 30.0;
        r.StepParticles(Controls(), f, kW, kH);
    }
    EXPECT_NEAR(r.TouchStrength(), 0.4f - 0.5f / 30, 1e-5) << "held still it stays near 0.38";
    int live = 0;
    for (const CloudParticle& p : r.Particles())
        live += p.alive ? 1 : 0;
    EXPECT_GT(live, 0) << "the touch gives birth";

    CloudVizRenderer tap(3);
    FrameContext press = Frame(0.1);
    // Only the press count changes; the touch flag is not set. At the held rate 0.7 would need 42
    // frames to run out, so the limit of nine also shows that a released touch fades faster.
    press.input.pressCount = 1; // a new gesture raises the strength to 0.7, then release
    int frames = 0;
    tap.StepParticles(Controls(), press, kW, kH);
    // Stops after 30 rounds if the strength does not reach 0, and the check below then fails
    // instead of the test hanging. The + 1 there counts the step made before the loop.
    while (tap.TouchStrength() > 0 && frames < 30) {
        press.elapsed += 1 / 30.0;
        tap.StepParticles(Controls(), press, kW, kH);
        ++frames;
    }
    EXPECT_LE(frames + 1, 9) << "from 0.7 to 0 within nine frames";
}

TEST(CloudModelTest, OnsetPuffsSitAtThePitchAndLeavingParticlesDie) {
    const struct { float pitch, centre; } kCases[] = {{30, -0.9f}, {36, -0.9f}, {84, 0.9f}, {100, 0.9f}};
    for (const auto& c : kCases) {
        CloudVizRenderer r(3);
        FrameContext f = Frame(1.0);
        // The frame has no grains, so the target population is 0 and the live particles counted
        // below come from the onset alone: min(1, 3) + 2 = 3.
        f.noteOnset = 1;
        f.onsetPitch = c.pitch;
        f.onsetCount = 1;
        f.onsetVelocity = 1;
        r.StepParticles(Controls(), f, kW, kH);
        int puffs = 0;
        for (const CloudParticle& p : r.Particles()) {
            if (!p.alive)
                continue;
            ++puffs;
            EXPECT_NEAR(p.x, c.centre, 0.07f) << c.pitch;
        }
        EXPECT_EQ(puffs, 3) << "min(onsets, 3) + 2";
    }
    CloudVizRenderer r(3);
    // A particle placed by hand just inside the right edge and moving outwards. It has its whole
    // life left, so its death in the next step can only come from leaving the square.
    CloudParticle& p = r.Particles()[0];
    p.alive = true;
    p.life = p.lifeAtBirth = 1;
    p.x = 0.999f;
    p.vx = 1;
    r.StepParticles(Controls(), Frame(0.5), kW, kH);
    EXPECT_FALSE(r.Particles()[0].alive) << "outside the square it dies at once";
}

TEST_F(CloudTest, EmptyCloudIsThePanelAndGrainsDrawPoints) {
    CloudVizRenderer r(5);
    qvtest::SkinFrames frames(18);
    ASSERT_TRUE(RenderFrames(r, frames, 2)) << r.StatusText();
    // Exactly zero: the bare panel must not contain a single pixel that counts as lit.
    EXPECT_EQ(Stats().litShare, 0.0);
    CloudVizRenderer busy(5);
    frames.input.cloudDensity = 1;
    // A first frame without grains, so that the later ones have an earlier time to step from.
    ASSERT_TRUE(Render(busy, frames, 1.0));
    // Grains come through the frame context the fixture builds; add them by hand.
    for (int i = 0; i < 16; ++i) {
        FrameParticle g;
        g.x = 0.1f + 0.05f * float(i);
        g.y = 0.3f + 0.02f * float(i);
        g.amplitude = 1;
        frames.context.particles.push_back(g);
    }
    ASSERT_TRUE(busy.Render(surface->GetCanvas(), gfx::Rect::MakeWH(kWidth, kHeight),
                            SkinFrame{18, frames.input, frames.context, nullptr, 256}));
    // Moves the clock on by 0.1 s so the second frame with grains steps the cloud again; the clear
    // after it leaves only that frame for Stats.
    frames.context.elapsed += 0.1;
    surface->GetCanvas()->Clear(gfx::Color(0xff000000));
    ASSERT_TRUE(busy.Render(surface->GetCanvas(), gfx::Rect::MakeWH(kWidth, kHeight),
                            SkinFrame{18, frames.input, frames.context, nullptr, 256}));
    const qvtest::SkinImageStats s = Stats();
    EXPECT_GT(s.litShare, 0.02);
    EXPECT_LT(s.mean, 0.6);
}

} // namespace
