/*
 * Renders ink skins off screen and judges them by their pixels, clock and buffer sizes. The
 * renderer tests feed frame times through the fixture's Render, which draws on one shared surface,
 * so a picture has to be read back before the next draw. The look tests bypass the renderer: they
 * bind the same uniforms and the same input image to two effects and require identical bytes. One
 * further test needs no drawing and checks that the cell grid covers the view.
 */
#include "skins/simulations/ink_pass_sources.h"
#include "skins/simulations/ink_viz_renderer.h"

#include "skins/framework/visual_skin_catalogue.h"
#include "tests/gfx/render_test_support.h"
#include "tests/support/skin_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kGrid = 48; // small fields keep the software renderer quick
constexpr int kSide = 64;

// The mean weighs the three colour channels equally, while the range uses Luma's weights, so the
// two figures are not on the same scale for coloured pixels. Alpha enters neither.
struct ImageStats {
    double mean = 0;     // 0..1 over all channels
    double range = 0;    // brightest minus darkest luminance
    double centroidY = 0; // of |this - other| luminance, in rows
};

// The weights add up to 1, so white gives 1 and pure red 0.3. Reads three bytes from p, in the
// order red, green, blue.
double Luma(const unsigned char* p) { return (0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2]) / 255.0; }

// The presentation's uniforms and children but the look's own, at a view of width by height.
void BindPresentation(gfx::RuntimeEffectBuilder& b, const std::shared_ptr<gfx::Shader>& field, bool sheen,
                      float width, float height, gfx::Point fieldScale = {1, 1}) {
    b.SetUniform("PP_exposure", 1.3f);
    const float veinFloor[4] = {0.1f, 0.2f, 0.3f, 1.5f}, veinCeil[4] = {0.9f, 0.8f, 0.7f, 0.04f};
    b.SetUniform("PP_veinFloor", veinFloor);
    b.SetUniform("PP_veinCeil", veinCeil);
    b.SetUniform("PP_bloom", 0.4f);
    b.SetUniform("PP_bloomRadius", 0.02f);
    b.SetUniform("PP_marbleSheen", sheen ? 0.2f : 0.0f);
    b.SetUniform("PP_weatherMix", 1.0f);
    b.SetUniform("PP_weatherScale", 1.0f);
    b.SetUniform("PP_weatherRate", 1.0f);
    b.SetUniform("PP_fieldInvStd", 1.0f);
    b.SetUniform("PP_fieldScale", fieldScale);
    b.SetUniform("P_gridN", kGrid);
    b.SetUniform("viewSize", gfx::Point{width, height});
    b.SetUniform("trailSize", gfx::Point{float(kSide), float(kSide)});
    b.SetUniform("rampSize", gfx::Point{float(kSide), float(kSide)});
    // One image feeds all five children, so two looks can differ only through their uniforms and
    // shader code, not through their input.
    for (const char* child : {"dye", "seed", "trail", "bandF", "ramp_tex"})
        b.SetChild(child, field);
}

class InkVizRendererTest : public qvtest::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        surface = MakeSurface(kSide, kSide);
    }
    // Clearing to opaque black keeps the previous picture from showing through. The byte
    // comparison for a repeated time depends on that.
    bool Render(InkVizRenderer& r, qvtest::SkinFrames& frames, double time) {
        surface->GetCanvas()->Clear(gfx::Color(0xff000000));
        return r.Render(surface->GetCanvas(), gfx::Rect::MakeWH(kSide, kSide), frames.At(time));
    }
    std::vector<unsigned char> Pixels() { return qvtest::ReadRgba(*surface); }
    // A field with an edge, which every look's children read.
    std::shared_ptr<gfx::Shader> MakeField() {
        // Two flat colours with a hard border: the rectangle's alpha of 0xc0 is about 0.75, so a
        // quarter of the background still shows inside it.
        auto seed = MakeSurface(kSide, kSide);
        seed->GetCanvas()->Clear(gfx::Color(0xff4080c0));
        seed->GetCanvas()->DrawRect(gfx::Rect::MakeLTRB(20, 10, 50, 40), gfx::Paint(gfx::Color(0xc0f0a020)));
        return qvskia::skin::MakeClampedImageShader(seed->MakeImageSnapshot(), 1);
    }
    // Expects RGBA bytes and at least one pixel, since the sum is divided by the pixel count. A
    // picture that is half black and half white gives a mean of 0.5 and a range of 1.
    static ImageStats Stats(const std::vector<unsigned char>& px) {
        ImageStats s;
        double lo = 1, hi = 0;
        for (std::size_t i = 0; i < px.size(); i += 4) {
            s.mean += (px[i] + px[i + 1] + px[i + 2]) / (3 * 255.0);
            // The limits start at the opposite ends, 1 and 0, so the first pixel sets both.
            lo = std::min(lo, Luma(&px[i]));
            hi = std::max(hi, Luma(&px[i]));
        }
        s.mean /= px.size() / 4;
        s.range = hi - lo;
        return s;
    }
    // Row of the centroid of where two pictures differ.
    static double DifferenceCentroidY(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        // Averages the row numbers, each weighted by how much the luminance differs there. Both
        // pictures need the same size and a width of kSide: byte 1024 is pixel 256, which is row
        // 4. Rows count downwards, so a smaller result lies higher on screen.
        double sum = 0, weighted = 0;
        for (std::size_t i = 0; i < a.size(); i += 4) {
            const double d = std::abs(Luma(&a[i]) - Luma(&b[i]));
            sum += d;
            weighted += d * double(i / 4 / kSide);
        }
        // Identical pictures have no centroid. The -1 lies outside the valid rows, so the caller's
        // check for a value above 0 stops the test.
        return sum > 0 ? weighted / sum : -1;
    }
    std::shared_ptr<gfx::Surface> surface;
};

TEST_F(InkVizRendererTest, EveryInkSkinDrawsABoundedPicture) {
    // Both limits are exclusive and apply to the mean of the third frame.
    struct Bounds {
        int skin;
        double meanLo, meanHi;
    };
    // Dark water for the marble and streak skins, paper for the field skins, ASCII light on dark.
    const Bounds kBounds[] = {{1, 0.02, 0.4},  {12, 0.3, 1.0},  {20, 0.02, 0.5}, {21, 0.3, 1.0},  {22, 0.0, 0.3},
                              {23, 0.3, 1.0},  {24, 0.0, 0.3},  {25, 0.0, 0.4},  {26, 0.0, 0.3},  {28, 0.05, 1.0},
                              {29, 0.3, 1.0},  {30, 0.0, 0.9},  {31, 0.02, 1.0}};
    for (const Bounds& b : kBounds) {
        SCOPED_TRACE(b.skin);
        ASSERT_TRUE(IsInkSkin(b.skin));
        // A new renderer and frame source for each skin, so no simulation state carries over from
        // the skin before.
        InkVizRenderer renderer(b.skin, kGrid);
        qvtest::SkinFrames frames(b.skin);
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(Render(renderer, frames, i / 30.0)) << renderer.StatusText();
        const ImageStats s = Stats(Pixels());
        EXPECT_GT(s.mean, b.meanLo);
        EXPECT_LT(s.mean, b.meanHi);
        EXPECT_GT(s.range, 0.01) << "not a flat fill";
    }
}

// Runs two renderers of the same skin through the same times, one with a touch and one without.
// What differs between their pictures is then the effect of the touch alone.
TEST_F(InkVizRendererTest, TouchedInkMovesDownstream) {
    // The touch enters right of centre, where the whirl and the touch-down push both run upwards.
    InkVizRenderer touched(20, kGrid), untouched(20, kGrid);
    qvtest::SkinFrames a(20), b(20);
    a.pointer.flag = 1;
    a.pointer.pressCount = 1;
    a.pointer.touchX = 0.72f;
    a.pointer.touchY = 0.5f;
    std::vector<double> centroid;
    for (int i = 1; i <= 31; ++i) {
        // The pointer is down in the first frame only; the other 30 frames let the flow carry the
        // ink without a further press.
        if (i == 2)
            a.pointer.flag = 0;
        ASSERT_TRUE(Render(touched, a, i / 30.0));
        // Copied before the second Render, which clears and redraws the same surface.
        const auto withTouch = Pixels();
        ASSERT_TRUE(Render(untouched, b, i / 30.0));
        // Keeps two samples: right after the touch, and 30 frames, or one second, later.
        if (i == 1 || i == 31)
            centroid.push_back(DifferenceCentroidY(withTouch, Pixels()));
    }
    ASSERT_GT(centroid[0], 0);
    // Upwards means a smaller row, so the centroid has to climb by more than 3 of the 64 rows.
    EXPECT_LT(centroid[1], centroid[0] - 3) << "the dye rose on screen with the flow";
}

TEST_F(InkVizRendererTest, RibbonSkinsDrawStreaks) {
    InkVizRenderer renderer(1, kGrid);
    qvtest::SkinFrames frames(1);
    ASSERT_TRUE(Render(renderer, frames, 1 / 30.0));
    // The first frame is the baseline; the same renderer then runs eleven more frames, so the gain
    // in brightness comes from what it accumulates.
    const ImageStats first = Stats(Pixels());
    for (int i = 2; i <= 12; ++i)
        ASSERT_TRUE(Render(renderer, frames, i / 30.0));
    const ImageStats later = Stats(Pixels());
    EXPECT_GT(later.mean, first.mean) << "the trail builds up";
    EXPECT_GT(later.range, 0.1);
}

TEST_F(InkVizRendererTest, RepeatedTimeHoldsAndBackwardTimeReseeds) {
    InkVizRenderer renderer(21, kGrid);
    qvtest::SkinFrames frames(21);
    ASSERT_TRUE(Render(renderer, frames, 1.0));
    const auto start = Pixels();
    ASSERT_TRUE(Render(renderer, frames, 1.0));
    EXPECT_EQ(Pixels(), start) << "a repeated time presents without stepping";
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE(Render(renderer, frames, 1.0 + i / 30.0));
    EXPECT_NE(Pixels(), start);
    // Eight steps of 1/30 s add up to about 0.27, so the clock has clearly advanced before time
    // jumps back.
    EXPECT_GT(renderer.Clock(), 0.2f);
    ASSERT_TRUE(Render(renderer, frames, 0.5));
    // After the jump back the clock may hold one step of 1/30 s at most; the 1e-6 allows for
    // rounding.
    EXPECT_LE(renderer.Clock(), 1 / 30.0f + 1e-6f) << "the clock restarted";
    const ImageStats again = Stats(Pixels()), fresh = Stats(start);
    // The frame at 0.5 is held against the first one at 1.0 by mean brightness only, so the two
    // need not match pixel for pixel.
    EXPECT_NEAR(again.mean, fresh.mean, 0.02);
}

TEST_F(InkVizRendererTest, TrailsFollowTheViewSize) {
    InkVizRenderer renderer(1, kGrid);
    qvtest::SkinFrames frames(1);
    ASSERT_TRUE(Render(renderer, frames, 0.1));
    EXPECT_EQ(renderer.TrailSize(), 1024);
    EXPECT_EQ(renderer.GridSize(), kGrid);
    // Only the width grows, while the height shrinks from 64 to 40, so the larger trail must come
    // from the wide side. The same renderer is used again, which makes it change size in mid-run.
    const auto big = MakeSurface(1500, 40);
    ASSERT_TRUE(renderer.Render(big->GetCanvas(), gfx::Rect::MakeWH(1500, 40), frames.At(0.2)));
    EXPECT_EQ(renderer.TrailSize(), 2048);
}

TEST_F(InkVizRendererTest, EachLookCompiledAloneDrawsWhatThePresentationDraws) {
    // The uniform that selects each look (in the presentation's order; none for the plain look).
    struct Look {
        // size says how many of the four floats are sent to the uniform. Halftone sends all four,
        // and the last one, 0.014, is its pitch; the other looks send one.
        InkPresentMode mode;
        const char* uniform;
        float value[4];
        int size;
        bool sheen;
    };
    const Look looks[] = {
        {InkPresentMode::kStreak, "PP_streakTrailK", {2.4f}, 1, false},
        {InkPresentMode::kRorschachWall, "PP_rorschachThreshold", {-0.5f}, 1, false},
        {InkPresentMode::kRorschachBlot, "PP_rorschachThreshold", {1.0f}, 1, false},
        {InkPresentMode::kAscii, "PP_asciiCell", {0.02f}, 1, false},
        {InkPresentMode::kHalftone, "PP_medBright", {0.8f, 0.7f, 0.6f, 0.014f}, 4, false},
        {InkPresentMode::kBands, "PP_bandCount", {9.0f}, 1, false},
        {InkPresentMode::kMarble, "PP_marbleThreshold", {0.3f}, 1, false},
        {InkPresentMode::kMarble, "PP_marbleThreshold", {0.3f}, 1, true},
        {InkPresentMode::kPlain, "PP_exposure", {1.3f}, 1, false},
    };
    const auto field = MakeField();
    const auto draw = [&](const std::shared_ptr<gfx::RuntimeEffect>& effect, const Look& look) {
        gfx::RuntimeEffectBuilder b(effect);
        // BindPresentation sets none of these uniforms except PP_exposure, and the plain look
        // gives that the same 1.3, so setting the look's value first loses nothing.
        b.SetUniform(look.uniform, look.value, sizeof(float) * std::size_t(look.size));
        BindPresentation(b, field, look.sheen, kSide, kSide);
        gfx::Paint paint;
        paint.SetShader(b.MakeShader());
        surface->GetCanvas()->Clear(gfx::Color(0xff000000));
        surface->GetCanvas()->DrawRect(gfx::Rect::MakeWH(kSide, kSide), paint);
        return Pixels();
    };
    // This effect holds the looks together and chooses by uniform, whereas GetInkPresentEffect
    // returns one built for a single mode and sheen. Each pair must draw the same bytes.
    const auto& whole = GetInkEffects()[kInkPresentEffect].effect;
    ASSERT_TRUE(whole) << GetInkEffects()[kInkPresentEffect].errorText;
    std::vector<std::vector<unsigned char>> pictures;
    for (const Look& look : looks) {
        const auto& alone = GetInkPresentEffect(look.mode, look.sheen);
        ASSERT_TRUE(alone.effect) << alone.errorText;
        pictures.push_back(draw(whole, look));
        EXPECT_EQ(draw(alone.effect, look), pictures.back()) << look.uniform << " " << int(look.mode);
    }
    // std::unique drops only neighbouring duplicates, hence the sort. Nine looks must leave nine
    // pictures; if two matched, eight would remain and the check would fail.
    std::sort(pictures.begin(), pictures.end());
    EXPECT_EQ(std::unique(pictures.begin(), pictures.end()) - pictures.begin(), std::ssize(looks))
        << "every look draws its own picture";
}

TEST_F(InkVizRendererTest, CellGridHoldsEveryCellTheViewReaches) {
    constexpr float kAsciiCell = 0.02f, kHalftonePitch = 0.014f;
    const InkCellGrid ascii = InkWeatherCellGrid(InkPresentMode::kAscii, kAsciiCell);
    const InkCellGrid halftone = InkWeatherCellGrid(InkPresentMode::kHalftone, kHalftonePitch);
    // A width of 0 means that there is nothing to bake. It is the answer for a look without cells
    // and also for a pitch of 0, which has no finite cell count.
    EXPECT_EQ(InkWeatherCellGrid(InkPresentMode::kMarble, kAsciiCell).width, 0) << "only cell looks bake";
    EXPECT_EQ(InkWeatherCellGrid(InkPresentMode::kAscii, 0).width, 0);
    // The range is half open: a grid with origin 0 and width 51 holds cells 0 to 50.
    const auto inside = [](const InkCellGrid& g, float kx, float ky) {
        return kx >= g.originX && kx < g.originX + float(g.width) && ky >= g.originY &&
               ky < g.originY + float(g.height);
    };
    // The presentation's uv spans the unit square, edges included.
    constexpr int kSteps = 400;
    for (int j = 0; j <= kSteps; ++j) {
        for (int i = 0; i <= kSteps; ++i) {
            const float u = float(i) / kSteps, v = float(j) / kSteps;
            // The far edge needs a cell of its own: u = 1 gives 1 / 0.02 = 50, so the grid must
            // reach index 50 and not stop at 49.
            ASSERT_TRUE(inside(ascii, std::floor(u / kAsciiCell), std::floor(v / kAsciiCell))) << u << "," << v;
            // Turns the point by 30 degrees, as the halftone cells are laid out. At u = 1, v = 0
            // this gives ry = -0.5 and cell -36, so the grid's origin has to go below zero; at u =
            // v = 1, rx is 1.366 and the cell 97.
            const float rx = 0.8660254f * u + 0.5f * v, ry = -0.5f * u + 0.8660254f * v;
            ASSERT_TRUE(inside(halftone, std::floor(rx / kHalftonePitch), std::floor(ry / kHalftonePitch)))
                << u << "," << v;
        }
    }
}

TEST_F(InkVizRendererTest, BakedCellsDrawWhatEachPixelWorksOut) {
    struct Case {
        InkPresentMode mode;
        const char* uniform;
        float value[4];
        int size;
        // Repeats the cell size already held in value, because the grid and PP_cellPitch take it
        // separately. The two must agree.
        float pitch;
        gfx::Point fieldScale;
    };
    // Square and letterboxed fields, cells of a few pixels as at the hero size.
    const Case cases[] = {
        {InkPresentMode::kAscii, "PP_asciiCell", {0.02f}, 1, 0.02f, {1, 1}},
        {InkPresentMode::kAscii, "PP_asciiCell", {0.02f}, 1, 0.02f, {1, 0.6f}},
        {InkPresentMode::kHalftone, "PP_medBright", {0.8f, 0.7f, 0.6f, 0.014f}, 4, 0.014f, {1, 1}},
        {InkPresentMode::kHalftone, "PP_medBright", {0.8f, 0.7f, 0.6f, 0.014f}, 4, 0.014f, {0.7f, 1}},
    };
    constexpr int kWidth = 240, kHeight = 180;
    const auto view = MakeSurface(kWidth, kHeight);
    const auto field = MakeField();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        SCOPED_TRACE(c.fieldScale.y);
        const InkCellGrid grid = InkWeatherCellGrid(c.mode, c.pitch);
        // One texel per cell. Float channels keep the baked values finer than 8-bit steps, which
        // matters because the final pictures are compared exactly.
        const auto cells =
            view->MakeSurface(gfx::ImageInfo::Make(grid.width, grid.height, gfx::ColorType::kRGBA_F32));
        ASSERT_TRUE(cells);
        const auto& bake = GetInkWeatherCellsEffect(c.mode == InkPresentMode::kHalftone);
        ASSERT_TRUE(bake.effect) << bake.errorText;
        // Serves both the bake and the looks. Each call takes a new snapshot of cells, so the bake
        // must be drawn before a look is bound, or the look would read an empty grid.
        const auto bind = [&](const std::shared_ptr<gfx::RuntimeEffect>& effect) {
            gfx::RuntimeEffectBuilder b(effect);
            b.SetUniform(c.uniform, c.value, sizeof(float) * std::size_t(c.size));
            BindPresentation(b, field, false, kWidth, kHeight, c.fieldScale);
            b.SetUniform("PP_cellOrigin", gfx::Point{grid.originX, grid.originY});
            b.SetUniform("PP_cellPitch", c.pitch);
            b.SetChild("cells", qvskia::skin::MakeClampedImageShader(cells->MakeImageSnapshot(), 0));
            gfx::Paint paint;
            paint.SetShader(b.MakeShader());
            // kSrc replaces the target, alpha included. Blending would mix a baked value whose
            // alpha is below 1 with what the surface held before.
            paint.SetBlendMode(gfx::BlendMode::kSrc);
            return paint;
        };
        cells->GetCanvas()->DrawPaint(bind(bake.effect));
        std::vector<unsigned char> pictures[2];
        // The first pass works the cells out per pixel and is the reference; the second reads them
        // from the baked surface.
        for (const bool baked : {false, true}) {
            const auto& look = GetInkPresentEffect(c.mode, false, baked);
            ASSERT_TRUE(look.effect) << look.errorText;
            view->GetCanvas()->Clear(gfx::Color(0xff000000));
            view->GetCanvas()->DrawRect(gfx::Rect::MakeWH(kWidth, kHeight), bind(look.effect));
            pictures[baked ? 1 : 0] = qvtest::ReadRgba(*view);
        }
        // Without this, two blank pictures would pass the equality check below.
        EXPECT_GT(Stats(pictures[0]).range, 0.3) << "dots or glyphs, not a flat fill";
        EXPECT_TRUE(pictures[1] == pictures[0]) << "the baked cells change pixels";
    }
}

} // namespace
