/*
 * Checks the helpers that the fractal renderers share, first as plain functions and then with a
 * drawing surface from the fixture. The plain tests cover the field size and iteration limit for a
 * detail value, the energy taken from the notes, the step cap and the palette cross-fade. The
 * fixture tests compile the effects, create surfaces and compare the renderers' status texts
 * before and after a first render, which is when the targets are allocated.
 */
#include "skins/fractal/fractal_support.h"
#include "skins/fractal/julia_bloom_renderer.h"
#include "skins/fractal/mandala_renderer.h"
#include "skins/fractal/newton_basins_renderer.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fr = qvskia::fractal;

namespace {

TEST(FractalSizes, EdgeAndIterationsFollowTheDetail) {
    struct Case {
        int detail;
        float longSide;
        int edge, iterations;
    };
    // Below 384 the detail alone decides and the long side is ignored: 5000 still gives 256 and
    // 100 still gives 640. From 384 up the edge is the long side in whole pixels, held to
    // 1024..2816, so 1900.4 gives 1900 and 800 gives 1024. NaN falls back to the lower bound.
    const Case kCases[] = {
        {64, 5000, 256, 56},    {191, 900, 256, 56},
        {192, 900, 384, 96},    {255, 900, 384, 96},
        {256, 4000, 640, 128},  {383, 100, 640, 128},
        {384, 800, 1024, 192},  {400, 1900.4f, 1900, 192},
        {512, 4000, 2816, 192}, {512, std::numeric_limits<float>::quiet_NaN(), 1024, 192},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.detail << " " << c.longSide);
        EXPECT_EQ(fr::FieldEdgeFor(c.detail, c.longSide), c.edge);
        EXPECT_EQ(fr::IterationCapFor(c.detail), c.iterations);
    }
}

TEST(FractalModels, NoteEnergyTargetClampsEachLevelAndTheSum) {
    struct Case {
        std::vector<float> levels;
        int count;
        float target;
    };
    // Levels are limited before they are summed: -1 and 0.3 give 0.3, not -0.7. The count is set
    // apart from the levels, so it can point past the filled entries or below zero.
    const Case kCases[] = {
        {{}, 0, 0},
        {{0.5f, 0.7f}, 2, 1.2f},
        {{1.5f}, 1, 1.2f},        // one level clamped to 1.2
        {{1.2f, 1.2f}, 2, 1.6f},  // the sum capped
        {{-1.0f, 0.3f}, 2, 0.3f}, // negative levels count as 0
        {{0.1f, 0.1f}, 40, 0.2f}, // count clamped to the 16 entries
        {{0.4f, 0.4f}, -3, 0.0f},
    };
    for (const Case& c : kCases) {
        ActiveNoteList notes;
        for (std::size_t i = 0; i < c.levels.size(); ++i)
            notes.notes[i].value = c.levels[i];
        notes.count = c.count;
        EXPECT_NEAR(fr::NoteEnergyTarget(notes), c.target, 1e-6) << c.count;
    }
    // The follower: 4.5 s of silence leaves 1/e of the energy, in any step size.
    float e = 1.0f;
    for (int i = 0; i < 90; ++i)
        e = fr::FollowNoteEnergy(e, 0, 0.05f);
    EXPECT_NEAR(e, std::exp(-1.0f), 1e-4);
    EXPECT_FLOAT_EQ(fr::CappedStep(0.2f), 0.05f);
    EXPECT_FLOAT_EQ(fr::CappedStep(-1.0f), 0.0f);
    // An infinite step counts as 0 and not as the cap of 0.05, so a broken clock does not move the
    // model.
    EXPECT_FLOAT_EQ(fr::CappedStep(std::numeric_limits<float>::infinity()), 0.0f);
}

TEST(FractalModels, OklabPalettesAndCrossFade) {
    const JuliaPalette& julia0 = JuliaPaletteTable()[0];
    // Palette colours are stored as lightness, a and b, three floats each. The first has lightness
    // 0.03, chroma 0.02 and hue 200 degrees, so a is about -0.0188 and b about -0.0068.
    const float h = 200 * 3.14159265f / 180;
    EXPECT_FLOAT_EQ(julia0[0], 0.03f);
    EXPECT_NEAR(julia0[1], 0.02f * std::cos(h), 1e-6);
    EXPECT_NEAR(julia0[2], 0.02f * std::sin(h), 1e-6);
    // Glow of Julia palette 5 and the peak of Mandala palette 3.
    EXPECT_FLOAT_EQ(JuliaPaletteTable()[5][15], 0.36f);
    EXPECT_NEAR(JuliaPaletteTable()[5][16], 0.12f * std::cos(270 * 3.14159265f / 180), 1e-6);
    EXPECT_FLOAT_EQ(MandalaPaletteTable()[3][9], 0.88f);
    // The length of (a, b) is the chroma, so this check holds for whatever hue the colour has.
    EXPECT_NEAR(std::hypot(MandalaPaletteTable()[3][10], MandalaPaletteTable()[3][11]), 0.05f, 1e-6);

    const float a[2] = {0, 10}, b[2] = {1, 20};
    struct Case {
        float blend, first, second;
    };
    // The blend is clamped to 0..1 and then eased by t * t * (3 - 2t): 0.25 gives 0.0625 * 2.5 =
    // 0.15625, so the second value is 10 + 10 * 0.15625 = 11.5625.
    const Case kCases[] = {{0, 0, 10},  {0.5f, 0.5f, 15}, {1, 1, 20}, {0.25f, 0.15625f, 11.5625f},
                           {-2, 0, 10}, {3, 1, 20}};
    for (const Case& c : kCases) {
        float out[2];
        fr::CrossFade(a, b, c.blend, out);
        EXPECT_NEAR(out[0], c.first, 1e-6) << c.blend;
        EXPECT_NEAR(out[1], c.second, 1e-5) << c.blend;
    }
}

class FractalSupportTest : public qvtest::SkinRenderFixture {};

TEST_F(FractalSupportTest, EffectsCompileOnceAndDeclareTheirUniforms) {
    const fr::FractalEffect* effects[] = {&GetJuliaFieldEffect(),     &GetJuliaAccumEffect(),
                                          &GetJuliaPresentEffect(),   &GetMandalaFieldEffect(),
                                          &GetMandalaPresentEffect(), &GetNewtonFieldEffect(),
                                          &GetNewtonFlowEffect(),     &GetNewtonPresentEffect()};
    for (const fr::FractalEffect* e : effects)
        ASSERT_TRUE(e->effect) << e->errorText;
    // The getter returns the same object on a second call, and the effect inside it is the same
    // pointer, so nothing was compiled again.
    EXPECT_EQ(&GetJuliaFieldEffect(), effects[0]);
    EXPECT_EQ(GetJuliaFieldEffect().effect.get(), effects[0]->effect.get());

    // A uniform written with the wrong size is skipped and keeps the declared one unchanged.
    gfx::RuntimeEffectBuilder b(GetJuliaFieldEffect().effect);
    const float wide[4] = {1, 2, 3, 4};
    EXPECT_FALSE(b.SetUniform("u_edge", wide));
    EXPECT_TRUE(b.SetUniform("u_edge", 64.0f));
    EXPECT_FALSE(b.SetUniform("u_missing", 1.0f));
    EXPECT_FALSE(b.SetChild("field", nullptr));
    const auto* shocks = GetNewtonFieldEffect().effect->FindUniform("u_shocks");
    ASSERT_NE(shocks, nullptr);
    EXPECT_EQ(shocks->count, 8);
}

TEST_F(FractalSupportTest, SurfacesAreClearedHalfFloat) {
    auto s = fr::MakeClearedSurface(surface->GetCanvas(), 16, 16);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Info().colorType, gfx::ColorType::kRGBA_F16);
    // Filled with ones so that the zeros below must come from the surface. The row size passed to
    // the read is in bytes: 16 pixels of 4 floats of 4 bytes make 256, written as 16 * 16.
    std::vector<float> texels(16 * 16 * 4, 1.0f);
    ASSERT_TRUE(
        s->ReadPixels(gfx::ImageInfo::Make(16, 16, gfx::ColorType::kRGBA_F32), texels.data(), 16 * 16));
    for (float v : texels)
        ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(fr::MakeCompatibleSurface(nullptr, 8, 8)) << "without a destination: the current context";
    EXPECT_FALSE(fr::MakeCompatibleSurface(surface->GetCanvas(), 0, 8));
}

TEST_F(FractalSupportTest, StatusTexts) {
    JuliaBloomRenderer julia;
    MandalaRenderer mandala;
    NewtonBasinsRenderer newton(7);
    // The parts after the colons are error texts, so an empty one means that no error has been
    // recorded.
    EXPECT_EQ(julia.DescribeStatus(), "");
    EXPECT_EQ(mandala.DescribeStatus(), "field: ; present: ; target=not allocated");
    EXPECT_EQ(newton.DescribeStatus(), "field: ; flow: ; present: ; targets=not allocated");
    qvtest::SkinFrames frames(46);
    ASSERT_TRUE(Render(newton, frames, 0.1)) << newton.StatusText();
    ASSERT_TRUE(Render(mandala, frames, 0.1)) << mandala.StatusText();
    EXPECT_EQ(newton.DescribeStatus(), "field: ; flow: ; present: ; targets=ready");
    EXPECT_EQ(mandala.DescribeStatus(), "field: ; present: ; target=ready");
    // An empty rect draws nothing and reports the renderer's status.
    EXPECT_FALSE(mandala.Render(surface->GetCanvas(), gfx::Rect::MakeWH(0, 10), frames.At(0.2)));
    EXPECT_EQ(mandala.StatusText(), "field: ; present: ; target=ready");
    EXPECT_FALSE(newton.Render(nullptr, gfx::Rect::MakeWH(10, 10), frames.At(0.3)));
}

} // namespace
