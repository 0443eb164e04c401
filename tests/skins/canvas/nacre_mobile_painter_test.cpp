/*
 * Draws the nacre mobile frame by frame and checks the pixels together with what the painter
 * leaves in NacreMobileState: the hit points, the raster buffers and the clock. The state has to
 * be kept between frames, because each draw steps it to the frame's time before painting; a
 * repeated time leaves the motion as it was, which the touch test uses to isolate the dot. The
 * last test goes through the dispatcher, where VisualSkinState owns the mobile's state and its
 * upload surface.
 */
#include "skins/canvas/nacre_mobile_painter.h"

#include "skins/framework/hero_touch.h"
#include "skins/framework/skin_dispatcher.h"
#include "skins/framework/visual_skin_catalogue.h"
#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class NacreMobilePainterTest : public qvtest::SkinRenderFixture {
protected:
    // The wave is the same for each call, so frames differ in time and level alone. Both may be
    // NaN, which the non-finite test uses.
    static VisualFrameInput Frame(double time, float level = 0.3f) {
        VisualFrameInput in;
        in.Reset();
        in.time = time;
        in.level = level;
        for (int i = 0; i < kVisualWavePoints; ++i) {
            in.waveMono[std::size_t(i)] = 0.6f * std::sin(0.3f * float(i));
        }
        return in;
    }
    void Draw(const gfx::Rect& rect, const VisualFrameInput& in, NacreMobileState* state,
              std::shared_ptr<gfx::Surface>* upload = nullptr) {
        // Opaque black underneath means that a call which draws nothing leaves a mean of exactly
        // 0, as the empty rects below expect.
        surface->GetCanvas()->Clear(gfx::Color(0xff000000));
        DrawNacreMobileCanvas(surface->GetCanvas(), rect, in, state, upload);
    }
    const gfx::Rect full = gfx::Rect::MakeWH(kWidth, kHeight);
};

TEST_F(NacreMobilePainterTest, TheMobileHangsLitOverTheDarkBackdrop) {
    NacreMobileState state;
    std::shared_ptr<gfx::Surface> upload;
    for (int f = 0; f <= 10; ++f) {
        Draw(full, Frame(f / 30.0), &state, &upload);
    }
    const auto pixels = Pixels();
    const qvtest::SkinImageStats s = qvtest::MeasureSkinImage(pixels);
    EXPECT_GT(s.litShare, 0.08) << "the vanes";
    EXPECT_LT(s.litShare, 0.7) << "the backdrop shows between them";
    EXPECT_GT(s.range, 0.5);
    // The corners are the backdrop's dark blue, clipped round (the very corner pixel is black).
    const unsigned char* corner = &pixels[std::size_t((2 * kWidth + 4) * 4)];
    // The pointer is at x = 4, y = 2 with four bytes to a pixel, so index 0 is red and index 2 is
    // blue.
    EXPECT_LT(corner[0], 24);
    EXPECT_LE(corner[0], corner[2]) << "blue-black, not grey";
    EXPECT_EQ(pixels[0], 0) << "outside the rounded clip";
    ASSERT_TRUE(state.hitPointsValid);
    for (const auto& vane : state.hitPoints) {
        for (const NacreHitPoint& p : vane) {
            ASSERT_TRUE(p.x > 0.0f && p.x < 1.0f && p.y > 0.0f && p.y < 1.0f);
        }
    }
    EXPECT_EQ(state.rasterWidth * state.rasterHeight, int(state.rasterBitmap.size()));
    EXPECT_NE(upload, nullptr) << "the image goes through the kept surface";
}

TEST_F(NacreMobilePainterTest, TheSameStateAndTimeDrawTheSamePicture) {
    NacreMobileState a, b;
    for (int f = 0; f <= 5; ++f) {
        Draw(full, Frame(f / 30.0), &a);
    }
    const auto first = Pixels();
    // The second state repeats the same six times from the start; the motion depends on the steps
    // taken, so skipping some could change the picture.
    for (int f = 0; f <= 5; ++f) {
        Draw(full, Frame(f / 30.0), &b);
    }
    EXPECT_EQ(Pixels(), first);
    Draw(full, Frame(7.0), nullptr);
    const auto stateless = Pixels();
    EXPECT_NE(stateless, first) << "without a state the wind alone moves it";
    EXPECT_GT(qvtest::MeasureSkinImage(stateless).litShare, 0.08);
}

TEST_F(NacreMobilePainterTest, ATouchShowsADotOnTheTouchedVane) {
    NacreMobileState state;
    Draw(full, Frame(0.0), &state);
    // The press comes after a draw because drawing is what fills state.hitPoints. It takes its
    // position as shares of the rect, with the aspect ratio beside them.
    HeroTouchPressStrings(state, 0.5f, 0.5f, float(kWidth) / float(kHeight));
    Draw(full, Frame(0.0), &state); // the same time: only the dot differs
    const auto touched = Pixels();
    state.touchDown = false;
    Draw(full, Frame(0.0), &state);
    const auto released = Pixels();
    int changed = 0;
    for (std::size_t i = 0; i < touched.size(); i += 4) {
        // One red byte stands for its pixel. A dot of radius 1.2 covers about 3.14 x 1.44 = 4.5
        // pixels, so 20 leaves room for its soft edge but not for a moved vane.
        changed += touched[i] != released[i] ? 1 : 0;
    }
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, 20) << "a dot of radius 1.2 px";
}

TEST_F(NacreMobilePainterTest, EmptyOrNonFiniteRectsDrawNothing) {
    NacreMobileState state;
    // Zero width, negative height, and a right edge that is NaN or infinite: the painter has to
    // turn these away before it steps the state, or clockValid would be set.
    for (const gfx::Rect& r : {gfx::Rect::MakeWH(0, 40), gfx::Rect::MakeWH(40, -1),
                               gfx::Rect::MakeLTRB(0, 0, NAN, 40), gfx::Rect::MakeLTRB(0, 0, INFINITY, 40)}) {
        Draw(r, Frame(1.0), &state);
        EXPECT_EQ(qvtest::MeasureSkinImage(Pixels()).mean, 0.0);
    }
    EXPECT_FALSE(state.clockValid) << "nothing stepped";
    // A null canvas just has to return; there is no picture to measure.
    DrawNacreMobileCanvas(nullptr, full, Frame(1.0), &state);
    VisualFrameInput bad = Frame(NAN, NAN);
    bad.waveMono.fill(INFINITY);
    Draw(full, bad, &state);
    EXPECT_GT(qvtest::MeasureSkinImage(Pixels()).litShare, 0.05)
        << "non-finite input draws the mobile at rest";
}

TEST_F(NacreMobilePainterTest, TheDispatcherDrawsSkinSixteenWithoutAFailurePanel) {
    VisualSkinState state;
    for (int f = 0; f <= 3; ++f) {
        surface->GetCanvas()->Clear(gfx::Color(0xff000000));
        DrawVisualSkin(surface->GetCanvas(), full, Frame(f / 30.0), kNacreMobileSkin, &state);
    }
    EXPECT_TRUE(state.skinDrawn);
    EXPECT_TRUE(state.nacre.hitPointsValid);
    EXPECT_NE(state.nacreUpload, nullptr);
    // Another skin index makes the state drop both the surface and the raster memory, so an unused
    // mobile holds neither.
    state.SelectSkin(5);
    EXPECT_EQ(state.nacreUpload, nullptr) << "a skin change releases the upload surface";
    EXPECT_TRUE(state.nacre.rasterBitmap.empty());
}

} // namespace
