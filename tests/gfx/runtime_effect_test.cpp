/*
 * Checks runtime effects, which are shaders and blenders compiled from source text, by drawing
 * with them on small surfaces and reading the pixels back as floats. The usual path is to compile,
 * set uniforms and children on a builder, put the resulting shader or blender in a paint, draw and
 * read. Inputs are chosen so that the results are exact in floating point, which is why the pixel
 * checks use plain equality instead of a tolerance. Other tests look at what the builder refuses
 * and at the error left by a failed compile.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/canvas.h"
#include "gfx/image.h"
#include "gfx/runtime_effect.h"
#include "gfx/shader.h"
#include "tests/gfx/render_test_support.h"

namespace {

using namespace gfx;

class RuntimeEffectTest : public qvtest::RenderTest {};

// The offset reaches red and green only, so blue shows the gain alone and alpha has to come
// through unchanged. The order of gain and offset matters too: a test below checks the byte
// offsets that follow from it.
constexpr const char* kPassSource = R"(
uniform shader src;
uniform float gain;
uniform float2 offset;
vec4 main(vec2 p) {
    vec4 v = src.eval(p);
    return vec4(v.rg * gain + offset, v.b * gain, v.a);
}
)";

// One pass of a ping-pong chain: fill the whole target, replacing it, with the effect over `from`.
void RunPass(const std::shared_ptr<RuntimeEffect>& fx, Surface& from, Surface& to, float gain, Point offset) {
    RuntimeEffectBuilder b(fx);
    auto snapshot = from.MakeImageSnapshot();
    // A failed ASSERT leaves only this helper. The calling test carries on with its next step,
    // already marked as failed.
    ASSERT_TRUE(
        b.SetChild("src", snapshot->MakeShader(TileMode::kClamp, TileMode::kClamp, SamplingOptions())));
    ASSERT_TRUE(b.SetUniform("gain", gain));
    ASSERT_TRUE(b.SetUniform("offset", offset));
    Paint p;
    p.shader = b.MakeShader();
    p.blendMode = BlendMode::kSrc;
    to.GetCanvas()->DrawPaint(p);
}

TEST_F(RuntimeEffectTest, PingPongThroughHalfAndFullFloatKeepsExactValues) {
    auto result = RuntimeEffect::MakeForShader(kPassSource);
    ASSERT_TRUE(result.effect) << result.errorText;
    auto a = MakeSurface(4, 2, ColorType::kRGBA_F32);
    auto h = MakeSurface(4, 2, ColorType::kRGBA_F16);
    ASSERT_TRUE(a && h);
    // Values beyond 0..1, negative and small, all exact in half precision after each pass.
    float seed[4 * 2 * 4];
    // The value 100 shows the tightest fit: red becomes 100 * 2 + 0.25 = 200.25 in the half-float
    // target, where neighbouring values are 0.125 apart at that size, so nothing is rounded. New
    // values need the same check, or the equalities below break.
    const float values[8] = {3.5f, -2.25f, 0.0078125f, 100.0f, -0.5f, 1.0f / 1024, 12.0f, -64.0f};
    for (int i = 0; i < 8; ++i) {
        seed[i * 4] = values[i];
        seed[i * 4 + 1] = -values[i];
        seed[i * 4 + 2] = values[i] * 0.5f;
        seed[i * 4 + 3] = 1.0f;
    }
    ASSERT_TRUE(a->WritePixels(ImageInfo::Make(4, 2, ColorType::kRGBA_F32), seed, 0));
    // The first pass writes to the half-float surface and the second reads it back into the
    // full-float one, so the final values have been through both formats.
    RunPass(result.effect, *a, *h, 2.0f, {0.25f, -1.0f});
    RunPass(result.effect, *h, *a, 0.5f, {1.0f, 0.5f});
    float out[4 * 2 * 4];
    ASSERT_TRUE(a->ReadPixels(ImageInfo::Make(4, 2, ColorType::kRGBA_F32), out, 0));
    for (int i = 0; i < 8; ++i) {
        const float v = values[i];
        // For 3.5, red goes 3.5 to 7.25 to 4.625 and green goes -3.5 to -8 to -3.5. The gains 2
        // and 0.5 cancel, so blue returns to its seed.
        EXPECT_EQ(out[i * 4], (v * 2 + 0.25f) * 0.5f + 1.0f) << i;
        EXPECT_EQ(out[i * 4 + 1], (-v * 2 - 1.0f) * 0.5f + 0.5f) << i;
        EXPECT_EQ(out[i * 4 + 2], v * 0.5f) << i;
        EXPECT_EQ(out[i * 4 + 3], 1.0f) << i;
    }
}

TEST_F(RuntimeEffectTest, UndeclaredOrMisSizedUniformsAreNotSet) {
    auto result = RuntimeEffect::MakeForShader(kPassSource);
    ASSERT_TRUE(result.effect);
    RuntimeEffectBuilder b(result.effect);
    const float three[3] = {1, 2, 3};
    EXPECT_FALSE(b.SetUniform("missing", 1.0f));
    // Three floats take 12 bytes, while the declared float2 takes 8.
    EXPECT_FALSE(b.SetUniform("offset", three)) << "a float3 is not a float2";
    EXPECT_TRUE(b.SetUniform("gain", 2.0f));
    EXPECT_FALSE(b.SetChild("other", nullptr));
    // The shader child src is not counted as a uniform.
    ASSERT_EQ(result.effect->Uniforms().size(), 2u);
    EXPECT_EQ(result.effect->FindUniform("offset")->size, 8u);
    // Uniforms are packed tightly: offset follows the 4 bytes of gain directly, where std140 rules
    // would have moved a vec2 to byte 8.
    EXPECT_EQ(result.effect->FindUniform("offset")->offset, 4u);
}

TEST_F(RuntimeEffectTest, FailedCompileStaysNullWithItsErrorOnce) {
    int compiles = 0;
    auto getter = [&]() -> const RuntimeEffect::Result& {
        // The static is initialized by the first call even though the compile fails, so a later
        // call returns the stored failure instead of compiling again.
        static const RuntimeEffect::Result r = [&] {
            ++compiles;
            return RuntimeEffect::MakeForShader("vec4 main(vec2 p) { return undefinedThing(p); }");
        }();
        return r;
    };
    const RuntimeEffect::Result& first = getter();
    const RuntimeEffect::Result& second = getter();
    EXPECT_EQ(first.effect, nullptr);
    EXPECT_NE(first.errorText.find("undefinedThing"), std::string::npos) << first.errorText;
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(compiles, 1);
}

TEST_F(RuntimeEffectTest, BlenderReadsTheDestination) {
    auto blend = RuntimeEffect::MakeForBlender("vec4 main(vec4 s, vec4 d) { return s + d; }");
    ASSERT_TRUE(blend.effect) << blend.errorText;
    // A half-float target can hold the sums above 1 that this test expects.
    auto s = MakeSurface(2, 1, ColorType::kRGBA_F16);
    s->GetCanvas()->Clear(Color4f{0.75f, 0.5f, 0.25f, 1});
    Paint p;
    p.SetColor4f({0.75f, 0.25f, 0.0f, 1});
    // The builder is a temporary that is gone after this statement, so the blender has to work
    // without it.
    p.blender = RuntimeEffectBuilder(blend.effect).MakeBlender();
    s->GetCanvas()->DrawRect(Rect::MakeWH(2, 1), p);
    float out[8];
    ASSERT_TRUE(s->ReadPixels(ImageInfo::Make(2, 1, ColorType::kRGBA_F32), out, 0));
    // Red is 0.75 + 0.75, green 0.5 + 0.25 and alpha 1 + 1.
    EXPECT_EQ(out[0], 1.5f) << "the additive blender does not clamp on half-float targets";
    EXPECT_EQ(out[1], 0.75f);
    EXPECT_EQ(out[3], 2.0f);
}

TEST_F(RuntimeEffectTest, SkslTypeNamesAndArrayUniforms) {
    auto r = RuntimeEffect::MakeForShader(R"(
uniform half4 colors[2];
uniform float3x3 m;
half4 main(float2 p) { return p.x < 1.0 ? colors[0] : colors[1] * (m * float3(1.0)).x; }
)");
    ASSERT_TRUE(r.effect) << r.errorText;
    RuntimeEffectBuilder b(r.effect);
    const float colors[8] = {1, 0, 0, 1, 0, 0.5f, 0, 0.5f};
    EXPECT_TRUE(b.SetUniform("colors", colors, sizeof colors));
    const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The matrix is passed as nine packed floats, 36 bytes, without padding after each column.
    EXPECT_TRUE(b.SetUniform("m", m, sizeof m));
    auto s = MakeSurface(2, 1, ColorType::kRGBA_F32);
    Paint p;
    p.shader = b.MakeShader();
    p.blendMode = BlendMode::kSrc;
    s->GetCanvas()->DrawPaint(p);
    float out[8];
    ASSERT_TRUE(s->ReadPixels(ImageInfo::Make(2, 1, ColorType::kRGBA_F32), out, 0));
    // Pixel centres lie at x = 0.5 and 1.5, so the first pixel takes colors[0] and the second
    // colors[1]. The identity matrix makes the factor 1, which leaves green and alpha of the
    // second pixel at 0.5.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[5], 0.5f);
    EXPECT_EQ(out[7], 0.5f);
}

} // namespace

namespace {

TEST_F(RuntimeEffectTest, FragCoordIsTheDevicePixelFromTheTop) {
    auto r = RuntimeEffect::MakeForShader(
        "float4 main(float2 p) { return float4(sk_FragCoord.xy, saturate(p.x - 10.0), 1.0); }");
    ASSERT_TRUE(r.effect) << r.errorText;
    auto s = MakeSurface(4, 3, ColorType::kRGBA_F32);
    Paint p;
    p.shader = RuntimeEffectBuilder(r.effect).MakeShader();
    p.blendMode = BlendMode::kSrc;
    s->GetCanvas()->Translate(1, 0); // local and device coordinates differ
    s->GetCanvas()->DrawPaint(p);
    float out[4 * 3 * 4];
    ASSERT_TRUE(s->ReadPixels(ImageInfo::Make(4, 3, ColorType::kRGBA_F32), out, 0));
    // The translation makes the local x of this pixel -0.5, so reading 0.5 shows that sk_FragCoord
    // ignores the canvas matrix.
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.5f) << "row 0 is the top row";
    // The last pixel, x = 3 and y = 2, with its centre at 3.5, 2.5.
    EXPECT_EQ(out[(2 * 4 + 3) * 4], 3.5f);
    EXPECT_EQ(out[(2 * 4 + 3) * 4 + 1], 2.5f);
    // Local x never exceeds 2.5 here, so p.x - 10 is negative and saturate has to bring it up to
    // 0.
    EXPECT_EQ(out[2], 0.0f);
}

} // namespace
