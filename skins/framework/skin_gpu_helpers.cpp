/*
 * Holds the drawing and geometry code that skins share. Glow dots take the longest path: points
 * are mapped into the rect and sorted into batches, each batch becomes one triangle mesh, and a
 * runtime effect shades the meshes with additive blending. A caller's scratch carries batch and
 * mesh storage through that path from frame to frame. Float texels travel through a surface that
 * is written and then snapshotted as an image. The two built-in effects live in function-local
 * statics, and the remaining functions work from their arguments alone.
 */
#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>

#include "gfx/gpu_context.h"

namespace qvskia::skin {

namespace {

constexpr float kTraceReferencePixels = 1080;
constexpr float kTraceScaleMin = 0.5f, kTraceScaleMax = 3.0f;
constexpr float kDesignHeightAllowance = 6;
constexpr float kMinViewportScale = 0.01f;

// With kind below 0.5 the patches are blended in order, later ones over earlier. Each is an
// ellipse centred at xy with radii z and |w|; the sign of w picks dark or orange, and z at or
// below 0 skips it. A patch (0, 0, 0.5, -0.2) is dark, solid out to 65% of its radii and gone at
// its edge. Higher kinds return a translucent colour already multiplied by its alpha of 0.55, with
// faint orange rays above 1.5.
constexpr const char* kKoiFishSource = R"(
uniform float kind;
uniform float4 patches[4];
float4 main(float2 p) {
    if (kind < 0.5) {
        float3 c = float3(0.92, 0.88, 0.80);
        for (int i = 0; i < 4; ++i) {
            float4 q = patches[i];
            if (q.z > 0.0) {
                float2 d = (p - q.xy) / max(float2(q.z, abs(q.w)), float2(0.0001));
                float a = 1.0 - smoothstep(0.65, 1.0, length(d));
                c = mix(c, q.w < 0.0 ? float3(0.07, 0.06, 0.05) : float3(0.85, 0.31, 0.16), a);
            }
        }
        return float4(c, 1.0);
    }
    float3 c = float3(0.92, 0.90, 0.85);
    if (kind > 1.5) {
        float rays = smoothstep(0.35, 0.9, sin(9.0 * p.x + 1.0));
        float edge = smoothstep(0.15, 1.0, p.y);
        c = mix(c, float3(0.85, 0.31, 0.16), rays * edge * 0.12);
    }
    return float4(c * 0.55, 0.55);
}
)";

// smoothstep(1, 0, d) written with ascending edges, which GLSL requires.
constexpr const char* kGlowDotSource = R"(
uniform float3 color;
uniform float alpha;
float4 main(float2 p) {
    float a = (1.0 - smoothstep(0.0, 1.0, length(p))) * alpha;
    return float4(color * a * a, 1.0);
}
)";

// A surface on the same context as `base`, or on the current context without it.
std::shared_ptr<gfx::Surface> MakeSurfaceBeside(const gfx::Surface* base, const gfx::ImageInfo& info) {
    return base ? base->MakeSurface(info) : gfx::Surface::MakeRenderTarget(gfx::GpuContext::Current(), info);
}

} // namespace

gfx::RuntimeEffect::Result CompileShaderEffect(const char* source) {
    return gfx::RuntimeEffect::MakeForShader(source);
}
gfx::RuntimeEffect::Result CompileBlenderEffect(const char* source) {
    return gfx::RuntimeEffect::MakeForBlender(source);
}

const gfx::RuntimeEffect::Result& GetKoiFishEffect() {
    static const gfx::RuntimeEffect::Result result = CompileShaderEffect(kKoiFishSource);
    return result;
}

const std::shared_ptr<gfx::RuntimeEffect>& GetGlowDotEffect() {
    // Keeps the effect alone, so the error text of a failed compile is dropped here, unlike in
    // GetKoiFishEffect.
    static const std::shared_ptr<gfx::RuntimeEffect> effect = CompileShaderEffect(kGlowDotSource).effect;
    return effect;
}

// out is overwritten even when the new surface is refused, so a surface held there before is
// released either way.
void MakeF16Surface(std::shared_ptr<gfx::Surface>& out, const gfx::Surface* base, int width, int height) {
    out = MakeSurfaceBeside(base, gfx::ImageInfo::Make(width, height, gfx::ColorType::kRGBA_F16));
}

std::shared_ptr<gfx::Image> UploadF32Texture(const gfx::Surface* surface, const FloatPixmap& pixels,
                                             gfx::ColorType* outColorType) {
    std::shared_ptr<gfx::Surface> target;
    return UploadF32Texture(target, surface, pixels, outColorType);
}

std::shared_ptr<gfx::Image> UploadF32Texture(std::shared_ptr<gfx::Surface>& kept, const gfx::Surface* surface,
                                             const FloatPixmap& pixels, gfx::ColorType* outColorType) {
    if (!pixels.texels || pixels.width <= 0 || pixels.height <= 0)
        return nullptr;
    const gfx::ImageInfo info = gfx::ImageInfo::Make(pixels.width, pixels.height, gfx::ColorType::kRGBA_F32);
    gfx::GpuContext* context = surface ? surface->Context() : gfx::GpuContext::Current();
    // A kept surface is matched by size and context, not by colour type. One that fell back to
    // half-float is therefore reused as it is, and full float is not tried again until the size or
    // context changes.
    if (!kept || kept->Width() != pixels.width || kept->Height() != pixels.height ||
        kept->Context() != context) {
        kept = MakeSurfaceBeside(surface, info);
        if (!kept)
            MakeF16Surface(kept, surface, pixels.width, pixels.height);
    }
    const std::shared_ptr<gfx::Surface>& target = kept;
    if (!target)
        return nullptr;
    // Reported from the surface, not from info, because the fallback may have changed the type. It
    // is set before the write, so it can be filled in even when the call returns null; the earlier
    // null returns leave it untouched.
    if (outColorType)
        *outColorType = target->Info().colorType;
    // info describes the source texels, which are 32-bit floats even when the target is
    // half-float.
    if (!target->WritePixels(info, pixels.texels, info.MinRowBytes()))
        return nullptr;
    return target->MakeImageSnapshot();
}

std::shared_ptr<gfx::Shader> MakeClampedImageShader(const std::shared_ptr<gfx::Image>& image, int filter) {
    if (!image)
        return nullptr;
    // Any filter value other than 1 samples nearest.
    return image->MakeShader(
        gfx::TileMode::kClamp, gfx::TileMode::kClamp,
        gfx::SamplingOptions(filter == 1 ? gfx::FilterMode::kLinear : gfx::FilterMode::kNearest));
}

void ClearCanvasColor(gfx::Canvas* canvas, uint32_t color) {
    if (!canvas)
        return;
    // Save and Restore bracket the matrix reset so the caller's transform survives the call.
    canvas->Save();
    canvas->ResetMatrix();
    canvas->Clear(color);
    canvas->Restore();
}

float Clamp01(float v) {
    // NaN needs its own test: it fails every ordered comparison and would otherwise fall through
    // and be returned.
    if (std::isnan(v) || v < 0)
        return 0;
    return v > 1 ? 1 : v;
}

SkinViewport ComputeSkinViewport(float left, float top, float right, float bottom, bool design) {
    SkinViewport vp;
    const float w = right - left, h = bottom - top;
    if (design) {
        vp.width = kSkinDesignWidth;
        vp.height = kSkinDesignHeight;
        // The smaller ratio makes the whole design fit. A 2560 x 1526 rect gives min(2, 1520 /
        // 760) = 2. A rect no taller than the allowance would give zero or a negative scale, so
        // the floor keeps it positive and the design then overhangs the rect.
        vp.scale = std::max(std::min(w / kSkinDesignWidth, (h - kDesignHeightAllowance) / kSkinDesignHeight),
                            kMinViewportScale);
    } else {
        vp.width = w;
        vp.height = h;
        vp.scale = 1;
    }
    // Centres the scaled design. With the 2560 x 1526 rect the spare height is 6, so the origin
    // sits 3 below top; without design the spare is zero and the origin is the rect's corner.
    vp.originX = left + (w - vp.scale * vp.width) / 2;
    vp.originY = top + (h - vp.scale * vp.height) / 2;
    return vp;
}

void SeedParticleField(std::span<SeededParticle, kSeededParticleCount> particles) {
    constexpr float kUnit = 1.0f / 16777216.0f; // 2^-24
    uint32_t a = 0x9e3779b9u;
    for (SeededParticle& p : particles) {
        // x, y and phase are three successive outputs of one linear congruential generator, each
        // written as a single multiply-add from a, with unsigned wraparound doing the modulo. The
        // top 24 bits fit a float exactly and give 0 up to just under 1, which is then squeezed
        // into about 0.01..0.99. The start word is fixed, so every call seeds the same field;
        // changing a constant changes all later particles.
        p.x = (float)((a * 1664525u + 1013904223u) >> 8) * kUnit * 0.98f + 0.01f;
        p.y = (float)((a * 389569705u + 1196435762u) >> 8) * kUnit * 0.98f + 0.01f;
        p.vx = p.vy = 0;
        p.homeX = p.x;
        p.homeY = p.y;
        a = a * 0xaf490a95u + 0xd1ccf6e9u;
        p.phase = (float)(a >> 8) * kUnit * 100.0f;
        p.spare = 0;
    }
}

// t is an angle in radians: 0 gives the cusp at (0.25, 0) and pi the far left point at (-0.75, 0).
gfx::Point CardioidPoint(float t) {
    return {0.5f * std::cos(t) - 0.25f * std::cos(2 * t), 0.5f * std::sin(t) - 0.25f * std::sin(2 * t)};
}

const std::string& EmptySkinString() {
    static const std::string empty;
    return empty;
}

void BuildDotBatches(const gfx::Rect& rect, std::span<const gfx::Point> points, float spacing, float scale,
                     bool square, bool singleBatch, DotBatchScratch& out) {
    const float cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
    const float hw = (rect.right - rect.left) / 2, hh = (rect.bottom - rect.top) / 2;
    const float m = std::min(hw, hh);
    std::vector<DotBatch>& batches = out.batches;
    // Only the count is reset; the old batches stay in the vector and are cleared one by one as
    // they are taken again.
    out.used = 0;
    for (const gfx::Point& pt : points) {
        // With square both axes use the shorter half-side, so shapes keep their proportions. In a
        // 200 x 100 rect the point (1, 1) at scale 1 lands 50 right of the centre, or 100 without
        // square, and 50 above it either way, as canvas y grows downwards.
        const float x = cx + (square ? m : hw) * pt.x * scale;
        const float y = cy - (square ? m : hh) * pt.y * scale;
        DotBatch* chosen = nullptr;
        if (singleBatch) {
            if (out.used > 0)
                chosen = &batches[0];
        } else {
            // First fit: a dot goes into the earliest batch without a clash. With spacing 4 and
            // equal y, dots at x = 0, 3 and 5 go to batches 0, 1 and 0. Each dot is compared with
            // those already placed, so the work can grow with the square of the point count.
            for (std::size_t i = 0; i < out.used && !chosen; ++i) {
                bool clash = false;
                for (const gfx::Point& d : batches[i])
                    if (std::fabs(x - d.x) < spacing && std::fabs(y - d.y) < spacing) {
                        clash = true;
                        break;
                    }
                if (!clash)
                    chosen = &batches[i];
            }
        }
        if (!chosen) {
            if (out.used == batches.size())
                batches.emplace_back();
            // The pointer is taken after emplace_back, which may move the whole vector.
            chosen = &batches[out.used++];
            chosen->clear();
        }
        chosen->push_back({x, y});
    }
}

std::vector<DotBatch> BuildDotBatches(const gfx::Rect& rect, std::span<const gfx::Point> points,
                                      float spacing, float scale, bool square, bool singleBatch) {
    DotBatchScratch scratch;
    BuildDotBatches(rect, points, spacing, scale, square, singleBatch, scratch);
    scratch.batches.resize(scratch.used);
    // A member of a local is not moved implicitly on return, so without std::move the batches
    // would be copied.
    return std::move(scratch.batches);
}

namespace {

constexpr gfx::Point kDotCorners[6] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};

// The two-triangle quads of one batch into the builder; null when it has no dots.
const gfx::Vertices* FillDotBatchMesh(const DotBatch& batch, float size, gfx::VertexBuilder& mesh) {
    // Corners are -1 or 1 on each axis, so half the size spans the full dot: size 8 at (10, 10)
    // covers 6..14. The same corners serve as texture coordinates, which puts the glow effect's
    // zero at radius 1 on the quad's edge.
    const float half = size / 2;
    mesh.Reset(gfx::Vertices::Mode::kTriangles, int(batch.size() * 6), 0, true);
    gfx::Point* positions = mesh.Positions();
    gfx::Point* texCoords = mesh.TexCoords();
    for (const gfx::Point& c : batch)
        for (const gfx::Point& k : kDotCorners) {
            *positions++ = {c.x + k.x * half, c.y + k.y * half};
            *texCoords++ = k;
        }
    return mesh.Finish();
}

} // namespace

std::shared_ptr<gfx::Vertices> MakeDotBatchVertices(const DotBatch& batch, float size) {
    gfx::VertexBuilder mesh;
    if (!FillDotBatchMesh(batch, size, mesh))
        return nullptr;
    // The builder is local, so its arrays are copied into an object that outlives this call.
    return gfx::Vertices::MakeCopy(gfx::Vertices::Mode::kTriangles, mesh.VertexCount(), mesh.Positions(),
                                   mesh.TexCoords());
}

namespace {

bool DrawBatchList(gfx::Canvas* canvas, const DotBatch* batches, std::size_t count, float size,
                   const gfx::Paint& paint, gfx::VertexBuilder& mesh) {
    for (std::size_t i = 0; i < count; ++i) {
        if (batches[i].empty())
            continue;
        // The one builder is refilled for each batch, so a batch has to be drawn before the next
        // is built. A failure stops here with the earlier batches already drawn.
        const gfx::Vertices* made = FillDotBatchMesh(batches[i], size, mesh);
        if (!made)
            return false;
        if (canvas)
            canvas->DrawVertices(made, gfx::BlendMode::kModulate, paint);
    }
    return true;
}

} // namespace

bool DrawDotBatches(gfx::Canvas* canvas, DotBatchScratch& scratch, float size, const gfx::Paint& paint) {
    return DrawBatchList(canvas, scratch.batches.data(), scratch.used, size, paint, scratch.mesh);
}

bool DrawDotBatches(gfx::Canvas* canvas, const std::vector<DotBatch>& batches, float size,
                    const gfx::Paint& paint) {
    gfx::VertexBuilder mesh;
    return DrawBatchList(canvas, batches.data(), batches.size(), size, paint, mesh);
}

void DrawGlowDots(gfx::Canvas* canvas, const gfx::Rect& rect, std::span<const gfx::Point> points,
                  const float (&color)[3], float alpha, float dotSize, float scale, bool square,
                  bool singleBatch, DotBatchScratch* scratch) {
    const auto& effect = GetGlowDotEffect();
    if (!canvas || points.empty() || !effect)
        return;
    gfx::RuntimeEffectBuilder builder(effect);
    const auto* colorUniform = effect->FindUniform("color");
    if (colorUniform && colorUniform->type == gfx::RuntimeEffect::UniformType::kFloat3)
        builder.SetUniform("color", color, sizeof color);
    // The effect squares its falloff after multiplying by alpha, so an alpha of 0.5 leaves a
    // quarter of the colour at a dot's centre.
    const auto* alphaUniform = effect->FindUniform("alpha");
    if (alphaUniform && alphaUniform->type == gfx::RuntimeEffect::UniformType::kFloat)
        builder.SetUniform("alpha", alpha);
    gfx::Paint paint;
    paint.shader = builder.MakeShader();
    paint.blendMode = gfx::BlendMode::kPlus;
    paint.antiAlias = false;
    DotBatchScratch local;
    DotBatchScratch& batches = scratch != nullptr ? *scratch : local;
    // The dot size doubles as the spacing, so quads within a batch do not overlap unless
    // singleBatch puts all dots together.
    BuildDotBatches(rect, points, dotSize, scale, square, singleBatch, batches);
    DrawDotBatches(canvas, batches, dotSize, paint);
}

float ComputeTraceScale(const gfx::Canvas* canvas, const gfx::Rect& rect) {
    const gfx::Matrix m = canvas ? canvas->GetTotalMatrix() : gfx::Matrix();
    const gfx::Rect mapped = m.MapRect(rect);
    // Measured after the canvas matrix, in device pixels. A 1080-unit square under a scale of 2
    // maps to 2160, giving 2 device pixels, and dividing by the factor 2 returns 1 canvas unit.
    float s = std::min(mapped.Width(), mapped.Height()) / kTraceReferencePixels;
    s = std::clamp(s, kTraceScaleMin, kTraceScaleMax);
    const float factor = canvas ? m.GetMaxScale() : 1.0f;
    return s / (factor > 0 ? factor : 1.0f);
}

} // namespace qvskia::skin
