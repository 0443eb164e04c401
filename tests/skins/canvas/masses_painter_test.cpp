/*
 * Checks the tidal glass bodies at two levels: the MassesState model on its own, stepped with
 * explicit times and no canvas, and the finished picture through DrawMassesSkin. The first Step of
 * a state places the bodies and starts its clock; later steps move them by the time since
 * lastTime. Tests that compare two states therefore start both at the same time.
 */
#include "skins/canvas/masses_painter.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class TidalGlassTest : public qvtest::SkinRenderFixture {};

TEST(TidalGlassModelTest, RadiiGrowThirteenPercentWithEnergy) {
    for (int i = 0; i < kGlassBodies; ++i) {
        EXPECT_GE(GlassBodyRadius(i, 0), 0.075f);
        EXPECT_LE(GlassBodyRadius(i, 0), 0.0904f);
        EXPECT_FLOAT_EQ(GlassBodyRadius(i, 1), GlassBodyRadius(i, 0) * 1.13f);
    }
}

TEST(TidalGlassModelTest, BodiesStartOnTheirOrbitsAndTakeSubsteps) {
    MassesState s;
    s.Step(10.0, 0, 1, nullptr, 1.5f);
    // The start angle of body 0 is 0.35, so x is 0.5 + 0.29 x 0.939 = 0.772.
    EXPECT_NEAR(s.bodies[0].x, 0.5f + 0.29f * std::cos(0.35f), 1e-5) << "on the orbit, not at the centre";
    EXPECT_NEAR(s.bodies[3].y, 0.5f + 0.29f * std::sin(0.43f + 3 * 2.39996f), 1e-5);
    MassesState a, b;
    a.Step(10.0, 0, 1, nullptr, 1.5f);
    b.Step(10.0, 0, 1, nullptr, 1.5f);
    a.Step(10.3, 0, 1, nullptr, 1.5f); // 0.3 s later: 0.1 s in four substeps
    b.Step(10.1, 0, 1, nullptr, 1.5f);
    EXPECT_NEAR(a.bodies[2].x, b.bodies[2].x, 1e-5) << "the step is capped at 0.1 s";
    // The clock takes the whole 0.3 s although the bodies moved by 0.1 s, so the rest is dropped
    // and not caught up in the next frame.
    EXPECT_DOUBLE_EQ(a.lastTime, 10.3);
}

TEST(TidalGlassModelTest, TouchDrawsTheBodiesTogether) {
    MassesState free, touched;
    TouchWaveState waves;
    waves.touchX = 0.5f;
    waves.touchY = 0.5f;
    waves.strength = 1;
    free.Step(0.0, 0, 1, nullptr, 1);
    touched.Step(0.0, 0, 1, &waves, 1);
    // Two seconds at 30 frames a second. The distances are compared as sums, so a single body may
    // still be farther out than its free twin.
    for (int i = 1; i <= 60; ++i) {
        free.Step(i / 30.0, 0, 1, nullptr, 1);
        touched.Step(i / 30.0, 0, 1, &waves, 1);
    }
    float freeDistance = 0, touchedDistance = 0;
    for (int i = 0; i < kGlassBodies; ++i) {
        freeDistance +=
            std::hypot(free.bodies[std::size_t(i)].x - 0.5f, free.bodies[std::size_t(i)].y - 0.5f);
        touchedDistance +=
            std::hypot(touched.bodies[std::size_t(i)].x - 0.5f, touched.bodies[std::size_t(i)].y - 0.5f);
    }
    EXPECT_LT(touchedDistance, freeDistance);
}

TEST_F(TidalGlassTest, GlassBodiesAreDrawn) {
    MassesState state;
    VisualFrameInput in;
    in.Reset();
    // The state carries over from frame to frame, while the clear leaves just the third picture
    // for the statistics.
    for (int i = 1; i <= 3; ++i) {
        in.time = i / 30.0;
        surface->GetCanvas()->Clear(gfx::Color(0xff000000));
        ASSERT_TRUE(DrawMassesSkin(surface->GetCanvas(), gfx::Rect::MakeWH(kWidth, kHeight), in,
                                   kTidalGlassSkin, &state, nullptr));
    }
    const qvtest::SkinImageStats s = Stats();
    EXPECT_GT(s.mean, 0.05);
    EXPECT_GT(s.litShare, 0.05) << "the glass bodies";
    EXPECT_GT(s.range, 0.2);
}

} // namespace
