/*
 * Tests the mandala skin at two levels. The model tests drive a renderer with hand-built frames,
 * or write its state directly, and compare the fold angle, fold spring, palette, Julia constant
 * and ramp span with values worked out by hand, without a canvas. State carries over from one Step
 * to the next, so the order and number of steps in a test matter. Only the last test, on the
 * render fixture, draws frames, and it judges them by image statistics.
 */
#include "skins/fractal/mandala_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A press of 0 leaves the pointer up. Other values hold it down with that press count, and the
// same count on a later frame means the same press is still held.
SkinRenderFrame FrameAt(float step, std::int32_t press = 0) {
    SkinRenderFrame f;
    f.step = step;
    f.notes.count = 0;
    f.pointer.flag = press != 0 ? 1 : 0;
    f.pointer.pressCount = press;
    return f;
}

TEST(MandalaModel, FoldAngleMirrorsIntoOneWedge) {
    struct Case {
        float angle, folds, phase, folded;
    };
    // A full turn split into six wedges, about 1.047 rad each. The fold mirrors at half of that,
    // so folded angles run from 0 to about 0.524.
    const float w6 = 2 * kPi / 6;
    const Case kCases[] = {
        {0, 6, 0, 0},
        {w6 / 2, 6, 0, w6 / 2},
        {w6 / 2 + 0.1f, 6, 0, w6 / 2 - 0.1f},   // mirrored past the half wedge
        {-0.1f, 6, 0, 0.1f},                    // a negative angle folds like its mirror
        {0.2f, 6, 0.1f, 0.3f},                  // the phase turns before folding
        {3 * w6 + 0.2f, 6, 0, 0.2f},            // every wedge repeats the first
        {0.5f, 0.2f, 0, 0.5f},                  // below one fold counts as one
        {1.0f, 6.5f, 0, 1.0f - 2 * kPi / 6.5f}, // a fractional wedge
    };
    for (const Case& c : kCases)
        EXPECT_NEAR(MandalaFoldAngle(std::cos(c.angle), std::sin(c.angle), c.folds, c.phase), c.folded, 1e-4)
            << c.angle << " " << c.folds;
}

TEST(MandalaModel, PressesCycleFoldsAndPalettes) {
    MandalaRenderer r;
    // The fold counts run through 5, 6, 7, 8, 10, 12 and start at 6, so the first press gives 7
    // and the fifth wraps to 5. The pointer is never released between presses, so the advance has
    // to come from the changed count.
    const float kExpected[] = {7, 8, 10, 12, 5, 6, 7, 8, 10, 12, 5, 6};
    for (int press = 1; press <= 12; ++press) {
        r.Step(FrameAt(0.01f, press));
        r.Step(FrameAt(0.01f, press)); // held: no second advance
        EXPECT_EQ(r.State().foldTarget, kExpected[press - 1]) << press;
        EXPECT_EQ(r.State().palette, press % 4) << press;
        if (press == 6)
            EXPECT_EQ(r.State().foldTarget, 6) << "six presses bring the fold count back";
    }
    // Twelve is a multiple of both cycle lengths, six folds and four palettes, so both are back
    // where they started.
    EXPECT_EQ(r.State().palette, 0);
    EXPECT_EQ(r.State().foldIndex, 1);
}

TEST(MandalaModel, FoldSpringGlidesThroughFractionalCounts) {
    MandalaRenderer r;
    r.Step(FrameAt(0.02f, 1)); // 6 -> 7
    float peak = 0;
    bool fractional = false;
    for (int i = 0; i < 200; ++i) {
        r.Step(FrameAt(0.02f, 1));
        peak = std::max(peak, r.State().foldCount);
        // More than 0.2 from the nearest integer, for example 6.5 on the way from 6 to 7. A count
        // that jumped between whole numbers would never set this.
        fractional |= std::fabs(r.State().foldCount - std::round(r.State().foldCount)) > 0.2f;
    }
    EXPECT_LT(peak, 7.001f) << "nearly critically damped: no visible overshoot";
    EXPECT_TRUE(fractional);
    EXPECT_NEAR(r.State().foldCount, 7, 0.01f);
}

TEST(MandalaModel, OpeningBoostAndJuliaConstant) {
    MandalaRenderer r;
    r.Step(FrameAt(0.05f));
    // The clock moves before the boost is read, hence the exponent at 0.05 s. The boost is about
    // 4.48 here, so the phase gains about 0.0134 rad.
    EXPECT_NEAR(r.State().foldPhase, 2 * kPi / 105 * (1 + 3.5f * std::exp(-0.125f * 0.05f)) * 0.05f, 1e-6);
    EXPECT_NEAR(r.State().runClock, 0.05f, 1e-7);

    struct Case {
        float sweep, radius, theta, rho;
    };
    // The sweep goes out and back: 0.5 reaches the far angle 2.7, 0.25 the midpoint 1.575, and 1.0
    // returns to 0.45. The radius factor swings by 0.035 around 1.065.
    const Case kCases[] = {{0, 0, 0.45f, 1.065f},
                           {0.5f, 0.25f, 2.7f, 1.1f},
                           {0.25f, 0.75f, 1.575f, 1.03f},
                           {1.0f, 0, 0.45f, 1.065f}};
    for (const Case& c : kCases) {
        MandalaRenderer m;
        m.MutableState().sweepPhase = c.sweep;
        m.MutableState().radiusPhase = c.radius;
        const gfx::Point rim = qvskia::skin::CardioidPoint(c.theta);
        EXPECT_NEAR(m.JuliaConstant().x, c.rho * rim.x, 1e-5) << c.sweep;
        EXPECT_NEAR(m.JuliaConstant().y, c.rho * rim.y, 1e-5) << c.sweep;
    }
}

TEST(MandalaModel, RampSpanFollowsTheProbe) {
    MandalaRenderer at, slow;
    // A negative time takes the target at once. Given 2.5 s, one time constant, the other renderer
    // covers 1 - 1/e, about 63%, of the way from 40. Both are otherwise fresh, so they share the
    // same target.
    at.AdaptRampSpan(-1, 256);
    const float target = at.State().rampSpan;
    EXPECT_GE(target, 8.0f);
    EXPECT_LE(target, 48.0f);
    slow.MutableState().rampSpan = 40;
    slow.AdaptRampSpan(2.5f, 256);
    EXPECT_NEAR(slow.State().rampSpan, 40 + (target - 40) * (1 - std::exp(-1.0f)), 1e-3);
}

class MandalaTest : public qvtest::SkinRenderFixture {};

TEST_F(MandalaTest, DrawsStainedGlass) {
    auto r = MakeMandalaRenderer({13, SkinEntropy{}});
    qvtest::SkinFrames frames(13);
    ASSERT_TRUE(RenderFrames(*r, frames, 3)) << r->StatusText();
    const qvtest::SkinImageStats s = Stats();
    EXPECT_GT(s.mean, 0.02);
    EXPECT_GT(s.range, 0.1);
}

} // namespace
