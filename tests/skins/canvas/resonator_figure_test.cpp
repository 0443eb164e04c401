/*
 * Checks the resonator figure in three respects: the outline computed from the wave, the picture,
 * and the area it claims to cover. ResonatorOutline is tested as plain arithmetic with waves of
 * known harmonics. The picture tests draw the same figure onto two surfaces that differ in one
 * thing, either the clip route or the colour below, and compare the bytes read back. Those
 * surfaces are flushed before they are read, so that pending drawing is included.
 */
#include "skins/canvas/resonator_figure.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

class ResonatorFigureTest : public qvtest::SkinRenderFixture {};

TEST(ResonatorOutlineTest, FollowsTheFirstThreeHarmonics) {
    struct Case {
        const char* name;
        float (*wave)(int);
        float expectAtQuarter; // o at theta = pi/2 (j = 60)
    };
    // The 128 samples are one turn and the outline has 240 points, so point 60 is a quarter turn.
    // There the first harmonic is sin(pi / 2) = 1, while the second is cos(pi) = -1 and enters at
    // half weight, giving -0.5. A constant wave has no harmonics, and its one NaN sample must
    // shift the result by less than the tolerance.
    const Case cases[] = {
        {"silence", [](int) { return 0.0f; }, 0.0f},
        {"first harmonic", [](int i) { return std::sin(2 * float(M_PI) * float(i) / 128); }, 1.0f},
        {"second harmonic", [](int i) { return std::cos(4 * float(M_PI) * float(i) / 128); }, -0.5f},
        {"non-finite and loud samples clamp", [](int i) { return i == 5 ? NAN : 50.0f; }, 0.0f},
    };
    for (const Case& c : cases) {
        std::array<float, kVisualWavePoints> mid{};
        for (int i = 0; i < kVisualWavePoints; ++i)
            mid[std::size_t(i)] = c.wave(i);
        const auto o = ResonatorOutline(mid);
        EXPECT_NEAR(o[60], c.expectAtQuarter, 0.03) << c.name;
        for (float v : o)
            EXPECT_TRUE(std::isfinite(v)) << c.name;
    }
}

TEST_F(ResonatorFigureTest, DrawsItsLoopsEvenInSilenceAndBrightensWithLevel) {
    const gfx::Rect r = gfx::Rect::MakeWH(kWidth, kHeight);
    VisualFrameInput in;
    in.Reset();
    in.time = 2.0;
    // White below makes an undrawn ground obvious: the mean would stay near 1 instead of under
    // 0.3.
    surface->GetCanvas()->Clear(gfx::Color(0xFFFFFFFF));
    DrawResonatorFigure(surface->GetCanvas(), r, in);
    const qvtest::SkinImageStats quiet = Stats();
    EXPECT_GT(quiet.range, 0.1) << "the loops at their faintest";
    EXPECT_LT(quiet.mean, 0.3) << "the dark ground covers the rect";
    in.level = 1;
    // The louder picture is also drawn at a NaN time, so it has to come out finite and brighter.
    // No clear is needed in between, as the figure's own dark ground hides the first picture.
    in.time = NAN;
    DrawResonatorFigure(surface->GetCanvas(), r, in);
    EXPECT_GT(Stats().mean, quiet.mean);
    // A null canvas and an empty rect just have to return.
    DrawResonatorFigure(nullptr, r, in);
    DrawResonatorFigure(surface->GetCanvas(), gfx::Rect::MakeWH(0, 10), in);
}

// The figure clips its loops with a plain rectangle where only its ground can reach the rounded
// corners; a matrix that is not quite uniform takes the rounded clip, and both pictures agree.
TEST_F(ResonatorFigureTest, TheSquareClipDrawsWhatTheRoundedOneDoes) {
    const gfx::Rect r = gfx::Rect::MakeXYWH(4, 6, 300, 360);
    VisualFrameInput in;
    in.Reset();
    in.time = 7.5;
    in.level = 1;
    for (int i = 0; i < kVisualWavePoints; ++i)
        in.waveMono[std::size_t(i)] = std::sin(2 * float(M_PI) * float(3 * i) / 128);
    auto square = MakeSurface(308, 372);
    auto rounded = MakeSurface(308, 372);
    for (gfx::Surface* s : {square.get(), rounded.get()}) {
        gfx::Canvas* c = s->GetCanvas();
        c->Clear(gfx::Color(0xFFFFFFFF));
        c->Save();
        // nextafter gives the smallest float above 1, about 1.0000001. Over 372 pixels that moves
        // nothing by more than 0.0001 pixel, yet it makes the matrix non-uniform, so the surfaces
        // differ by the clip route alone.
        if (s == rounded.get())
            c->Scale(1.0f, std::nextafter(1.0f, 2.0f));
        DrawResonatorFigure(c, r, in);
        c->Restore();
        c->Flush();
    }
    const std::vector<unsigned char> a = qvtest::ReadRgba(*square), b = qvtest::ReadRgba(*rounded);
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    // Two steps out of 255 leave room for rounding in the blending, but not for a loop cut off by
    // either clip.
    EXPECT_LE(most, 2);
    // Pixel (4, 6) is the top left corner of the rect itself; it keeps the white of the clear
    // because the rounding cuts it away.
    EXPECT_EQ(a[(6 * 308 + 4) * 4], 255) << "the corner outside the rounding keeps the ground below";
}

} // namespace

// What the figure reports it covers shows nothing of what lies below: drawn over white and over
// black, those pixels agree, at fractional places, small and large scales and on the rounded clip.
TEST_F(ResonatorFigureTest, WhatItCoversHidesTheGroundBelow) {
    struct Case {
        const char* name;
        gfx::Rect rect;
        float scaleX, scaleY;
    };
    // The places and scales keep the figure within the 320 x 260 surfaces: 1200 x 0.25 = 300 wide
    // from 2.25, and 150 x 2 = 300 wide from 4. The last case scales x and y differently to take
    // the rounded clip.
    const Case cases[] = {
        {"whole pixels", gfx::Rect::MakeXYWH(4, 6, 300, 240), 1, 1},
        {"fractional place", gfx::Rect::MakeXYWH(3.3f, 5.7f, 299.4f, 240.2f), 1, 1},
        {"quarter scale", gfx::Rect::MakeXYWH(9, 13, 1200, 960), 0.25f, 0.25f},
        {"scaled up", gfx::Rect::MakeXYWH(2, 3, 150, 120), 2, 2},
        {"rounded clip", gfx::Rect::MakeXYWH(4, 6, 300, 240), 1, 1.01f},
    };
    VisualFrameInput in;
    in.Reset();
    in.time = 3;
    in.level = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gfx::Rect cover = ResonatorFigureCover(c.rect);
        ASSERT_FALSE(cover.IsEmpty());
        auto white = MakeSurface(320, 260);
        auto black = MakeSurface(320, 260);
        for (gfx::Surface* s : {white.get(), black.get()}) {
            gfx::Canvas* canvas = s->GetCanvas();
            canvas->Clear(gfx::Color(s == white.get() ? 0xFFFFFFFF : 0xFF000000));
            canvas->Save();
            canvas->Scale(c.scaleX, c.scaleY);
            DrawResonatorFigure(canvas, c.rect, in);
            canvas->Restore();
            canvas->Flush();
        }
        const std::vector<unsigned char> a = qvtest::ReadRgba(*white), b = qvtest::ReadRgba(*black);
        // The cover is given in the coordinates of the rect, before the canvas scale, so it has to
        // go through the same scale to reach device pixels.
        const gfx::IRect device = gfx::IRect::Round(gfx::Matrix::Scale(c.scaleX, c.scaleY).MapRect(cover));
        int differing = 0;
        // The bounds are held to the surface so that the index stays inside the buffers. Three of
        // the four bytes are compared; alpha is left out.
        for (int y = std::max(device.top, 0); y < std::min(device.bottom, 260); ++y)
            for (int x = std::max(device.left, 0); x < std::min(device.right, 320); ++x)
                for (int k = 0; k < 3; ++k)
                    differing +=
                        a[std::size_t((y * 320 + x) * 4 + k)] != b[std::size_t((y * 320 + x) * 4 + k)];
        EXPECT_EQ(differing, 0);
    }
    // An empty cover promises nothing, so whatever lies below such a small figure still has to be
    // drawn.
    EXPECT_TRUE(ResonatorFigureCover(gfx::Rect::MakeWH(20, 20)).IsEmpty()) << "too small to cover any";
}
