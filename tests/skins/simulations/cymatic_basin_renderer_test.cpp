/*
 * Checks the cymatic model functions on their own, then the renderer on a real surface. The model
 * tests pin the grid size, the steps owed per frame and the stamps built from heads, touch and
 * note onsets. CymaticStampState remembers earlier builds while each build starts the
 * CymaticStampList afresh, so tests about history pass the same state to successive calls. The
 * renderer tests move time forward through SkinFrames and read back counters and pixels.
 */
#include "skins/simulations/cymatic_basin_renderer.h"

#include "tests/gfx/render_test_support.h"
#include "tests/support/skin_frames.h"

#include <gtest/gtest.h>

namespace {

// The short side follows the aspect but stops at 96: 400x100 would give 64 cells and is raised to
// 96, while 1280x760 gives 256 * 760 / 1280 = 152.
TEST(CymaticModel, GridKeeps256CellsOnTheLongSide) {
    struct Case {
        float w, h;
        int width, height;
    };
    const Case kCases[] = {
        {400, 100, 256, 96}, {100, 400, 96, 256}, {256, 256, 256, 256}, {1280, 760, 256, 152}};
    for (const Case& c : kCases) {
        const auto grid = CymaticGridSize(c.w, c.h);
        EXPECT_EQ(grid.width, c.width) << c.w << "x" << c.h;
        EXPECT_EQ(grid.height, c.height) << c.w << "x" << c.h;
    }
}

TEST(CymaticModel, SixtyStepsASecondAtMostFourAFrame) {
    float carry = 0.5f;
    // The carry is counted in steps, not seconds: 1/15 s owes 4 steps, so 0.5 + 4 runs 4 and
    // leaves the half step for the next frame.
    EXPECT_EQ(CymaticStepCount(1 / 15.0f, carry), 4);
    EXPECT_NEAR(carry, 0.5f, 1e-5);
    carry = 0;
    EXPECT_EQ(CymaticStepCount(1 / 60.0f, carry), 1);
    EXPECT_NEAR(carry, 0, 1e-5);
    carry = 0;
    // A full second owes 60 steps, yet 4 run and 4 remain owed, so a long stall cannot build up an
    // unbounded backlog.
    EXPECT_EQ(CymaticStepCount(1.0f, carry), 4);
    EXPECT_FLOAT_EQ(carry, 4) << "the carry is capped";
}

FrameContext LoudHeads() {
    FrameContext c;
    c.delta = 0.5f; // long enough for every head to owe several stamps
    for (int k = 0; k < 3; ++k) {
        c.heads.push_back({k, 1, 0.5f, 1.0f, 0.0f});
        for (int i = 0; i < 4; ++i) {
            FrameParticle g;
            g.amplitude = 1;
            // Ties the four full-amplitude grains to head k, whose first field holds the same
            // number.
            g.word5 = float(k);
            c.particles.push_back(g);
        }
    }
    return c;
}

TEST(CymaticModel, HeadStampsAreBudgetedAndTouchAddsATrail) {
    FrameContext c = LoudHeads();
    VisualFrameInput input;
    input.Reset();
    CymaticStampState state;
    CymaticStampList list;
    BuildCymaticStamps(c, input, state, list);
    EXPECT_EQ(list.count, 3) << "three head stamps a frame at most";
    for (int i = 0; i < list.count; ++i) {
        EXPECT_GE(list.stamps[i * 4], 0.05f);
        EXPECT_LE(list.stamps[i * 4 + 1], 0.95f);
        EXPECT_NEAR(list.extra[i * 4 + 1], 0.05f, 1e-6) << "pushed along the head's rate";
    }

    // With the heads gone only the touch can add stamps. The count falls from 3 to 1, which also
    // shows that each build restarts the list.
    c.heads.clear();
    c.input.flag = 1;
    c.input.pressure = 1;
    BuildCymaticStamps(c, input, state, list);
    EXPECT_EQ(list.count, 1) << "a still touch adds one stamp";
    c.input.touchDX = 0.02f;
    BuildCymaticStamps(c, input, state, list);
    ASSERT_EQ(list.count, 2);
    // Each stamp takes four floats, so index 4 is the second stamp's x. A motion of 0.02 puts the
    // trail 2 * 0.02 behind the touch and gives it a push of 3 * 0.02 = 0.06.
    EXPECT_NEAR(list.stamps[4], 0.5f - 0.04f, 1e-6) << "the trail lies behind the motion";
    EXPECT_NEAR(list.extra[4], 0.06f, 1e-6);

    // The list already holds two stamps; adds beyond the capacity are dropped rather than written
    // past the end.
    for (int i = 0; i < 80; ++i)
        list.Add(0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(list.count, kMaxCymaticStamps);
}

TEST(CymaticModel, NotesCloseTogetherShareARow) {
    VisualFrameInput input;
    input.Reset();
    CymaticStampState state;
    CymaticStampList list;
    FrameContext c;
    c.noteOnset = 1;
    c.onsetPitch = 60;
    c.onsetVelocity = 1;
    c.onsetCount = 1;
    float seen[3];
    // The second note comes 0.3 s after the first and keeps its row; the third comes 0.7 s after
    // the second and must get another.
    const double times[3] = {10.0, 10.3, 11.0};
    for (int i = 0; i < 3; ++i) {
        c.elapsed = times[i];
        BuildCymaticStamps(c, input, state, list);
        ASSERT_EQ(list.count, 1);
        seen[i] = list.stamps[1];
        EXPECT_NEAR(list.stamps[0], 0.5f, 1e-6);
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_GE(seen[2], 0.25f);
    EXPECT_LE(seen[2], 0.70f);
}

class CymaticRendererTest : public qvtest::RenderTest {
protected:
    bool Render(CymaticBasinRenderer& r, qvtest::SkinFrames& frames, double time, int w = 96, int h = 64) {
        // The surface is remade only when the size changes, so successive frames of one size draw
        // to the same target.
        if (!surface || surface->Width() != w || surface->Height() != h)
            surface = MakeSurface(w, h);
        surface->GetCanvas()->Clear(gfx::Color(0xff000000));
        return r.Render(surface->GetCanvas(), gfx::Rect::MakeWH(float(w), float(h)), frames.At(time));
    }
    std::shared_ptr<gfx::Surface> surface;
};

TEST_F(CymaticRendererTest, BothSkinsDrawTheSharedField) {
    struct Look {
        int skin;
        double meanLo, meanHi;
    };
    // Thin lines on a dark basin; a brighter metal.
    for (const Look look : {Look{2, 0.005, 0.3}, Look{19, 0.05, 0.6}}) {
        CymaticBasinRenderer r;
        qvtest::SkinFrames frames(look.skin);
        frames.pointer.flag = 1;
        frames.pointer.pressure = 1;
        for (int i = 1; i <= 6; ++i)
            ASSERT_TRUE(Render(r, frames, i / 30.0)) << r.StatusText();
        // Frames lie 1/30 s apart, which at sixty steps a second makes two steps for the last
        // frame.
        EXPECT_EQ(r.LastStepCount(), 2);
        const auto px = qvtest::ReadRgba(*surface);
        double mean = 0;
        int lo = 255, hi = 0;
        for (std::size_t i = 0; i < px.size(); i += 4) {
            mean += px[i + 2] / 255.0;
            lo = std::min<int>(lo, px[i + 2]);
            hi = std::max<int>(hi, px[i + 2]);
        }
        mean /= double(px.size() / 4);
        EXPECT_GT(mean, look.meanLo) << look.skin;
        EXPECT_LT(mean, look.meanHi) << look.skin;
        EXPECT_GT(hi - lo, 20) << look.skin << ": not a flat fill";
    }
}

TEST_F(CymaticRendererTest, RepeatedTimeOnlyPresentsAndNewAspectRestarts) {
    CymaticBasinRenderer r;
    qvtest::SkinFrames frames(2);
    ASSERT_TRUE(Render(r, frames, 0.5));
    ASSERT_TRUE(Render(r, frames, 0.5));
    // The second call has the same time, so it draws again without simulating. The 96x64 view
    // gives 256 * 64 / 96 = 170.7, rounded to 171 rows.
    EXPECT_EQ(r.SimulatedFrames(), 1);
    EXPECT_EQ(r.Grid(), (qvskia::field::FieldSize{256, 171}));
    ASSERT_TRUE(Render(r, frames, 0.6, 100, 400));
    EXPECT_EQ(r.Grid(), (qvskia::field::FieldSize{96, 256}));
}

} // namespace
