/*
 * Checks the shared drawing helpers of the skins, first their arithmetic and then what reaches a
 * surface. The plain tests need no surface: they cover fitting a design area into a rectangle,
 * clamping, the seeded particle field, and dots sorted into batches and turned into triangles. The
 * SkinRenderTest cases make surfaces for trace scale, runtime effects and float textures. The last
 * case draws glow dots and compares the pixels with a stored reference.
 */
#include "skins/framework/skin_gpu_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "tests/gfx/render_test_support.h"

namespace {

using namespace qvskia::skin;
using gfx::Point;
using gfx::Rect;

TEST(SkinGpuHelpersTest, ViewportClampAndCardioid) {
    // The width gives 12 / 1280 = 0.009, below the floor of 0.01, so the scale is clamped and the
    // 12.8-wide area overhangs the rectangle, with originX at -0.4.
    const SkinViewport tiny = ComputeSkinViewport(0, 0, 12, 6, true);
    EXPECT_FLOAT_EQ(tiny.scale, 0.01f);
    EXPECT_NEAR(tiny.originX, (12 - 12.8f) / 2, 1e-5);
    // Centring uses the full height: 766 - 760 leaves 6, half of that is 3, and 20 + 3 = 23.
    // Taking the allowance off here too would give 20.
    const SkinViewport full = ComputeSkinViewport(10, 20, 10 + 1280, 20 + 766, true);
    EXPECT_FLOAT_EQ(full.scale, 1.0f);
    EXPECT_FLOAT_EQ(full.originY, 23.0f) << "the 6-pixel allowance changes the scale only";
    const SkinViewport plain = ComputeSkinViewport(5, 5, 105, 55, false);
    EXPECT_EQ(plain.scale, 1.0f);
    EXPECT_EQ(plain.width, 100.0f);
    EXPECT_EQ(plain.originX, 5.0f);
    EXPECT_EQ(Clamp01(std::nanf("")), 0.0f);
    EXPECT_EQ(Clamp01(-0.5f), 0.0f);
    EXPECT_EQ(Clamp01(7.0f), 1.0f);
    const Point c = CardioidPoint(1.0f);
    EXPECT_NEAR(c.x, 0.3742, 1e-4);
    EXPECT_NEAR(c.y, 0.1934, 1e-4);
    EXPECT_TRUE(EmptySkinString().empty());
    EXPECT_EQ(&EmptySkinString(), &EmptySkinString());
}

TEST(SkinGpuHelpersTest, SeededParticleFieldIsFixed) {
    static std::array<SeededParticle, kSeededParticleCount> a, b;
    SeedParticleField(a);
    SeedParticleField(b);
    const uint32_t seed = 0x9e3779b9u;
    // Unsigned arithmetic wraps at 32 bits. The shift keeps the top 24, which a float holds
    // exactly, so the quotient stays below 1 and x falls between 0.01 and 0.99.
    const float x0 = (float)((seed * 1664525u + 1013904223u) >> 8) / 16777216.0f * 0.98f + 0.01f;
    EXPECT_FLOAT_EQ(a[0].x, x0);
    EXPECT_EQ(a[0].homeX, a[0].x);
    EXPECT_EQ(a[0].vx, 0.0f);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof a), 0);
    for (const SeededParticle& p : a) {
        ASSERT_GE(p.x, 0.01f);
        ASSERT_LE(p.x, 0.99f);
        ASSERT_GE(p.phase, 0.0f);
        ASSERT_LT(p.phase, 100.0f);
    }
}

TEST(SkinGpuHelpersTest, DotBatchesSeparateOverlappingDots) {
    const Rect r = Rect::MakeLTRB(0, 0, 200, 100);
    // Three dots on one spot can't share a batch, so each gets its own; true as the last argument
    // turns the separation off and puts them all in one.
    const Point same[3] = {{0, 0}, {0, 0}, {0, 0}};
    EXPECT_EQ(BuildDotBatches(r, same, 4, 1, false, false).size(), 3u);
    const auto single = BuildDotBatches(r, same, 4, 1, false, true);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].size(), 3u);
    // Exactly `spacing` apart on x at the same y: not closer than spacing, so one batch.
    const Point apart[2] = {{0, 0}, {0.04f, 0}}; // 0.04 x hw 100 = 4 pixels
    EXPECT_EQ(BuildDotBatches(r, apart, 4, 1, false, false).size(), 1u);
    const Point corner[1] = {{1, 1}};
    // The centre is (100, 50) and y points up, so y = 1 lands at 0. With the first flag x is
    // scaled by the half height, 100 + 50 = 150; without it by the half width, 100 + 100 = 200.
    EXPECT_EQ(BuildDotBatches(r, corner, 4, 1, true, false)[0][0], (Point{150, 0}));
    EXPECT_EQ(BuildDotBatches(r, corner, 4, 1, false, false)[0][0], (Point{200, 0}));
    EXPECT_TRUE(BuildDotBatches(r, {}, 4, 1, false, false).empty());

    // The scratch form gives the same batches and keeps its storage for the next call.
    DotBatchScratch scratch;
    BuildDotBatches(r, same, 4, 1, false, false, scratch);
    EXPECT_EQ(scratch.used, 3u);
    BuildDotBatches(r, same, 4, 1, false, true, scratch);
    ASSERT_EQ(scratch.used, 1u);
    // This batch has just held three points, so the two of the next call fit without a new
    // allocation and the address must stay the same.
    const Point* kept = scratch.batches[0].data();
    BuildDotBatches(r, apart, 4, 1, false, false, scratch);
    ASSERT_EQ(scratch.used, 1u);
    EXPECT_EQ(scratch.batches[0].size(), 2u);
    EXPECT_EQ(scratch.batches[0].data(), kept);
    EXPECT_TRUE(DrawDotBatches(nullptr, scratch, 4, gfx::Paint()));
}

TEST(SkinGpuHelpersTest, DotQuadsAndMeshSizes) {
    EXPECT_TRUE(DrawDotBatches(nullptr, {}, 4, gfx::Paint()));
    // A dot becomes a square of side 4 around its point, built from two triangles with six
    // vertices of their own: 3 dots give 18 positions and 5 give 30.
    auto mesh = MakeDotBatchVertices({{10, 20}}, 4);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->Bounds(), (Rect{8, 18, 12, 22}));
    EXPECT_EQ(mesh->TexCoords()[2], (Point{1, 1}));
    EXPECT_EQ(MakeDotBatchVertices(DotBatch(3), 4)->Positions().size(), 18u);
    EXPECT_EQ(MakeDotBatchVertices(DotBatch(5), 4)->Positions().size(), 30u);
}

class SkinRenderTest : public qvtest::RenderTest {};

TEST_F(SkinRenderTest, TraceScaleFollowsDevicePixels) {
    auto s = MakeSurface(8, 8);
    gfx::Canvas* c = s->GetCanvas();
    EXPECT_FLOAT_EQ(ComputeTraceScale(c, Rect::MakeWH(540, 540)), 0.5f);
    EXPECT_FLOAT_EQ(ComputeTraceScale(c, Rect::MakeWH(4000, 4000)), 3.0f);
    EXPECT_FLOAT_EQ(ComputeTraceScale(c, Rect::MakeWH(1080, 1080)), 1.0f);
    c->Save();
    c->Scale(2, 2);
    // Doubling the canvas maps 540 to 1080 device pixels, a ratio of 1, which is then divided by
    // the canvas scale of 2 to return to local units.
    EXPECT_FLOAT_EQ(ComputeTraceScale(c, Rect::MakeWH(540, 540)), 0.5f);
    // The left edge keeps its height of 1080 under this matrix, so the expected 0.9025 follows the
    // narrower mapped width.
    c->SetMatrix(gfx::Matrix::MakeAll(1, 0, 0, 0, 1, 0, 0.0001f, 0, 1));
    const float persp = ComputeTraceScale(c, Rect::MakeWH(1080, 1080));
    // The mapped rect is 1080 / 1.108 wide (x' = x / (1 + 0.0001 x)); that width over 1080, not divided.
    EXPECT_NEAR(persp, 1.0f / 1.108f, 1e-4f) << "with perspective the divisor is 1";
    c->Restore();
    EXPECT_FLOAT_EQ(ComputeTraceScale(nullptr, Rect::MakeWH(2160, 2160)), 2.0f);
}

TEST_F(SkinRenderTest, EffectsCompile) {
    const auto& koi = GetKoiFishEffect();
    EXPECT_TRUE(koi.effect) << koi.errorText;
    EXPECT_EQ(&GetKoiFishEffect(), &koi);
    ASSERT_TRUE(GetGlowDotEffect());
    EXPECT_EQ(GetGlowDotEffect()->FindUniform("color")->type, gfx::RuntimeEffect::UniformType::kFloat3);
}

TEST_F(SkinRenderTest, UploadF32TextureKeepsFloats) {
    auto s = MakeSurface(4, 4, gfx::ColorType::kRGBA_F16);
    const float texels[2 * 1 * 4] = {-1.5f, 2.0f, 0.125f, 1.0f, 300.0f, 0.0f, -0.0f, 0.5f};
    gfx::ColorType ct = gfx::ColorType::kRGBA_8888;
    auto image = UploadF32Texture(s.get(), FloatPixmap{2, 1, texels}, &ct);
    ASSERT_TRUE(image);
    EXPECT_EQ(ct, gfx::ColorType::kRGBA_F32);
    auto out = MakeSurface(2, 1, gfx::ColorType::kRGBA_F32);
    gfx::Paint p;
    p.shader = MakeClampedImageShader(image, 0);
    // Source mode copies the texels as they are; blending would mix the one with 0.5 alpha into
    // the target.
    p.blendMode = gfx::BlendMode::kSrc;
    out->GetCanvas()->DrawPaint(p);
    float back[8];
    ASSERT_TRUE(out->ReadPixels(gfx::ImageInfo::Make(2, 1, gfx::ColorType::kRGBA_F32), back, 0));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(back[i], texels[i]) << i;
    EXPECT_EQ(MakeClampedImageShader(nullptr, 1), nullptr);
    EXPECT_EQ(UploadF32Texture(s.get(), FloatPixmap{}, &ct), nullptr);
    std::shared_ptr<gfx::Surface> half;
    MakeF16Surface(half, s.get(), 16, 8);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->Info().colorType, gfx::ColorType::kRGBA_F16);
}

TEST_F(SkinRenderTest, GlowDotsAddSoftSpots) {
    auto s = MakeSurface(96, 64);
    gfx::Canvas* c = s->GetCanvas();
    ClearCanvasColor(c, 0xFF000000);
    // (0, 0) lands at pixel (48, 32) and (0.05, -0.05) within three pixels of it, so both 18-wide
    // dots cover the pixel (49, 32) sampled below.
    const Point pts[5] = {{-0.6f, 0.2f}, {-0.5f, 0.25f}, {0, 0}, {0.05f, -0.05f}, {0.6f, -0.4f}};
    const float warm[3] = {1.0f, 0.55f, 0.2f};
    DrawGlowDots(c, Rect::MakeWH(96, 64), pts, warm, 0.9f, 18, 1, false, false);
    const float cool[3] = {0.2f, 0.5f, 1.0f};
    const Point ring[3] = {{0.6f, 0.5f}, {0.7f, 0.5f}, {0.8f, 0.5f}};
    DrawGlowDots(c, Rect::MakeWH(96, 64), ring, cool, 1.0f, 10, 1, true, true);
    auto px = qvtest::ReadRgba(*s);
    EXPECT_EQ(px[(2 * 96 + 2) * 4], 0) << "corners of the dot quads add nothing";
    EXPECT_GT(px[(32 * 96 + 49) * 4], 200) << "overlapping dots add up";
    EXPECT_TRUE(qvtest::MatchesReference(*s, QV_SKINS_REFERENCE_DIR, "glow_dots"));
}

} // namespace
