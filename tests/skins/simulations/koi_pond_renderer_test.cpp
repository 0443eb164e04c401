/*
 * Tests the koi pond in two layers: the model as plain data, without drawing, and the renderer by
 * its pixels. The model tests call PlaceKoi first and then pass hand-made frames to StepKoi, which
 * changes the pond in place, so values needed for comparison are saved before the step. The
 * renderer test draws at chosen times and checks how many simulation steps those times cause.
 */
#include "skins/simulations/koi_pond_renderer.h"

#include "skins/simulations/field_passes.h"
#include "tests/gfx/render_test_support.h"
#include "tests/support/skin_frames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The caller sets elapsed and delta separately, so a test can pass a long delta without moving the
// time on by as much.
FrameContext Frame(double t, float dt = 1 / 30.0f) {
    FrameContext c;
    c.elapsed = t;
    c.delta = dt;
    return c;
}

VisualFrameInput Input() {
    VisualFrameInput in;
    in.Reset();
    return in;
}

TEST(KoiModel, LayerSizeAndFieldScale) {
    struct Case {
        float w, h;
        int size;
    };
    // 300x200 gives 600, twice the longer side. The same rule would give 3000 for 1500x900 and 80
    // for 40x30, where the limits of 2048 and 128 take over.
    for (const Case& c : {Case{40, 30, 128}, Case{1500, 900, 2048}, Case{300, 200, 600}, Case{10, 10, 128}})
        EXPECT_EQ(KoiFishLayerSize(c.w, c.h), c.size) << c.w << "x" << c.h;
    const KoiFieldScale wide = KoiFieldScaleOf(2), tall = KoiFieldScaleOf(0.5f), flat = KoiFieldScaleOf(0);
    EXPECT_FLOAT_EQ(wide.x, 1);
    EXPECT_FLOAT_EQ(wide.y, 0.5f);
    EXPECT_FLOAT_EQ(tall.x, 0.5f);
    EXPECT_FLOAT_EQ(flat.x, 0.05f) << "aspects below 0.05 count as 0.05";

    KoiPond pond;
    PlaceKoi(pond);
    RemapKoiHomes(pond, 2);
    for (const KoiFish& f : pond.fish) {
        EXPECT_GE(f.fieldY, 0.3f - 1e-6f);
        EXPECT_LE(f.fieldY, 0.7f + 1e-6f);
    }
}

TEST(KoiModel, PlacementGivesFiveStraightFishInBands) {
    KoiPond pond;
    PlaceKoi(pond);
    ASSERT_TRUE(pond.initialised);
    EXPECT_FLOAT_EQ(pond.energy, 0.08f);
    for (int i = 0; i < kKoiCount; ++i) {
        const KoiFish& f = pond.fish[std::size_t(i)];
        // Bands do not overlap: fish 0 lies between 0 and 0.111, fish 1 between 0.222 and 0.333.
        // The 1e-6 allows for rounding.
        EXPECT_GE(f.homeY, 0.2f * i / 0.9f - 1e-6f) << "band " << i;
        EXPECT_LE(f.homeY, (0.1f + 0.2f * i) / 0.9f + 1e-6f);
        EXPECT_GE(f.length, 0.85f);
        EXPECT_LE(f.length, 1.25f);
        // Speed and activity are chosen as a pair, so a fast fish with low activity would fail.
        EXPECT_TRUE((f.speed == 0.04f && f.activity == 0.4f) || (f.speed == 0.006f && f.activity == 0.1f));
        for (int k = 1; k < kKoiSpinePoints; ++k)
            EXPECT_NEAR(std::hypot(f.X(k) - f.X(k - 1), f.Y(k) - f.Y(k - 1)), kKoiJointLength, 1e-5);
    }
    for (const KoiRipple& r : pond.ripples)
        EXPECT_EQ(r.start, -1000);
}

// Runs 100 seconds of steps per case, so the energy settles before the final check, while the
// limits are asserted after each step.
TEST(KoiModel, EnergyFloorsAndCap) {
    struct Case {
        bool freeze;
        float level; // each of 16 notes
        float expect;
    };
    for (const Case& c : {Case{false, 0, 0.08f}, Case{true, 0, 0.25f}, Case{false, 1, 1.1f}}) {
        KoiPond pond;
        PlaceKoi(pond);
        VisualFrameInput in = Input();
        in.freeze = c.freeze;
        in.noteCount = 16;
        for (ActiveNote& n : in.notes)
            n.value = c.level;
        for (int i = 1; i <= 3000; ++i) {
            StepKoi(pond, in, Frame(i / 30.0));
            ASSERT_LE(pond.energy, 1.1f);
            // PlaceKoi leaves the energy at 0.08, so in the frozen case the very first step must
            // already lift it to 0.25; easing towards the floor would fail here.
            ASSERT_GE(pond.energy, c.freeze ? 0.25f : 0.08f);
        }
        EXPECT_NEAR(pond.energy, c.expect, 0.01f) << c.freeze << " " << c.level;
    }
}

TEST(KoiModel, HeadsTurnAtMostOnePointFiveRadiansASecondAndSpinesKeepTheirLength) {
    KoiPond pond;
    PlaceKoi(pond);
    VisualFrameInput in = Input();
    for (int i = 1; i <= 900; ++i) {
        FrameContext c = Frame(i / 30.0, i % 7 == 0 ? 0.2f : 1 / 30.0f); // an occasional long frame
        // Presses for the first 30 of every 90 frames. pressCount grows with each press: 1 up to
        // frame 29, then 2 from frame 90.
        if (i % 90 < 30) {
            c.input.flag = 1;
            c.input.pressCount = i / 90 + 1;
            c.input.touchX = 0.5f + 0.3f * std::sin(i * 0.1f);
            c.input.touchY = 0.5f;
            c.input.speed = 0.5f;
        }
        std::array<float, kKoiCount> before;
        std::array<gfx::Point, kKoiCount> heads;
        for (int k = 0; k < kKoiCount; ++k) {
            before[std::size_t(k)] = pond.fish[std::size_t(k)].heading;
            heads[std::size_t(k)] = {pond.fish[std::size_t(k)].X(0), pond.fish[std::size_t(k)].Y(0)};
        }
        StepKoi(pond, in, c);
        for (int k = 0; k < kKoiCount; ++k) {
            const KoiFish& f = pond.fish[std::size_t(k)];
            // The remainder takes the short way round the circle: a heading that goes from 3.1 to
            // -3.1 has turned by 0.083, not 6.2.
            const float turn = std::abs(std::remainder(f.heading - before[std::size_t(k)], 6.2831853f));
            // The limit uses 0.05 s even for the 0.2 s frames, so StepKoi has to cap its time
            // step. The largest turn is 0.075 rad, where an uncapped long frame would allow 0.3.
            ASSERT_LE(turn, 1.5f * 0.05f + 1e-5f) << "frame " << i;
            // Uses the same capped step. A fish slower than 0.2 may still move by up to 0.01 in a
            // frame.
            ASSERT_LE(std::hypot(f.X(0) - heads[std::size_t(k)].x, f.Y(0) - heads[std::size_t(k)].y),
                      0.05f * std::max(f.speed, 0.2f));
            for (int j = 1; j < kKoiSpinePoints; ++j)
                ASSERT_NEAR(std::hypot(f.X(j) - f.X(j - 1), f.Y(j) - f.Y(j - 1)), kKoiJointLength, 1e-5);
            ASSERT_TRUE(std::isfinite(f.X(12)) && std::isfinite(f.swimPhase));
        }
    }
}

TEST(KoiModel, NoteBurstsWalkInStepsAndRipplesReuseTheirSlots) {
    KoiPond pond;
    PlaceKoi(pond);
    VisualFrameInput in = Input();
    for (int i = 0; i < 5; ++i) {
        // Onsets 0.1 s apart count as one burst, so each ripple starts close to the one before it.
        FrameContext c = Frame(10 + 0.1 * i);
        c.noteOnset = 1;
        c.onsetPitch = 64;
        c.onsetVelocity = 1;
        c.onsetCount = 1;
        StepKoi(pond, in, c);
    }
    for (int i = 1; i < 5; ++i) {
        const KoiRipple &a = pond.ripples[std::size_t(i - 1)], &b = pond.ripples[std::size_t(i)];
        EXPECT_LE(std::hypot(b.x - a.x, b.y - a.y), 0.06f + 1e-5f) << "a burst walks in steps of 0.06";
        EXPECT_GE(b.x, 0.08f);
        EXPECT_LE(b.x, 0.92f);
    }
    // Read before the next loop, whose ripples can wrap round and overwrite slot 0.
    EXPECT_FLOAT_EQ(pond.ripples[0].strength, 1.0f);
    for (int i = 0; i < 30; ++i) {
        FrameContext c = Frame(20 + i);
        c.noteOnset = 1;
        c.onsetPitch = 40;
        c.onsetVelocity = 0.2f;
        c.onsetCount = 1;
        StepKoi(pond, in, c);
    }
    // Each of the 35 onsets takes one slot, and the index wraps at the end of the array.
    EXPECT_EQ(pond.rippleIndex, (5 + 30) % kKoiRipples);
}

TEST(KoiModel, PatternsAreCreamWithOrangeAndBlackPatches) {
    int single = 0;
    for (int n = 0; n < 60; ++n) {
        KoiFish f;
        // A patch with rx of 0 counts as unused in the tally below.
        MakeKoiPattern(f, n);
        int used = 0;
        for (const KoiPatch& p : f.patches)
            used += p.rx > 0;
        EXPECT_GE(used, 1);
        EXPECT_LE(used, 4);
        // Works out the roll for seed n on its own, to know which pattern to expect. If
        // MakeKoiPattern changes its hash input, this line has to follow.
        const float roll = qvskia::field::SineHash(12.9898f * float(97 * n + 13) + 78.233f * 0.5f);
        if (roll >= 0.75f) {
            ++single;
            EXPECT_EQ(used, 1);
            EXPECT_FLOAT_EQ(f.patches[0].x, 0.13f);
            EXPECT_FLOAT_EQ(f.patches[0].ry, 0.5f) << "one orange patch near the head";
        }
    }
    // Makes sure that at least one seed reached the branch above; otherwise its checks would pass
    // without running.
    EXPECT_GT(single, 0);
}

class KoiRendererTest : public qvtest::RenderTest {};

TEST_F(KoiRendererTest, FishSwimInDarkWaterAndARepeatedTimeOnlyRepaints) {
    auto surface = MakeSurface(64, 48);
    KoiPondRenderer r;
    qvtest::SkinFrames frames(6);
    const auto draw = [&](double t) {
        surface->GetCanvas()->Clear(gfx::Color(0xff000000));
        return r.Render(surface->GetCanvas(), gfx::Rect::MakeWH(64, 48), frames.At(t));
    };
    ASSERT_TRUE(draw(0.1));
    ASSERT_TRUE(draw(0.1));
    // Two draws at 0.1 make one step: the second only paints, and the count moves on when the time
    // does.
    EXPECT_EQ(r.SimulatedSteps(), 1);
    ASSERT_TRUE(draw(0.2));
    EXPECT_EQ(r.SimulatedSteps(), 2);
    EXPECT_EQ(r.FishLayerSize(), 128);
    const auto px = qvtest::ReadRgba(*surface);
    int bright = 0, dark = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        // Counts by the red channel, which is high in cream and orange and low in the water. Each
        // comparison adds 0 or 1.
        bright += px[i] > 70; // cream or orange, tone-mapped
        dark += px[i] < 40 && px[i + 1] < 70;
    }
    EXPECT_GT(bright, 20) << "fish are drawn";
    EXPECT_GT(dark, int(px.size() / 4) / 2) << "in dark water";
}

} // namespace
