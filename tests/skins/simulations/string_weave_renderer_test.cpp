/*
 * Drives the weave model with hand-made touch frames and silent input, then reads its state back
 * after each gesture. A gesture is a run of Advance calls on one renderer: press, move, release,
 * with the state carried from call to call. The last test renders frames and judges the picture by
 * its statistics.
 */
#include "skins/simulations/string_weave_renderer.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class StringWeaveTest : public qvtest::SkinRenderFixture {};

FrameContext Touch(float x, float y, bool down, float dt = 1 / 30.0f) {
    FrameContext f;
    f.delta = dt;
    f.input.flag = down ? 1 : 0;
    f.input.touchX = x;
    f.input.touchY = y;
    return f;
}

VisualFrameInput Silence() {
    VisualFrameInput in;
    in.Reset();
    return in;
}

TEST(StringWeaveModelTest, PatternsAndWeavePoints) {
    const int kPoints[] = {180, 140, 220, 110, 200, 90};
    const int kSteps[] = {71, 39, 89, 23, 61, 17};
    for (int i = 0; i < kWeavePatternCount; ++i) {
        EXPECT_EQ(kWeavePatterns[std::size_t(i)].points, kPoints[i]);
        EXPECT_EQ(kWeavePatterns[std::size_t(i)].step, kSteps[i]);
        EXPECT_EQ((0 * kSteps[i]) % kPoints[i], 0) << "thread 0 is a single point";
    }
    // At parameter 0 the point lies 0.02 from the middle in the direction of the second argument,
    // here 0.7 rad. At parameter 1 with angle 0 it reaches 0.95 along x.
    const gfx::Point start = WeavePoint(0, 0.7f, 2.2f);
    EXPECT_NEAR(start.x, 0.02f * std::cos(0.7f), 1e-6);
    EXPECT_NEAR(start.y, 0.02f * std::sin(0.7f), 1e-6);
    const gfx::Point end = WeavePoint(1, 0, 2);
    EXPECT_NEAR(end.x, 0.95f, 1e-5);
    EXPECT_NEAR(end.y, 0.0f, 1e-5);
}

TEST(StringWeaveModelTest, TapsCyclePatternsAndDragsDoNot) {
    const struct {
        const char* what;
        float travel;
        // The cases straddle a travel of 0.03: 0.029 still counts as a tap and moves to pattern 1,
        // while 0.031 is a drag and leaves pattern 0.
        int pattern;
    } kCases[] = {{"tap", 0.01f, 1}, {"short drag", 0.029f, 1}, {"drag", 0.031f, 0}, {"long drag", 0.2f, 0}};
    const VisualFrameInput in = Silence();
    for (const auto& c : kCases) {
        StringWeaveRenderer r;
        r.Advance(in, Touch(0.8f, 0.5f, true));
        r.Advance(in, Touch(0.8f, 0.5f + c.travel, true));
        // Read just before the release, so the difference shows what the release alone adds. The
        // 0.01 tolerance leaves room for the frame's own turning.
        const float before = r.State().angle;
        r.Advance(in, Touch(0.8f, 0.5f + c.travel, false));
        EXPECT_EQ(r.State().pattern, c.pattern) << c.what;
        if (c.pattern == 1) {
            EXPECT_NEAR(r.State().angle - before, 0.3f, 0.01f) << c.what;
            // The tap sets the flash to 1 and the same Advance already decays it: exp(-2 / 30) is
            // about 0.936.
            EXPECT_NEAR(r.State().flash, std::exp(-2 / 30.0f), 1e-5) << c.what;
        }
    }
    StringWeaveRenderer r;
    for (int i = 0; i < 6; ++i) {
        r.Advance(in, Touch(0.8f, 0.5f, true));
        r.Advance(in, Touch(0.8f, 0.5f, false));
    }
    EXPECT_EQ(r.State().pattern, 0) << "five wraps to zero";
}

TEST(StringWeaveModelTest, SpinGestureCoastsAndTheCentreMeasuresNothing) {
    const VisualFrameInput in = Silence();
    StringWeaveRenderer r;
    // Circle the centre fast enough that the spin passes the coasting clamp.
    constexpr float kRadius = 0.3f, kRate = 10.0f, kDt = 1 / 30.0f;
    // Each frame turns the finger by 10 / 30, a third of a radian. The 31 touches cover 10 rad,
    // more than a full turn, so the measured angle must also survive its wrap.
    for (int i = 0; i <= 30; ++i) {
        const float a = kRate * kDt * float(i);
        r.Advance(in, Touch(0.5f + kRadius * std::cos(a), 0.5f - kRadius * std::sin(a), true));
    }
    EXPECT_GT(r.State().spin, 6.0f);
    // The release frame decays the clamped speed once: 6 * exp(-0.0333 / 1.4) is about 5.86.
    r.Advance(in, Touch(0.5f, 0.5f, false));
    const float coast = r.State().coast;
    EXPECT_NEAR(coast, 6.0f * std::exp(-kDt / 1.4f), 1e-4) << "clamped to 6 rad/s, then decaying";
    EXPECT_EQ(r.State().pattern, 0);

    StringWeaveRenderer centre;
    // Both touches lie within 0.03 of the centre, too near for a direction to be taken.
    centre.Advance(in, Touch(0.52f, 0.5f, true));
    centre.Advance(in, Touch(0.5f, 0.53f, true));
    EXPECT_FALSE(centre.State().hasAngle);
    EXPECT_EQ(centre.State().spin, 0.0f);
}

TEST(StringWeaveModelTest, LongStepsCountAsAFifthOfASecondAtMost) {
    const VisualFrameInput in = Silence();
    StringWeaveRenderer r;
    // A step of 1 s is cut to 0.05 s, so the zoom phase moves by 0.05 / 16 = 0.003125 and the
    // angle by about 0.0015.
    r.Advance(in, Touch(0.5f, 0.5f, false, 1.0f));
    EXPECT_NEAR(r.State().zoomPhase, 0.05f / 16, 1e-7);
    EXPECT_NEAR(r.State().angle, 0.029919932f * 0.05f, 1e-7);
}

TEST_F(StringWeaveTest, DrawsThreadsAndGlow) {
    StringWeaveRenderer r;
    qvtest::SkinFrames frames(15);
    frames.SetNote(0, 1, 60, 1);
    ASSERT_TRUE(RenderFrames(r, frames, 3)) << r.StatusText();
    const qvtest::SkinImageStats s = Stats();
    EXPECT_GT(s.mean, 0.04);
    EXPECT_LT(s.mean, 0.5);
    EXPECT_GT(s.range, 0.3);
}

} // namespace
