/*
 * Draws small scenes through Canvas onto surfaces made by the fixture, then judges the pixels read
 * back. Some scenes are compared with stored reference pictures, some with colours worked out
 * pixel by pixel, and some with the same scene drawn another way that must give the same result.
 * Pixels come back as rows of RGBA values from the top, so index (y * width + x) * 4 is the red of
 * a pixel throughout. Several tests draw twice on one canvas on purpose, because pooled layers,
 * stencil contents and queued draws carry over from one draw to the next.
 */
#include <gtest/gtest.h>

#include "gfx/canvas.h"
#include "gfx/font.h"
#include "gfx/image.h"
#include "gfx/path.h"
#include "gfx/runtime_effect.h"
#include "gfx/shader.h"
#include "gfx/vertices.h"
#include "tests/gfx/render_test_support.h"
#include "tests/support/allocation_counter.h"

namespace {

using namespace gfx;

class CanvasTest : public qvtest::RenderTest {
protected:
    ::testing::AssertionResult Matches(Surface& s, const std::string& name) {
        // The name picks the stored picture, so each test that calls this needs a name of its own.
        return qvtest::MatchesReference(s, QV_GFX_REFERENCE_DIR, name);
    }
    // Turns anti-aliasing on, which makes edges between pixels blend. Tests that need exact values
    // at such edges either keep to whole-pixel rects or leave the edge pixels out of the
    // comparison.
    static Paint Fill(Color c) {
        Paint p(c);
        p.antiAlias = true;
        return p;
    }
    // The width is centred on the outline, so a line of width 1 at y = 63.5 covers just the row
    // 63. Callers also pass 0 to draw a hairline.
    static Paint Stroke(Color c, float w) {
        Paint p(c);
        p.antiAlias = true;
        p.style = Paint::Style::kStroke;
        p.strokeWidth = w;
        return p;
    }
    // A surface under a diagonal ramp, so that a layer copied from the wrong place shows.
    std::shared_ptr<Surface> RampGround(int w, int h) {
        auto s = MakeSurface(w, h);
        const Color ramp[2] = {0xFF2040C0, 0xFFE0A020};
        Paint ground;
        ground.shader =
            Shader::MakeLinearGradient({0, 0}, {float(w), float(h)}, ramp, nullptr, 2, TileMode::kClamp);
        s->GetCanvas()->DrawPaint(ground);
        return s;
    }
};

TEST_F(CanvasTest, SolidFillReadsBackExactly) {
    auto s = MakeSurface(8, 4);
    ASSERT_TRUE(s);
    Canvas* c = s->GetCanvas();
    c->Clear(0xFF000000);
    c->DrawRect(Rect::MakeXYWH(0, 0, 4, 4), Paint(0xFFFF0000));
    // Covers only the lower half of the right side, rows 2 and 3. If rows came back upside down,
    // the green would turn up at (6, 0) and be missing at (6, 3).
    c->DrawRect(Rect::MakeXYWH(4, 2, 4, 2), Paint(0xFF00FF00));
    auto px = qvtest::ReadRgba(*s);
    // Pixel (6, 3) of this 8 pixel wide surface starts at byte (3 * 8 + 6) * 4 = 120.
    auto at = [&](int x, int y) { return &px[(y * 8 + x) * 4]; };
    EXPECT_EQ(at(1, 1)[0], 255);
    EXPECT_EQ(at(1, 1)[1], 0);
    EXPECT_EQ(at(6, 0)[1], 0) << "top right stays black: rows are not flipped";
    EXPECT_EQ(at(6, 3)[1], 255);
    EXPECT_EQ(at(6, 3)[3], 255);
}

} // namespace

namespace {

TEST_F(CanvasTest, RoundedRectsAndRoundedClip) {
    auto s = MakeSurface(96, 64);
    Canvas* c = s->GetCanvas();
    c->Clear(0xFF202024);
    // The half-pixel origin puts the straight edges in the middle of pixels, so the picture also
    // records how partial coverage is blended.
    c->DrawRRect(RRect::MakeRectXY(Rect::MakeXYWH(4.5f, 4.5f, 40, 24), 8, 8), Fill(0xFFD47B50));
    c->DrawRRect(RRect::MakeRectXY(Rect::MakeXYWH(50, 4, 40, 24), 12, 6), Stroke(0xFFE8DCC4, 1.5f));
    // Everything drawn inside the rounded clip, with several blend modes, stays inside its corners.
    c->Save();
    c->ClipRRect(RRect::MakeRectXY(Rect::MakeXYWH(8, 34, 80, 26), 10, 10), true);
    c->DrawColor(0xFF3050A0);
    // With centre (80, 36) and radius 14 the circle reaches x = 94 and y = 22, past the clip's
    // right edge at 88 and its top at 34, so the rounded corner has to cut it.
    c->DrawCircle(80, 36, 14, Fill(0xFFFFD040));
    Paint plus = Fill(0xFF404040);
    plus.blendMode = BlendMode::kPlus;
    // The additive band runs over the full width of the surface and so crosses both sides of the
    // clip, which spans x from 8 to 88.
    c->DrawRect(Rect::MakeXYWH(0, 46, 96, 6), plus);
    c->Restore();
    // Drawn after Restore, so it must run from edge to edge; a clip still in force would remove
    // it, since the clip ends at y = 60.
    c->DrawLine(0, 63.5f, 96, 63.5f, Stroke(0xFFFFFFFF, 1));
    EXPECT_TRUE(Matches(*s, "rounded_rects_and_clip"));
}

TEST_F(CanvasTest, StrokeCapsAndJoins) {
    auto s = MakeSurface(96, 64);
    Canvas* c = s->GetCanvas();
    c->Clear(0xFF101010);
    const Paint::Cap caps[3] = {Paint::Cap::kButt, Paint::Cap::kRound, Paint::Cap::kSquare};
    const Paint::Join joins[3] = {Paint::Join::kMiter, Paint::Join::kRound, Paint::Join::kBevel};
    // Each pass draws one cap on a horizontal line at y = 10, 20 or 30, and one join on a narrow
    // peak starting at x = 52, 66 or 80. The peak's sharp angle makes the three joins look clearly
    // different.
    for (int i = 0; i < 3; ++i) {
        Paint p = Stroke(0xFFC6B89C, 6);
        p.cap = caps[i];
        c->DrawLine(10, 10 + 10.0f * i, 40, 10 + 10.0f * i, p);
        Paint j = Stroke(0xFF6BA0E0, 5);
        j.join = joins[i];
        Path path;
        path.MoveTo(52 + 14.0f * i, 52).LineTo(58 + 14.0f * i, 14).LineTo(64 + 14.0f * i, 52);
        c->DrawPath(path, j);
    }
    Paint hair = Stroke(0xFFFF5050, 0);
    c->DrawLine(4, 58, 44, 44, hair);
    EXPECT_TRUE(Matches(*s, "strokes_caps_joins"));
}

TEST_F(CanvasTest, ArcsLikeAKnob) {
    auto s = MakeSurface(64, 64);
    Canvas* c = s->GetCanvas();
    c->Clear(0xFF090A0C);
    Paint track = Stroke(0xFF3C2B24, 4);
    track.cap = Paint::Cap::kRound;
    const Rect oval = Rect::MakeXYWH(8, 8, 48, 48);
    c->DrawArc(oval, 135, 270, false, track);
    // Copying the track keeps its width and round caps, so the value arc lies exactly on top of it
    // and differs only in colour and sweep. The track sweeps 270 degrees and leaves a gap of 90;
    // the value stops after 160.
    Paint value = track;
    value.SetColor(0xFFD47B50);
    c->DrawArc(oval, 135, 160, false, value);
    c->DrawArc(Rect::MakeXYWH(22, 22, 20, 20), -90, 120, true, Fill(0xFF6D7078));
    EXPECT_TRUE(Matches(*s, "arcs"));
}

TEST_F(CanvasTest, GradientsWithTwoThreeAndFourStops) {
    auto s = MakeSurface(96, 64);
    Canvas* c = s->GetCanvas();
    c->Clear(0xFF000000);
    const Color two[2] = {0xFF191A1C, 0xFFE0E0E0};
    const Color three[3] = {0xFF414246, 0xFF111214, 0xFF303136};
    const float threePos[3] = {0, 0.55f, 1};
    // The last colour has alpha 0, so the bar also tests interpolation of alpha, against the black
    // ground.
    const Color four[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00FFFFFF};
    // One paint serves all the shapes: only the shader is exchanged between draws, and the black
    // given here is not meant to show.
    Paint p = Fill(0xFF000000);
    p.shader = Shader::MakeLinearGradient({0, 0}, {96, 0}, two, nullptr, 2);
    c->DrawRect(Rect::MakeXYWH(0, 0, 96, 12), p);
    p.shader = Shader::MakeLinearGradient({0, 14}, {96, 26}, three, threePos, 3);
    c->DrawRect(Rect::MakeXYWH(0, 14, 96, 12), p);
    p.shader = Shader::MakeLinearGradient({0, 0}, {96, 0}, four, nullptr, 4);
    c->DrawRect(Rect::MakeXYWH(0, 28, 96, 12), p);
    const Color cap[3] = {0xFF46484E, 0xFF2B2D33, 0xFF191B20};
    // The gradient's centre lies off the circle's centre (20, 52) by 6 in each direction. The
    // farthest point of the circle is about 8.5 + 11 = 19.5 away, or 0.65 of the radius 30, so the
    // middle stop at 0.55 is passed but the last colour is never reached.
    p.shader = Shader::MakeRadialGradient({14, 46}, 30, cap, threePos, 3);
    c->DrawCircle(20, 52, 11, p);
    // Centre and radius equal the circle's own, so the second colour falls right on the rim.
    p.shader = Shader::MakeRadialGradient({50, 52}, 11, two, nullptr, 2);
    c->DrawCircle(50, 52, 11, p);
    // A gradient on a stroke, as the knob's cap edge draws it.
    p.shader = Shader::MakeLinearGradient({70, 41}, {92, 63}, three, threePos, 3);
    // The paint stays a stroke from here on, so any further filled shape has to be drawn before
    // this point or set the style back.
    p.style = Paint::Style::kStroke;
    p.strokeWidth = 2;
    c->DrawCircle(81, 52, 9, p);
    EXPECT_TRUE(Matches(*s, "gradients"));
}

TEST_F(CanvasTest, AdditiveBlendingSaturates) {
    auto s = MakeSurface(64, 40);
    Canvas* c = s->GetCanvas();
    c->Clear(0xFF000000);
    Paint p = Fill(0xFF803010);
    p.blendMode = BlendMode::kPlus;
    c->DrawCircle(22, 20, 14, p);
    c->DrawCircle(42, 20, 14, p);
    c->DrawCircle(32, 20, 6, p);
    auto px = qvtest::ReadRgba(*s);
    // Pixel (32, 20) lies in all three circles: the large ones span x from 8 to 36 and from 28 to
    // 56, and the small one is centred on it. Green therefore adds up to 3 * 0x30 = 0x90 without
    // clamping, while red would reach 0x180 and stops at 255.
    const unsigned char* mid = &px[(20 * 64 + 32) * 4];
    EXPECT_EQ(mid[0], 255) << "three red 0x80 layers add up and clamp";
    EXPECT_NEAR(mid[1], 0x90, 2);
    EXPECT_TRUE(Matches(*s, "additive"));
}

TEST_F(CanvasTest, LayerWithAlphaCompositesOnce) {
    auto s = MakeSurface(64, 40);
    Canvas* c = s->GetCanvas();
    c->Clear(0xFFFFFFFF);
    // The alpha belongs to the layer as a whole and is applied once, when Restore puts the layer
    // onto the white ground.
    c->SaveLayerAlpha(nullptr, 128);
    // Two overlapping opaque circles: inside the layer they do not show through each other.
    c->DrawCircle(24, 20, 14, Fill(0xFF0000FF));
    c->DrawCircle(40, 20, 14, Fill(0xFF0000FF));
    c->Restore();
    auto px = qvtest::ReadRgba(*s);
    // At x = 32 both circles cover the pixel, at x = 16 only the first. Blue over white at 128/255
    // leaves red at 255 - 128 = 127 in both; two separately blended circles would leave about 63
    // in the overlap.
    const unsigned char* overlap = &px[(20 * 64 + 32) * 4];
    const unsigned char* single = &px[(20 * 64 + 16) * 4];
    EXPECT_NEAR(overlap[0], single[0], 2);
    EXPECT_NEAR(overlap[0], 127, 3);
    EXPECT_TRUE(Matches(*s, "layer_alpha"));
}

TEST_F(CanvasTest, TexturedMeshWithIndices) {
    auto s = MakeSurface(64, 64);
    Canvas* c = s->GetCanvas();
    c->Clear(0xFF000000);
    // A 2x2 checker image stretched over a quad of two indexed triangles, nearest sampling.
    const uint32_t checker[4] = {0xFF2020E0, 0xFFE0E0E0, 0xFFE0E0E0, 0xFF2020E0};
    auto img = Image::MakeFromPixels(ImageInfo::Make(2, 2, ColorType::kRGBA_8888), checker, 8);
    const Point pos[4] = {{8, 8}, {56, 12}, {52, 56}, {12, 52}};
    // Texture coordinates are in image pixels, not in the range 0 to 1, so 2 is the far edge of
    // the 2x2 image.
    const Point uv[4] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    // The two triangles share the diagonal from corner 0 to corner 2; the picture would show a gap
    // or a doubled seam along it.
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    auto mesh = Vertices::MakeCopy(Vertices::Mode::kTriangles, 4, pos, uv, 6, idx);
    ASSERT_TRUE(mesh);
    Paint p;
    p.shader = img->MakeShader(TileMode::kClamp, TileMode::kClamp, SamplingOptions(FilterMode::kNearest));
    c->DrawVertices(mesh.get(), BlendMode::kModulate, p);
    // A strip without texture coordinates takes the paint colour.
    const Point strip[4] = {{4, 60}, {4, 63}, {60, 60}, {60, 63}};
    auto s2 = Vertices::MakeCopy(Vertices::Mode::kTriangleStrip, 4, strip, nullptr);
    c->DrawVertices(s2.get(), BlendMode::kModulate, Paint(0xFF40C040));
    EXPECT_TRUE(Matches(*s, "mesh"));
    // Index 9 points past the four vertices, so no mesh may be made; drawing one would read
    // outside the arrays.
    EXPECT_EQ(Vertices::MakeCopy(Vertices::Mode::kTriangles, 4, pos, uv, 3, (const uint16_t[]){0, 1, 9}),
              nullptr);
}

TEST(VertexBuilderTest, RefillsInPlaceAndChecksIndices) {
    VertexBuilder b;
    b.Reset(Vertices::Mode::kTriangles, 3, 3, true);
    // Kept to show after the second Reset that the storage has not moved. Pointers fetched from
    // the builder are reused here only because the sizes are the same.
    const Point* kept = b.Positions();
    const Point pos[3] = {{1, 2}, {5, 2}, {3, 9}};
    for (int i = 0; i < 3; ++i) {
        b.Positions()[i] = pos[i];
        b.TexCoords()[i] = {0, 0};
        b.Indices()[i] = uint16_t(i);
    }
    const Vertices* mesh = b.Finish();
    ASSERT_NE(mesh, nullptr);
    // The bounds are the smallest and largest coordinates of the three points: x from 1 to 5 and y
    // from 2 to 9.
    EXPECT_EQ(mesh->Bounds(), (Rect{1, 2, 5, 9}));
    EXPECT_EQ(mesh->TexCoords().size(), 3u);
    b.Reset(Vertices::Mode::kTriangles, 3, 3, true);
    EXPECT_EQ(b.Positions(), kept) << "the same size reuses the arrays";
    // Three vertices allow indices 0 to 2, so 3 is the first value that must be refused. The check
    // happens in Finish, not when the index is written.
    b.Indices()[2] = 3;
    EXPECT_EQ(b.Finish(), nullptr) << "an index past the vertices";
    // An empty mesh is refused as well, and asking for no texture coordinates makes their pointer
    // null, so callers must not write through it.
    b.Reset(Vertices::Mode::kTriangles, 0, 0, false);
    EXPECT_EQ(b.Finish(), nullptr);
    EXPECT_EQ(b.TexCoords(), nullptr);
}

TEST_F(CanvasTest, SnapshotIsUnchangedByLaterDrawing) {
    auto s = MakeSurface(4, 4);
    s->GetCanvas()->Clear(0xFFFF0000);
    auto snap = s->MakeImageSnapshot();
    // A snapshot that merely shared the surface's pixels would turn blue here.
    s->GetCanvas()->Clear(0xFF0000FF);
    auto t = MakeSurface(4, 4);
    Paint p;
    // The target surface was never cleared, so the image must replace its pixels and not blend
    // with whatever they hold.
    p.blendMode = BlendMode::kSrc;
    t->GetCanvas()->DrawImage(snap.get(), 0, 0, {}, &p);
    EXPECT_EQ(qvtest::ReadRgba(*t)[0], 255);
    EXPECT_EQ(qvtest::ReadRgba(*s)[2], 255);
}

// A copy puts the image's own pixels in place, whatever was below, only inside the clip and the
// source, and lands where it should inside an offset layer too.
TEST_F(CanvasTest, CopiedImagePixelsReplaceWhatIsBelowWithinTheClip) {
    struct Case {
        const char* name;
        IRect src;
        int x, y;
        IRect clip;
        bool inLayer;
    };
    // In the third case the source starts two columns left of the image, so column 0 of the image
    // lands at x = 1 + 2 = 3, not at 1. Only rows 2 and 3 exist below the source's top, so they
    // land at y = 1 and 2. In the clipped case just the columns x = 5 to 7 survive.
    const Case cases[] = {
        {"whole image", {0, 0, 6, 4}, 3, 2, {0, 0, 16, 12}, false},
        {"part of it, clipped", {1, 1, 6, 4}, 5, 6, {0, 0, 8, 16}, false},
        {"source past the image", {-2, 2, 9, 9}, 1, 1, {0, 0, 16, 12}, false},
        {"inside an offset layer", {0, 0, 6, 4}, 7, 5, {0, 0, 16, 12}, true},
    };
    // Every pixel gets its own colour, red growing by 40 per column and green by 60 per row, so a
    // copy that is off by a single pixel is noticed.
    auto source = MakeSurface(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            source->GetCanvas()->DrawRect(
                Rect::MakeXYWH((float)x, (float)y, 1, 1),
                Paint(Color(0xFF000000 | uint32_t(x * 40) << 16 | uint32_t(y * 60) << 8 | 0x99)));
    const auto image = source->MakeImageSnapshot();
    // The expected values are read from the source surface itself, so rounding in the drawing of
    // the pattern cannot count as an error of the copy.
    const std::vector<unsigned char> pattern = qvtest::ReadRgba(*source);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto s = MakeSurface(16, 12);
        Canvas* c = s->GetCanvas();
        c->Clear(0xFF102030);
        c->Save();
        c->ClipRect(
            Rect::MakeLTRB((float)k.clip.left, (float)k.clip.top, (float)k.clip.right, (float)k.clip.bottom));
        // The layer begins at (4, 3), which makes its own pixel coordinates differ from the
        // surface's; a copy that forgot the offset would land in the wrong place.
        const Rect layer = Rect::MakeLTRB(4, 3, 15, 11);
        if (k.inLayer)
            c->SaveLayer(&layer);
        c->CopyImagePixels(image.get(), k.src, k.x, k.y);
        if (k.inLayer)
            c->Restore();
        c->Restore();
        const std::vector<unsigned char> px = qvtest::ReadRgba(*s);
        int wrong = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                // Goes backwards from a surface pixel to the image pixel that should have landed
                // there. In the third case (3, 1) gives u = -2 + 3 - 1 = 0 and v = 2 + 1 - 1 = 2.
                const int u = k.src.left + x - k.x, v = k.src.top + y - k.y;
                // A pixel counts as copied only inside the source rect cut to the 6x4 image and
                // inside the clip; all others must still hold the background.
                const bool copied = u >= std::max(k.src.left, 0) && u < std::min(k.src.right, 6) &&
                                    v >= std::max(k.src.top, 0) && v < std::min(k.src.bottom, 4) &&
                                    x >= k.clip.left && x < k.clip.right && y >= k.clip.top &&
                                    y < k.clip.bottom;
                const unsigned char background[4] = {0x10, 0x20, 0x30, 0xFF};
                const unsigned char* want = copied ? &pattern[size_t((v * 6 + u) * 4)] : background;
                wrong += !std::equal(want, want + 4, &px[size_t((y * 16 + x) * 4)]);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Blending an image's pixels rect by rect gives what drawing the image at whole pixels, clipped to
// those rects, gives: the same pixels, in the same places, inside clips and offset layers.
TEST_F(CanvasTest, BlendedImagePixelsMatchTheImageDrawnAtWholePixels) {
    struct Case {
        const char* name;
        std::vector<IRect> rects;
        int x, y;
        IRect clip;
        bool inLayer;
    };
    // The three bands do not overlap, so no pixel is blended twice, and they leave columns 2 to 5
    // of the two middle rows out.
    const Case cases[] = {
        {"whole image", {{0, 0, 6, 4}}, 3, 2, {0, 0, 16, 12}, false},
        {"bands around a middle, clipped",
         {{0, 0, 6, 1}, {0, 3, 6, 4}, {0, 1, 2, 3}},
         5,
         6,
         {0, 0, 8, 16},
         false},
        {"a rect past the image", {{-2, 2, 9, 9}}, 1, 1, {0, 0, 16, 12}, false},
        {"inside an offset layer", {{0, 0, 6, 2}, {1, 2, 5, 4}}, 7, 5, {0, 0, 16, 12}, true},
    };
    auto source = MakeSurface(6, 4);
    // Starts transparent because the pattern is translucent: alpha grows from 0x30 in the first
    // column to 0xE4 in the last, and a ground colour would mix into it.
    source->GetCanvas()->Clear(0x00000000);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            source->GetCanvas()->DrawRect(
                Rect::MakeXYWH((float)x, (float)y, 1, 1),
                Paint(Color(uint32_t(0x30 + 0x24 * x) << 24 | uint32_t(x * 40) << 16 | uint32_t(y * 60) << 8 |
                            0x99)));
    const auto image = source->MakeImageSnapshot();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Rect clip =
            Rect::MakeLTRB((float)k.clip.left, (float)k.clip.top, (float)k.clip.right, (float)k.clip.bottom);
        const Rect layer = Rect::MakeLTRB(4, 3, 15, 11);
        // Both variants share the ground, clip and layer, so a difference can come only from the
        // way the image is drawn.
        const auto draw = [&](bool blended) {
            auto s = MakeSurface(16, 12);
            Canvas* c = s->GetCanvas();
            c->Clear(0xFF102030);
            c->Save();
            c->ClipRect(clip);
            if (k.inLayer)
                c->SaveLayer(&layer);
            if (blended) {
                c->BlendImagePixels(image.get(), k.rects.data(), int(k.rects.size()), k.x, k.y);
            } else {
                for (const IRect& r : k.rects) {
                    // Each rect needs its own Save and Restore, since clips intersect and the
                    // second band would otherwise be cut down to nothing by the first.
                    c->Save();
                    c->ClipRect(Rect::MakeXYWH(float(k.x + r.left), float(k.y + r.top), float(r.Width()),
                                               float(r.Height())));
                    c->DrawImage(image.get(), float(k.x), float(k.y));
                    c->Restore();
                }
            }
            if (k.inLayer)
                c->Restore();
            c->Restore();
            return qvtest::ReadRgba(*s);
        };
        const std::vector<unsigned char> want = draw(false), got = draw(true);
        int wrong = 0;
        for (size_t i = 0; i < want.size(); i += 4)
            wrong += !std::equal(&want[i], &want[i] + 4, &got[i]);
        // Two results that are both empty would also match. The background's blue is 0x30 and the
        // pattern's is 0x99, so any blended pixel moves away from 0x30 and is counted.
        int drawn = 0;
        for (size_t i = 0; i < got.size(); i += 4)
            drawn += got[i + 2] != 0x30;
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(drawn, 0);
    }
}

TEST_F(CanvasTest, MatrixAndClipQueries) {
    auto s = MakeSurface(32, 32);
    Canvas* c = s->GetCanvas();
    c->Save();
    c->Translate(10, 5);
    c->Scale(2, 2);
    // The later call acts on the point first: 1 is scaled to 2 and then moved, giving (2 + 10, 2 +
    // 5).
    EXPECT_EQ(c->GetTotalMatrix().MapPoint(1, 1), (Point{12, 7}));
    // The clip is given in the current coordinates but reported in device pixels: 4 units at scale
    // 2 from (10, 5) end at (18, 13). Restore must undo clip and matrix together.
    c->ClipRect(Rect::MakeXYWH(0, 0, 4, 4));
    EXPECT_EQ(c->GetDeviceClipBounds(), (IRect{10, 5, 18, 13}));
    c->Restore();
    EXPECT_EQ(c->GetDeviceClipBounds(), (IRect{0, 0, 32, 32}));
    EXPECT_TRUE(c->GetTotalMatrix().IsIdentity());
}

} // namespace

namespace {

// A rounded clip draws the same under a plain offset as under a matrix with a skew too small to
// move a pixel, which takes the general way: a layer copied from below and blended back whole.
TEST_F(CanvasTest, RoundedClipsGiveTheSamePixelsAsTheirGeneralWay) {
    struct Case {
        const char* name;
        Rect fill; // the opaque rect drawn first inside the clip; empty for none
        bool circle;
    };
    // Fractional edges leave the clip's border pixels partly covered, which is where two ways of
    // clipping would first disagree.
    const Rect clipRect = Rect::MakeXYWH(5.3f, 4.6f, 50.4f, 37.2f);
    const Case cases[] = {
        {"a fill over the whole clip", clipRect.Inset(-2, -2), true},
        {"a fill over part of it", Rect::MakeXYWH(0, 0, 30.2f, 48), true},
        {"a fill just inside its edges", clipRect, false},
        {"nothing but a translucent circle", Rect{}, true},
        {"nothing", Rect{}, false},
    };
    // Draws a case under a given matrix over the ramp, so that the two matrices below are the only
    // difference between the pictures.
    const auto draw = [&](const Case& k, const Matrix& m) {
        auto s = RampGround(64, 48);
        Canvas* c = s->GetCanvas();
        c->Save();
        c->Concat(m);
        c->ClipRRect(RRect::MakeRectXY(clipRect, 7.5f, 5), true);
        if (!k.fill.IsEmpty())
            c->DrawRect(k.fill, Paint(0xFF106030));
        if (k.circle)
            c->DrawCircle(30, 20, 12, Fill(0x80FFFFFF));
        c->Restore();
        return qvtest::ReadRgba(*s);
    };
    // Over the 48 rows the skew moves x by less than 0.00005 of a pixel, so the geometry stays the
    // same while the matrix is no longer a plain offset.
    const Matrix skewed = Matrix::MakeAll(1, 1.0e-6f, 0, 0, 1, 0, 0, 0, 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto plain = draw(k, Matrix());
        const auto general = draw(k, skewed);
        int worst = 0;
        for (std::size_t i = 0; i < plain.size(); ++i)
            worst = std::max(worst, std::abs(int(plain[i]) - int(general[i])));
        // The two ways may round differently, hence a tolerance of one step per channel.
        EXPECT_LE(worst, 1);
    }
}

// A rounded clip inside another, before anything is drawn in the outer one, still starts from
// the pixels below both.
TEST_F(CanvasTest, NestedRoundedClipsStartFromWhatIsBelow) {
    const auto draw = [&](bool clipped) {
        auto s = RampGround(48, 48);
        Canvas* c = s->GetCanvas();
        c->Save();
        if (clipped) {
            c->ClipRRect(RRect::MakeRectXY(Rect::MakeXYWH(2, 2, 44, 44), 6, 6), true);
            // Follows the outer clip with nothing drawn between, so the inner one has to find the
            // ramp through an outer clip that is still untouched.
            c->ClipRRect(RRect::MakeRectXY(Rect::MakeXYWH(6.5f, 6.5f, 36, 36), 8, 8), true);
        }
        c->DrawCircle(24, 24, 10, Fill(0x80FFFFFF));
        c->Restore();
        return qvtest::ReadRgba(*s);
    };
    const auto plain = draw(false);
    const auto clipped = draw(true);
    int worst = 0;
    // Only the middle square from 16 to 31 is compared. It lies well inside both clips, so their
    // soft edges cannot cause a difference and the circle over the ramp must look as it does
    // without clips.
    for (int y = 16; y < 32; ++y)
        for (int x = 16; x < 32; ++x)
            for (int k = 0; k < 4; ++k) {
                const std::size_t i = (std::size_t(y) * 48 + std::size_t(x)) * 4 + std::size_t(k);
                worst = std::max(worst, std::abs(int(plain[i]) - int(clipped[i])));
            }
    EXPECT_LE(worst, 1);
}

TEST_F(CanvasTest, ReusedClipLayersStartFromWhatIsBelow) {
    auto s = MakeSurface(32, 32);
    Canvas* c = s->GetCanvas();
    c->Clear(0xFF0000FF);
    const RRect clip = RRect::MakeRectXY(Rect::MakeXYWH(4, 4, 24, 24), 6, 6);
    c->Save();
    c->ClipRRect(clip);
    // Leaves red in the layer that is pooled afterwards; red showing up later means old contents
    // were reused.
    c->DrawColor(0xFFFF0000);
    c->Restore();
    // Changes what lies below, so the next clip must take in green and can rely neither on the
    // blue of the first pass nor on the red of the layer.
    c->Clear(0xFF00FF00);
    c->Save();
    c->ClipRRect(clip); // the same size: the pooled layer is reused
    c->Restore();
    c->Save();
    c->SaveLayerAlpha(nullptr, 255);
    // The same clip inside a layer, where what lies below is the layer's contents. Only the left
    // half gets drawn on, so the right half shows what the clip layer started from.
    c->ClipRRect(clip);
    c->DrawRect(Rect::MakeXYWH(0, 0, 16, 32), Paint(0xFFFFFFFF));
    c->Restore();
    c->Restore();
    auto px = qvtest::ReadRgba(*s);
    const unsigned char* centreRight = &px[(16 * 32 + 24) * 4];
    const unsigned char* centreLeft = &px[(16 * 32 + 8) * 4];
    const unsigned char* corner = &px[(4 * 32 + 4) * 4];
    // Zero red with full green at (24, 16) excludes the pooled red, the first blue and the white
    // rect at once.
    EXPECT_EQ(centreRight[0], 0);
    EXPECT_EQ(centreRight[1], 255);
    EXPECT_EQ(centreLeft[0], 255);
    EXPECT_EQ(corner[0], 0) << "the rounded corner keeps what was below";
    // Each Save and SaveLayerAlpha above has its Restore, and ClipRRect must not add a level of
    // its own to the count.
    EXPECT_EQ(c->GetSaveCount(), 0);
}

} // namespace

namespace {

TEST_F(CanvasTest, ImageShaderFillsAPathWithAHole) {
    auto s = MakeSurface(32, 32);
    Canvas* c = s->GetCanvas();
    c->Clear(0xFF000000);
    const uint32_t white = 0xFFFFFFFF;
    auto img = Image::MakeFromPixels(ImageInfo::Make(1, 1, ColorType::kRGBA_8888), &white, 4);
    Paint p;
    p.shader = img->MakeShader(TileMode::kRepeat, TileMode::kRepeat, SamplingOptions());
    Path ring;
    ring.AddCircle(16, 16, 14);
    ring.AddPolygon((const Point[]){{12, 12}, {12, 20}, {20, 20}, {20, 12}}, 4, true); // opposite winding
    c->DrawPath(ring, p);
    // A draw the canvas could not carry out would be counted here, so the fill is known to have
    // been tried and not skipped.
    EXPECT_EQ(c->UnsupportedDrawCount(), 0);
    auto px = qvtest::ReadRgba(*s);
    // The hole spans 12 to 20 and holds the centre. (6, 16) is about 10 from the centre, within
    // the radius 14, and (1, 1) is about 20 away.
    EXPECT_EQ(px[(16 * 32 + 16) * 4], 0) << "the hole stays empty";
    EXPECT_EQ(px[(16 * 32 + 6) * 4], 255) << "the ring is filled";
    EXPECT_EQ(px[(1 * 32 + 1) * 4], 0) << "outside the circle";
    c->DrawPath(ring, p); // the stencil is clean again after each path
    EXPECT_EQ(qvtest::ReadRgba(*s)[(16 * 32 + 16) * 4], 0);
}

} // namespace

namespace {

TEST_F(CanvasTest, GrayAndHalfFloatImagesDrawAsTheirColours) {
    const unsigned char gray[2] = {0, 128};
    auto g = Image::MakeFromPixels(ImageInfo::Make(2, 1, ColorType::kGray_8), gray, 2);
    const uint16_t half[4] = {0x3800, 0x3C00, 0x0000, 0x3C00}; // (0.5, 1, 0, 1)
    auto h = Image::MakeFromPixels(ImageInfo::Make(1, 1, ColorType::kRGBA_F16), half, 8);
    ASSERT_TRUE(g && h);
    // The two gray pixels take columns 0 and 1 and the half-float pixel takes column 2, so their
    // bytes start at 0, 4 and 8.
    auto s = MakeSurface(3, 1);
    Paint p;
    p.blendMode = BlendMode::kSrc;
    s->GetCanvas()->DrawImage(g.get(), 0, 0, {}, &p);
    s->GetCanvas()->DrawImage(h.get(), 2, 0, {}, &p);
    auto px = qvtest::ReadRgba(*s);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[3], 255) << "gray images are opaque";
    EXPECT_EQ(px[4], 128);
    EXPECT_EQ(px[6], 128);
    // Half of 255 is 127.5, which may round either way.
    EXPECT_NEAR(px[8], 128, 1);
    EXPECT_EQ(px[9], 255);
    // An image without width is refused with null.
    EXPECT_EQ(Image::MakeFromPixels(ImageInfo::Make(0, 1, ColorType::kGray_8), gray, 2), nullptr);
}

} // namespace

namespace {

TEST_F(CanvasTest, BlenderStrokeCoversEachPixelOnce) {
    // A phosphor trace: a one-pixel polyline drawn with an additive blender on a half-float field.
    auto blend = RuntimeEffect::MakeForBlender("vec4 main(vec4 s, vec4 d) { return s + d; }");
    ASSERT_TRUE(blend.effect);
    // Half floats keep the sums unclamped, and the deposits used here are exact in binary, so they
    // can be compared without a tolerance.
    auto s = MakeSurface(32, 32, ColorType::kRGBA_F16);
    s->GetCanvas()->Clear(Color4f{0, 0, 0, 0});
    Paint p;
    p.SetColor4f({0.25f, 0.5f, 1.0f, 0.5f});
    p.blender = RuntimeEffectBuilder(blend.effect).MakeBlender();
    p.style = Paint::Style::kStroke;
    p.strokeWidth = 1;
    // Points lie on pixel centres, so the first segment, of width 1, covers exactly the row 4, and
    // the vertical line covers exactly the column 10.
    const Point zigzag[4] = {{2.5f, 4.5f}, {28.5f, 4.5f}, {2.5f, 20.5f}, {28.5f, 28.5f}};
    s->GetCanvas()->DrawPoints(Canvas::PointMode::kPolygon, 4, zigzag, p);
    s->GetCanvas()->DrawLine(10.5f, 0, 10.5f, 32, p); // crosses the polyline
    float px[32 * 32 * 4];
    // Passing 0 for the row length means rows without padding, which is how the array is laid out.
    ASSERT_TRUE(s->ReadPixels(ImageInfo::Make(32, 32, ColorType::kRGBA_F32), px, 0));
    auto at = [&](int x, int y) { return &px[(y * 32 + x) * 4]; };
    EXPECT_FLOAT_EQ(at(20, 4)[3], 0.5f) << "one deposit on the straight part";
    EXPECT_FLOAT_EQ(at(28, 4)[3], 0.5f) << "the join is not deposited twice";
    EXPECT_FLOAT_EQ(at(10, 4)[3], 1.0f) << "two separate draws add up";
    // Colours reach the blender multiplied by alpha: one deposit of red is 0.25 * 0.5 = 0.125, and
    // the two draws make 0.25.
    EXPECT_FLOAT_EQ(at(10, 4)[0], 0.25f);
    EXPECT_EQ(at(20, 12)[3], 0.0f) << "away from the lines";
    EXPECT_EQ(s->GetCanvas()->UnsupportedDrawCount(), 0);
}

} // namespace

namespace {

TEST_F(CanvasTest, MipmappedDownscaleAveragesFineDetail) {
    // A one-pixel checker shrunk eight times: with mipmaps it becomes an even grey, without it
    // samples single texels.
    std::vector<uint32_t> checker(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            checker[y * 64 + x] = ((x + y) & 1) ? 0xFFFFFFFF : 0xFF000000;
    auto img = Image::MakeFromPixels(ImageInfo::Make(64, 64, ColorType::kRGBA_8888), checker.data(), 64 * 4);
    auto s = MakeSurface(16, 8);
    Canvas* c = s->GetCanvas();
    c->DrawImageRect(img.get(), Rect::MakeWH(64, 64), Rect::MakeXYWH(0, 0, 8, 8),
                     SamplingOptions(FilterMode::kLinear, MipmapMode::kLinear));
    c->DrawImageRect(img.get(), Rect::MakeWH(64, 64), Rect::MakeXYWH(8, 0, 8, 8),
                     SamplingOptions(FilterMode::kNearest));
    auto px = qvtest::ReadRgba(*s);
    // Each target pixel stands for 8x8 texels, half of them white, so the average is near 128.
    // Pixel (4, 4) is in the mipmapped left half and (12, 4) in the nearest-sampled right half.
    EXPECT_NEAR(px[(4 * 16 + 4) * 4], 128, 12);
    const int nearest = px[(4 * 16 + 12) * 4];
    EXPECT_TRUE(nearest == 0 || nearest == 255) << nearest;
}

} // namespace

namespace {

TEST_F(CanvasTest, PixelTransfersRefuseRowsShorterThanAnImageRow) {
    auto s = MakeSurface(4, 2, ColorType::kRGBA_F32);
    float px[4 * 2 * 4] = {};
    const ImageInfo info = ImageInfo::Make(4, 2, ColorType::kRGBA_F32);
    // Four pixels of 16 bytes make a row of 64 bytes; a stride of 60 would make rows overlap, so
    // both directions refuse it.
    EXPECT_FALSE(s->WritePixels(info, px, info.MinRowBytes() - 4));
    EXPECT_FALSE(s->ReadPixels(info, px, info.MinRowBytes() - 4));
    // Starting at x = 1, four columns would end at 5 on a surface 4 wide.
    EXPECT_FALSE(s->WritePixels(info, px, 0, 1, 0)) << "the region must lie inside the surface";
    EXPECT_TRUE(s->WritePixels(info, px, 0));
}

// Shapes, strokes, clipped draws and blended image pixels drawn every frame allocate nothing once
// warm (the path, contour and vertex storage is kept between draws).
TEST_F(CanvasTest, WarmShapeDrawsAllocateNothing) {
    auto surface = MakeSurface(64, 64);
    auto source = MakeSurface(16, 16);
    source->GetCanvas()->Clear(0x80406080);
    const auto image = source->MakeImageSnapshot();
    const gfx::IRect bands[2] = {{0, 0, 16, 4}, {0, 12, 16, 16}};
    gfx::Canvas* c = surface->GetCanvas();
    gfx::Paint fill;
    fill.SetAntiAlias(true);
    fill.SetColor(0xFF808080);
    gfx::Paint stroke = fill;
    stroke.SetStyle(gfx::Paint::Style::kStroke);
    stroke.SetStrokeWidth(3);
    // Flush belongs to the frame, so that storage needed when queued draws are carried out is
    // counted along with that of the draw calls.
    const auto frame = [&] {
        c->DrawCircle(32, 32, 20, fill);
        c->DrawRoundRect(gfx::Rect::MakeXYWH(8, 8, 40, 30), 6, 6, fill);
        c->DrawArc(gfx::Rect::MakeXYWH(12, 12, 40, 40), 135, 200, false, stroke);
        c->DrawLine(4, 4, 60, 50, stroke);
        c->Save();
        c->ClipRect(gfx::Rect::MakeXYWH(20, 20, 30, 30));
        c->DrawCircle(32, 32, 20, fill);
        c->Restore();
        c->BlendImagePixels(image.get(), bands, 2, 40, 40);
        c->Flush();
    };
    // The first frame may allocate to build up the kept storage, so it runs before the counter
    // starts.
    frame();
    qvtest::AllocationCounter count;
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    EXPECT_EQ(count.Count(), 0u);
}

TEST_F(CanvasTest, EachShapeKeepsItsOwnCoverageInOneFrame) {
    // One runtime shade, so every draw takes the own programs with one shade stage and only the
    // coverage tells them apart.
    const auto white = RuntimeEffect::MakeForShader("vec4 main(vec2 p) { return vec4(1.0); }");
    ASSERT_TRUE(white.effect) << white.errorText;
    struct Case {
        bool antiAlias;
        bool ellipse;
        float radius; // of the rounded rect's corners
    };
    // A rect, a rounded rect and an ellipse, each with hard and with smooth edges, stand side by
    // side in one surface and are read back only after all are drawn.
    const Case cases[] = {{false, false, 0}, {true, false, 0}, {false, false, 6},
                          {true, false, 6},  {false, true, 0}, {true, true, 0}};
    constexpr int kCell = 24, kInset = 3;
    auto s = MakeSurface(kCell * int(std::size(cases)), kCell);
    Canvas* c = s->GetCanvas();
    c->Clear(0xFF000000);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Paint p(0xFFFFFFFF);
        p.SetShader(RuntimeEffectBuilder(white.effect).MakeShader());
        p.antiAlias = cases[i].antiAlias;
        // The offset of 0.3 keeps the edges off pixel borders, so smooth edges must give partial
        // values. Each shape runs from 3.3 to 21.3 within its cell.
        const Rect r = Rect::MakeXYWH(float(i * kCell + kInset) + 0.3f, kInset + 0.3f, kCell - 2 * kInset,
                                      kCell - 2 * kInset);
        if (cases[i].ellipse)
            c->DrawOval(r, p);
        else
            c->DrawRRect(RRect::MakeRectXY(r, cases[i].radius, cases[i].radius), p);
    }
    const auto px = qvtest::ReadRgba(*s);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        int partial = 0;
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < kCell; ++x) {
                const unsigned char v = px[(std::size_t(y) * s->Width() + i * kCell + std::size_t(x)) * 4];
                partial += v != 0 && v != 255;
            }
        const auto at = [&](int x, int y) { return px[(std::size_t(y) * s->Width() + i * kCell + x) * 4]; };
        // Hard edges may give only 0 or 255 and smooth ones must give something between, so
        // coverage taken from a neighbouring draw shows either way.
        EXPECT_EQ(partial > 0, cases[i].antiAlias) << "only anti-aliased edges blend";
        EXPECT_EQ(at(kCell / 2, kCell / 2), 255);
        const bool square = !cases[i].ellipse && cases[i].radius == 0;
        // The centre of pixel (4, 4) is at 4.5, inside the square. With radius 6 it lies about 6.8
        // from the corner's centre, and it is about 11 from the middle of the ellipse, whose
        // radius is 9, so both round shapes miss it.
        EXPECT_EQ(at(kInset + 1, kInset + 1) == 255, square) << "a round shape leaves its corner";
    }
}

} // namespace

namespace {

// NanoVG draws of one batch with different clips: each changes only the pixels of its own clip,
// whatever its blend and its kind, and a clipped concave fill leaves no stencil behind for the
// fills after it.
TEST_F(CanvasTest, NanoVgDrawsInOneBatchKeepToTheirOwnClips) {
    struct Case {
        const char* name;
        BlendMode blend;
        bool concave, gradient, inLayer;
    };
    const Case cases[] = {
        {"rect", BlendMode::kSrcOver, false, false, false},
        {"rect replacing", BlendMode::kSrc, false, false, false},
        {"concave replacing", BlendMode::kSrc, true, false, false},
        {"concave gradient", BlendMode::kSrcOver, true, true, false},
        {"rect in an offset layer", BlendMode::kSrcOver, false, false, true},
        {"concave gradient in an offset layer", BlendMode::kSrcOver, true, true, true},
    };
    constexpr int kW = 24, kH = 16;
    const IRect clip{5, 3, 17, 13};
    // Both ends have green of at least 0xC0 and no red or blue, so a single check serves the
    // gradient and the plain fills.
    const Color greens[2] = {0xFF00C000, 0xFF00FF00};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto s = MakeSurface(kW, kH);
        Canvas* c = s->GetCanvas();
        c->Clear(0xFF0000FF);
        c->DrawRect(Rect::MakeXYWH(0, 0, kW, kH), Fill(0xFFFF0000)); // opens the batch unclipped
        c->Save();
        // Offset from the surface and larger than the clip, so the clip has to be moved into layer
        // coordinates but is not cut by the layer.
        const Rect layer = Rect::MakeLTRB(3, 2, 21, 15);
        if (k.inLayer)
            c->SaveLayer(&layer);
        c->ClipRect(Rect::MakeLTRB(float(clip.left), float(clip.top), float(clip.right), float(clip.bottom)));
        Paint green = Fill(greens[1]);
        green.blendMode = k.blend;
        if (k.gradient)
            green.shader = Shader::MakeLinearGradient({0, 0}, {float(kW), 0}, greens, nullptr, 2);
        if (k.concave) {
            Path notched; // covers the surface; its notch lies below it
            notched.MoveTo(-4, -4).LineTo(30, -4).LineTo(30, 22).LineTo(12, 18).LineTo(-4, 22).Close();
            c->DrawPath(notched, green);
        } else {
            c->DrawRect(Rect::MakeXYWH(-4, -4, kW + 8, kH + 8), green);
        }
        if (k.inLayer)
            c->Restore();
        // Brings back the unclipped state that the next fill depends on.
        c->Restore();
        // An unclipped concave fill whose bounds are the whole surface: stencil left outside the
        // clip above would let its cover pass paint there.
        Path corner;
        corner.MoveTo(-4, -4)
            .LineTo(2, -4)
            .LineTo(2, 14)
            .LineTo(30, 14)
            .LineTo(30, 30)
            .LineTo(-4, 30)
            .Close();
        c->DrawPath(corner, Fill(0xFFFFFFFF));
        const auto px = qvtest::ReadRgba(*s);
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const unsigned char* p = &px[size_t((y * kW + x) * 4)];
                if (x <= 2 || y >= 13)
                    continue; // the corner fill and its edge
                const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
                // Inside the clip green has replaced everything; outside, the first rect's red
                // must be whole. Blue from the clear would mean that rect was lost or cut by a
                // later clip.
                const bool ok = inside ? p[0] == 0 && p[1] >= 0xC0 && p[2] == 0 && p[3] == 255
                                       : p[0] == 255 && p[1] == 0 && p[2] == 0 && p[3] == 255;
                wrong += !ok;
            }
        EXPECT_EQ(wrong, 0);
        // Pixel (20, 15) lies in the foot of the corner shape, below y = 14. Its blue tells the
        // white fill from the red rect beneath.
        const unsigned char* cornerPixel = &px[size_t((15 * kW + 20) * 4)];
        EXPECT_EQ(cornerPixel[0], 255);
        EXPECT_EQ(cornerPixel[2], 255) << "the corner fill is drawn";
    }
}

} // namespace

namespace {

// Round and concave fills of many corners cover each pixel inside once and none outside:
// translucent paint shows a pixel covered twice or missed.
TEST_F(CanvasTest, ManyCorneredFillsCoverEachPixelInsideOnce) {
    struct Case {
        const char* name;
        int corners;
        float dent; // every other corner drawn in by this share of the radius
    };
    const Case cases[] = {{"round", 40, 0}, {"a star", 22, 0.5f}, {"a gear of many teeth", 64, 0.15f}};
    constexpr int kSize = 96;
    constexpr float kCentre = 48, kRadius = 44;
    // Over black, one layer of this paint gives 0x80, two give about 0xC0 and none gives 0, so the
    // value tells how often a pixel was covered.
    const Color paint = 0x80FFFFFF;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<Point> pts;
        for (int i = 0; i < k.corners; ++i) {
            const float a = 2 * float(M_PI) * float(i) / float(k.corners);
            // Odd corners are drawn in: the star's to a radius of 22 and the gear's to 37.4. With
            // a dent of 0 all corners stay on the circle.
            const float r = kRadius * (i % 2 == 1 ? 1 - k.dent : 1);
            pts.push_back({kCentre + r * std::cos(a), kCentre + r * std::sin(a)});
        }
        Path path;
        path.MoveTo(pts[0].x, pts[0].y);
        for (std::size_t i = 1; i < pts.size(); ++i)
            path.LineTo(pts[i].x, pts[i].y);
        path.Close();
        auto s = MakeSurface(kSize, kSize);
        Canvas* c = s->GetCanvas();
        c->Clear(0xFF000000);
        c->DrawPath(path, Fill(paint));
        const auto px = qvtest::ReadRgba(*s);
        // Winding number of a point, counted along a ray towards larger x: an edge crossed in one
        // direction adds 1 and in the other takes 1 away, so any result other than 0 means inside.
        const auto winding = [&](float x, float y) {
            int w = 0;
            for (std::size_t i = 0; i < pts.size(); ++i) {
                const Point a = pts[i], b = pts[(i + 1) % pts.size()];
                // Comparing with <= at both ends counts a corner that lies exactly on the ray for
                // one of its edges only, not for both or neither.
                if ((a.y <= y) != (b.y <= y)) {
                    const float cross = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
                    w += (b.y > a.y) == (cross > 0) ? (b.y > a.y ? 1 : -1) : 0;
                }
            }
            return w;
        };
        const auto nearEdge = [&](float x, float y) {
            for (std::size_t i = 0; i < pts.size(); ++i) {
                const Point a = pts[i], b = pts[(i + 1) % pts.size()];
                const float dx = b.x - a.x, dy = b.y - a.y;
                // Position of the nearest point along the edge, held between 0 and 1 so that
                // beyond its ends the distance is taken to the corner itself.
                const float t =
                    std::clamp(((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
                if (std::hypot(a.x + t * dx - x, a.y + t * dy - y) < 1.5f)
                    return true;
            }
            return false;
        };
        int wrong = 0, inside = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
                // Smooth edges give partial values close to the outline, which would be neither
                // 0x80 nor 0.
                if (nearEdge(fx, fy))
                    continue;
                const bool in = winding(fx, fy) != 0;
                inside += in;
                const unsigned char v = px[size_t((y * kSize + x) * 4)];
                wrong += in ? std::abs(int(v) - 0x80) > 1 : v != 0;
            }
        // Makes sure enough pixels were compared as inside; a shape left with none by the edge
        // test would pass unnoticed.
        EXPECT_GT(inside, 400);
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace

namespace {

// Image pixels copied or blended while NanoVG and text drawing is still queued land as drawing
// everything in order gives: queued drawing they meet is drawn first, the rest may follow them.
TEST_F(CanvasTest, ImagePixelsAmongQueuedDrawingKeepTheOrderWhereTheyMeet) {
    auto source = MakeSurface(12, 10);
    // Translucent, so whatever lies below shows through and a wrong order changes the result.
    source->GetCanvas()->Clear(0xC0308050);
    const auto image = source->MakeImageSnapshot();
    const IRect whole{0, 0, 12, 10};
    const Font font(FontManager::Default().MatchFamilyStyle("Segoe UI", FontStyle{600, false}), 14);
    // With flushEach every step is finished before the next begins, which fixes the order. Without
    // it the draws stay queued and the canvas has to work out which must go first.
    const auto scene = [&](bool flushEach) {
        auto s = MakeSurface(64, 40);
        Canvas* c = s->GetCanvas();
        c->Clear(0xFF000000);
        const auto step = [&] {
            if (flushEach)
                c->Flush();
        };
        c->DrawRect(Rect::MakeXYWH(2, 2, 20, 16), Fill(0xFFD04020)); // queued
        step();
        // The image covers x from 10 to 22 and y from 8 to 18, inside the queued rect's area, so
        // the rect has to be drawn before it.
        c->BlendImagePixels(image.get(), &whole, 1, 10, 8); // over the rect: after it
        step();
        c->DrawString("Hi", 30, 16, font, Paint(0xFFFFFFFF)); // queued text
        step();
        c->BlendImagePixels(image.get(), &whole, 1, 32, 2); // over the text
        step();
        c->CopyImagePixels(image.get(), whole, 48, 24); // meets nothing queued
        step();
        c->DrawCircle(50, 26, 7, Fill(0x802060FF)); // over the copy: after it
        step();
        // Covers x from 44 to 56 and y from 22 to 32, and so meets both the circle still queued
        // and the pixels copied before it.
        c->BlendImagePixels(image.get(), &whole, 1, 44, 22); // over the circle
        step();
        c->Flush();
        return qvtest::ReadRgba(*s);
    };
    const std::vector<unsigned char> inOrder = scene(true), queued = scene(false);
    int differing = 0;
    for (std::size_t i = 0; i < inOrder.size(); ++i)
        differing += inOrder[i] != queued[i];
    // No tolerance: the queued scene may change the order only where draws do not touch, and that
    // cannot alter any byte.
    EXPECT_EQ(differing, 0);
}

} // namespace
