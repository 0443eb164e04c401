/*
 * Tests the two reaction modes, Turing (true) and Coral (false). The model tests check the field
 * size, the number of steps a frame owes, the rates, the deposits and the seed on plain values.
 * The renderer tests then draw at chosen times and read both the picture and the field back. A
 * renderer keeps its field between frames, so the later checks depend on the frames drawn before
 * them.
 */
#include "skins/simulations/turing_renderer.h"

#include "tests/gfx/render_test_support.h"
#include "tests/support/skin_frames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ReactionModel, FieldSizeFollowsDetailAndAspect) {
    struct Case {
        bool turing;
        int detail;
        float w, h;
        int width, height;
    };
    // The expected long side is about 0.34 * detail for Turing (256 gives 87) and 1.5 * detail for
    // Coral (256 gives 384). The short side follows the aspect, as in 384 * 760 / 1280 = 228, and
    // both are then held to the limits.
    const Case kCases[] = {
        {true, 256, 900, 300, 87, 64}, // 29 rows raised to the minimum
        {false, 256, 900, 300, 384, 128},  {true, 256, 300, 900, 64, 87},
        {false, 256, 1280, 760, 384, 228}, {true, 100, 500, 500, 64, 64}, // 34 raised to 64 on the long side
        {false, 400, 500, 500, 512, 512},                                 // 600 capped
        {false, 256, 0, 0, 384, 384},                                     // an empty size counts as 1 x 1
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.turing << " " << c.detail << " " << c.w << "x" << c.h);
        const auto size = ReactionFieldSize(c.turing, c.detail, c.w, c.h);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

TEST(ReactionModel, ReactionsFollowRealTimeUpToTheCap) {
    struct Case {
        bool turing;
        float dt;
        int steps;
    };
    // Turing owes 360 steps a second and Coral 180. At a tenth of a second that makes 36 and 18,
    // which the caps cut to 24 and 12.
    const Case kCases[] = {{true, 1 / 60.0f, 6},  {true, 1 / 30.0f, 12}, {true, 1 / 10.0f, 24},
                           {false, 1 / 60.0f, 3}, {false, 1 / 30.0f, 6}, {false, 1 / 10.0f, 12}};
    for (const Case& c : kCases) {
        float carry = 0;
        EXPECT_EQ(ReactionStepCount(c.turing, c.dt, carry), c.steps) << c.turing << " " << c.dt;
    }
    // A slow frame owes more than the cap; the carry is capped at one frame's maximum.
    float carry = 0;
    // One second owes 360 steps. The 24 left in the carry keep a long pause from being worked off
    // over many later frames.
    EXPECT_EQ(ReactionStepCount(true, 1.0f, carry), 24);
    EXPECT_FLOAT_EQ(carry, 24);
    // Fractions carry over: Coral at 120 frames a second owes 1.5 steps a frame.
    carry = 0;
    // 1.5 steps are owed: one runs and 0.5 is carried. The next frame then owes 0.5 + 1.5 = 2.
    EXPECT_EQ(ReactionStepCount(false, 1 / 120.0f, carry), 1);
    EXPECT_NEAR(carry, 0.5f, 1e-4);
    EXPECT_EQ(ReactionStepCount(false, 1 / 120.0f, carry), 2);
}

TEST(ReactionModel, RatesFromTheControls) {
    const ReactionRates lo = ReactionRatesFor(true, 0, 0), hi = ReactionRatesFor(true, 1, 1);
    EXPECT_FLOAT_EQ(lo.feed, 0.029f);
    EXPECT_FLOAT_EQ(lo.kill, 0.0565f);
    EXPECT_FLOAT_EQ(hi.feed, 0.033f);
    EXPECT_FLOAT_EQ(hi.kill, 0.0585f);
    const ReactionRates coral = ReactionRatesFor(false, 7, NAN); // clamped; NaN counts as 0
    EXPECT_FLOAT_EQ(coral.feed, 0.06f);
    EXPECT_FLOAT_EQ(coral.dv, 0.045f);
}

TEST(ReactionModel, DepositsFromGrainsTouchAndNotes) {
    std::array<ReactionDeposit, kMaxReactionDeposits> out{};
    FrameContext c;
    ReactionDepositState state;
    EXPECT_EQ(BuildReactionDeposits(false, c, state, out), 0) << "silence deposits nothing";

    c.particles.resize(30);
    for (FrameParticle& g : c.particles)
        g.amplitude = 0.5f;
    c.particles[0].amplitude = 0.01f; // too quiet
    c.input.flag = 1;
    c.input.touchX = 0.3f;
    c.noteOnset = 1;
    c.onsetPitch = 200; // far right: clamped
    c.onsetVelocity = 1;
    // 29 grains are loud enough but only 24 are taken. The touch and the note follow them in the
    // list, which makes 26.
    EXPECT_EQ(BuildReactionDeposits(false, c, state, out), 26);
    // Only grain deposits move the counter; the touch and the note leave it alone.
    EXPECT_EQ(state.depositCounter, 24u);
    for (int i = 0; i < 24; ++i) {
        EXPECT_GE(out[i].x, 0.05f);
        EXPECT_LE(out[i].x, 0.95f);
        EXPECT_FLOAT_EQ(out[i].radius, 0.02f);
    }
    EXPECT_FLOAT_EQ(out[24].x, 0.3f);
    EXPECT_FLOAT_EQ(out[25].x, 0.95f);

    // Turing takes no grain deposits; its grain energy rises instead.
    ReactionDepositState turing;
    // With no grain deposits the touch comes first and the note second, at index 1. The note's
    // clamp differs as well: 0.94 here against 0.95 for Coral.
    EXPECT_EQ(BuildReactionDeposits(true, c, turing, out), 2);
    EXPECT_GT(turing.energy, 0.0f);
    EXPECT_FLOAT_EQ(out[1].x, 0.94f);
    EXPECT_FLOAT_EQ(out[1].radius, 0.0256f);
}

TEST(ReactionModel, SeedIsTheRestStateWithSpots) {
    for (bool turing : {true, false}) {
        std::vector<float> texels;
        const int w = 120, h = 90;
        FillReactionSeed(turing, w, h, texels);
        ASSERT_EQ(texels.size(), std::size_t(w * h * 4));
        int spots = 0;
        // A texel has four floats. The first is 1 everywhere, the second is the activator, which
        // is zero outside the spots, and the fourth is a constant 1.
        for (std::size_t i = 0; i < texels.size(); i += 4) {
            EXPECT_EQ(texels[i], 1.0f);
            EXPECT_EQ(texels[i + 3], 1.0f);
            const float v = texels[i + 1];
            EXPECT_TRUE(v == 0 || v == (turing ? 0.28f : 0.5f));
            spots += v > 0;
        }
        // At most 36 (25) discs of radius 0.03 (0.0245): a few per cent of the field.
        const double share = double(spots) / (w * h);
        EXPECT_GT(share, 0.01);
        // The bound is the number of discs times the area of one, with a fifth added: about 0.122
        // of the field for Turing and 0.057 for Coral. Overlapping discs only lower the share.
        EXPECT_LT(share, 1.2 * (turing ? 36 * 3.1416 * 9e-4 : 25 * 3.1416 * 6e-4))
            << "texels round the discs up";
        std::vector<float> again;
        FillReactionSeed(turing, w, h, again);
        EXPECT_EQ(again, texels) << "the seed is fixed";
    }
}

class TuringRendererTest : public qvtest::RenderTest {
protected:
    bool Render(TuringRenderer& r, qvtest::SkinFrames& frames, double time, int w = 96, int h = 64) {
        // The surface is kept while the size stays the same and remains a member, so a test can
        // read the last picture after this returns.
        if (!surface || surface->Width() != w || surface->Height() != h)
            surface = MakeSurface(w, h);
        // Clearing to black first means that a frame which draws nothing cannot pass by showing
        // the previous picture.
        surface->GetCanvas()->Clear(gfx::Color(0xff000000));
        return r.Render(surface->GetCanvas(), gfx::Rect::MakeWH(float(w), float(h)), frames.At(time));
    }
    // Averages the second of the four channels, the activator, over all texels.
    static double MeanV(const std::vector<float>& field) {
        double sum = 0;
        for (std::size_t i = 1; i < field.size(); i += 4)
            sum += field[i];
        return sum / double(field.size() / 4);
    }
    std::shared_ptr<gfx::Surface> surface;
};

TEST_F(TuringRendererTest, TuringInksLabyrinthsOnPaper) {
    TuringRenderer r(true);
    qvtest::SkinFrames frames(27);
    for (int i = 1; i <= 20; ++i)
        ASSERT_TRUE(Render(r, frames, i / 30.0)) << r.StatusText();
    // The 96 x 64 picture would give 87 x 58 texels; the short side is raised to 64.
    EXPECT_EQ(r.FieldWidth(), 87);
    EXPECT_EQ(r.FieldHeight(), 64);
    EXPECT_EQ(r.LastReactionSteps(), 12);
    const auto px = qvtest::ReadRgba(*surface);
    int paper = 0, ink = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        // Red alone tells paper from ink: above 200 is paper, below 60 is ink, and the tones
        // between count as neither.
        paper += px[i] > 200;
        ink += px[i] < 60;
    }
    const int n = int(px.size() / 4);
    EXPECT_GT(paper, n / 3) << "mostly paper";
    EXPECT_GT(ink, 20) << "the seed spots are inked";
    const auto field = r.ReadField();
    // A reaction that becomes unstable ends in infinities or NaN, which the picture alone might
    // not show.
    for (float v : field)
        ASSERT_TRUE(std::isfinite(v));
}

TEST_F(TuringRendererTest, CoralGrowsOnlyWhereActivatorIsDeposited) {
    TuringRenderer silent(false), touched(false);
    // Each renderer has its own frame source, and the two differ only in the held touch, so a
    // difference between the fields comes from that touch.
    qvtest::SkinFrames a(8), b(8);
    b.pointer.flag = 1;
    b.pointer.pressCount = 1;
    b.pointer.pressure = 1;
    b.pointer.touchX = 0.5f;
    b.pointer.touchY = 0.5f;
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(Render(silent, a, i / 30.0)) << silent.StatusText();
        ASSERT_TRUE(Render(touched, b, i / 30.0)) << touched.StatusText();
    }
    EXPECT_EQ(silent.Deposits().depositCounter, 0u);
    // The seed already holds activator in both fields, so the touched mean must exceed the silent
    // one by a margin, not just be above zero.
    EXPECT_GT(MeanV(touched.ReadField()), MeanV(silent.ReadField()) + 1e-3) << "the touch deposits activator";
}

TEST_F(TuringRendererTest, RepeatedTimePresentsWithoutStepAndResizeResamples) {
    TuringRenderer r(true);
    qvtest::SkinFrames frames(27);
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(Render(r, frames, i / 30.0));
    const auto field = r.ReadField();
    const auto picture = qvtest::ReadRgba(*surface);
    // The time does not move on, so no reaction is owed. The field must match exactly, and the
    // picture must be drawn again on the cleared surface.
    ASSERT_TRUE(Render(r, frames, 5 / 30.0));
    EXPECT_EQ(r.ReadField(), field);
    EXPECT_EQ(qvtest::ReadRgba(*surface), picture);

    // A tall rect: the field turns around and keeps its spots (resampled, not reseeded).
    ASSERT_TRUE(Render(r, frames, 5 / 30.0, 64, 96));
    EXPECT_EQ(r.FieldWidth(), 64);
    EXPECT_EQ(r.FieldHeight(), 87);
    // Stretching the field changes the share its spots cover, so the mean may move by up to 35 per
    // cent.
    EXPECT_NEAR(MeanV(r.ReadField()), MeanV(field), 0.35 * MeanV(field));
}

} // namespace
