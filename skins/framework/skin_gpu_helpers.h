#pragma once
// Small GPU pieces the skin renderers share: compile-once runtime effects, half-float and float
// surfaces, the skin viewport, the seeded particle field, soft additive glow dots and their batching.
// UI thread with the editor's GL context current, except where a declaration says otherwise.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/image.h"
#include "gfx/runtime_effect.h"
#include "gfx/shader.h"
#include "gfx/surface.h"
#include "gfx/vertices.h"

namespace qvskia::skin {

// ---- effects ----

// Compiles a shader effect; the compile-once getters keep the result in a function-local static, so a
// failed source is never compiled again and its error text stays readable.
gfx::RuntimeEffect::Result CompileShaderEffect(const char* source);
gfx::RuntimeEffect::Result CompileBlenderEffect(const char* source);

// Any thread; compiled on first use. The Koi Pond's fish bodies and fins (uniforms `kind`, `patches`).
const gfx::RuntimeEffect::Result& GetKoiFishEffect();
// Any thread; compiled on first use. Null when it did not compile.
const std::shared_ptr<gfx::RuntimeEffect>& GetGlowDotEffect();

// ---- surfaces and images ----

// A new RGBA half-float surface on the same context as `base`, or on the current context without it;
// null when refused.
void MakeF16Surface(std::shared_ptr<gfx::Surface>& out, const gfx::Surface* base, int width, int height);

struct FloatPixmap {
    int width = 0;
    int height = 0;
    const float* texels = nullptr; // RGBA, 4 floats a texel, rows top first
};

// An image of the float texels (RGBA F32, or RGBA F16 when float targets are refused); null when
// neither surface can be made. *outColorType receives the colour type actually used.
std::shared_ptr<gfx::Image> UploadF32Texture(const gfx::Surface* surface, const FloatPixmap& pixels,
                                             gfx::ColorType* outColorType);
// The same, written into kept when it has the pixels' size and surface's context (else into a new
// surface kept there): a texture uploaded every frame makes no new GL objects once warm.
std::shared_ptr<gfx::Image> UploadF32Texture(std::shared_ptr<gfx::Surface>& kept, const gfx::Surface* surface,
                                             const FloatPixmap& pixels, gfx::ColorType* outColorType);
// Filter 0 nearest, 1 linear; clamped on both axes. Null for a null image.
std::shared_ptr<gfx::Shader> MakeClampedImageShader(const std::shared_ptr<gfx::Image>& image, int filter);

// Fills the whole canvas with the colour, replacing its contents.
void ClearCanvasColor(gfx::Canvas* canvas, uint32_t color);

// ---- geometry ----

float Clamp01(float v); // NaN and below 0 give 0, above 1 gives 1

struct SkinViewport {
    float scale = 1;
    float originX = 0, originY = 0;
    float width = 0, height = 0; // the design size that scale maps into the rect
};
constexpr float kSkinDesignWidth = 1280;
constexpr float kSkinDesignHeight = 760;
SkinViewport ComputeSkinViewport(float left, float top, float right, float bottom, bool design);

struct SeededParticle {
    float x, y, vx, vy, phase, spare, homeX, homeY;
};
constexpr int kSeededParticleCount = 3072;
void SeedParticleField(std::span<SeededParticle, kSeededParticleCount> particles);

// A point on the boundary of the Mandelbrot set's main cardioid.
gfx::Point CardioidPoint(float t);

const std::string& EmptySkinString();

// ---- glow dots ----

using DotBatch = std::vector<gfx::Point>;

// Batches and a mesh kept between frames, so dots drawn every frame allocate nothing once warm.
struct DotBatchScratch {
    std::vector<DotBatch> batches; // the first `used` are the last call's batches
    std::size_t used = 0;
    gfx::VertexBuilder mesh;
};

// Maps points in -1..1 (y up) into the rect and splits them into batches in which no two dots are
// closer than `spacing` on both axes (all in batch 0 with singleBatch).
std::vector<DotBatch> BuildDotBatches(const gfx::Rect& rect, std::span<const gfx::Point> points,
                                      float spacing, float scale, bool square, bool singleBatch);
// The same into the scratch's batches, keeping their storage.
void BuildDotBatches(const gfx::Rect& rect, std::span<const gfx::Point> points, float spacing, float scale,
                     bool square, bool singleBatch, DotBatchScratch& out);
// The two-triangle quads of one batch, texture coordinates -1..1 across each dot.
std::shared_ptr<gfx::Vertices> MakeDotBatchVertices(const DotBatch& batch, float size);
// One mesh a batch with the caller's paint; false when a mesh could not be made.
bool DrawDotBatches(gfx::Canvas* canvas, const std::vector<DotBatch>& batches, float size,
                    const gfx::Paint& paint);
// The same for the scratch's batches, each mesh built in the scratch's kept mesh.
bool DrawDotBatches(gfx::Canvas* canvas, DotBatchScratch& scratch, float size, const gfx::Paint& paint);
// Soft additive dots of the glow-dot effect; color is linear 0..1. With a scratch the batches and
// meshes reuse its storage.
void DrawGlowDots(gfx::Canvas* canvas, const gfx::Rect& rect, std::span<const gfx::Point> points,
                  const float (&color)[3], float alpha, float dotSize, float scale, bool square,
                  bool singleBatch, DotBatchScratch* scratch = nullptr);
// Width in canvas units that covers min(w, h) / 1080 device pixels, clamped to 0.5..3 before the
// canvas scale is divided out.
float ComputeTraceScale(const gfx::Canvas* canvas, const gfx::Rect& rect);

} // namespace qvskia::skin
