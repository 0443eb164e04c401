/*
 * Draws one-pixel additive lines and soft dots for normalised curves, and keeps the square field
 * in which their light accumulates and fades. Points pass through MapTracePoint into a path that
 * goes out in a single draw, reusing the caller's TraceScratch, whose contents last only until the
 * next call that takes it. The trail works with two surfaces: Ensure makes them, BeginStep writes
 * the decayed current one into the other, the caller deposits on the canvas it returns, and Commit
 * makes that one current for Present. The shader effects are compiled on first use and shared by
 * all trails.
 */
#include "skins/phosphor/phosphor_trace_kit.h"

#include "gfx/gpu_context.h"
#include "gfx/paint.h"
#include "gfx/shader.h"

#include <algorithm>
#include <cmath>

namespace qvskia::phosphor {

using namespace qvskia::skin;

namespace {

constexpr gfx::Color4f kPhosphorGround{0.035f, 0.04f, 0.06f, 1.0f};
constexpr int kMaxTrailEdge = 1024;

// p: the dot's own coordinates, unit radius. color: linear rgb; alpha: deposit strength. The alpha
// is kept so that the trail's coverage grows with every deposit.
constexpr const char* kTrailDotSource = R"(
uniform float3 color;
uniform float alpha;
float4 main(float2 p) {
    float t = clamp(1.0 - length(p), 0.0, 1.0);
    float a = t * t * (3.0 - 2.0 * t) * alpha;
    return float4(color * a * a, a);
}
)";

constexpr const char* kAdditiveBlenderSource = R"(
float4 main(float4 src, float4 dst) {
    return src + dst;
}
)";

// field: the trail, in its pixels; decay: exp(-step / decay time).
constexpr const char* kTrailDecaySource = R"(
uniform shader field;
uniform float decay;
float4 main(float2 p) {
    return min(field.eval(p) * decay, float4(1.8));
}
)";

// field: the square trail; rect: (left, top, width, height) of the skin; edge: the field's side in
// pixels. The field fills 92 % of the shorter side, centred; outside it nothing is added.
constexpr const char* kTrailPresentSource = R"(
uniform shader field;
uniform float4 rect;
uniform float edge;
float4 main(float2 p) {
    float2 uv = (p - rect.xy) / rect.zw;
    float2 q = (uv - 0.5) * 2.0;
    float aspect = rect.z / rect.w;
    if (aspect > 1.0) {
        q.x *= aspect;
    } else {
        q.y /= aspect;
    }
    float2 t = q / 0.92 * 0.5 + 0.5;
    if (t.x < 0.0 || t.x > 1.0 || t.y < 0.0 || t.y > 1.0) {
        return float4(0.0);
    }
    float3 raw = field.eval(t * edge).rgb;
    float3 tm = 1.0 - exp(-max(raw, float3(0.0)));
    float a = max(tm.r, max(tm.g, tm.b));
    return float4(tm * a, 1.0);
}
)";

// Reads from a snapshot, so the shader keeps the content of this moment. Linear filtering matters
// when presenting, where the field is stretched to a rect of another size.
std::shared_ptr<gfx::Shader> TrailShader(const std::shared_ptr<gfx::Surface>& surface) {
    return surface->MakeImageSnapshot()->MakeShader(gfx::TileMode::kClamp, gfx::TileMode::kClamp,
                                                    gfx::SamplingOptions(gfx::FilterMode::kLinear));
}

} // namespace

void FillPhosphorBackground(gfx::Canvas* canvas, const gfx::Rect& rect) {
    gfx::Paint paint;
    paint.SetColor4f(kPhosphorGround);
    paint.SetBlendMode(gfx::BlendMode::kSrc);
    canvas->DrawRect(rect, paint);
}

// The y axis is flipped, from up to down. In a 400 x 200 rect at the origin with scale 1, (0.5,
// 0.5) maps to (300, 50); with square both half sides become 100 and it maps to (250, 50).
gfx::Point MapTracePoint(gfx::Point p, const gfx::Rect& rect, float scale, bool square) {
    const double cx = (double(rect.left) + double(rect.right)) * 0.5;
    const double cy = (double(rect.top) + double(rect.bottom)) * 0.5;
    double hx = rect.Width() * 0.5, hy = rect.Height() * 0.5;
    if (square)
        hx = hy = std::min(hx, hy);
    return {float(cx + hx * p.x * scale), float(cy - hy * p.y * scale)};
}

float CanvasMaxScale(const gfx::Canvas* canvas) {
    if (canvas == nullptr)
        return 1.0f;
    const float s = canvas->GetTotalMatrix().GetMaxScale();
    // Values that are not above zero, NaN included, become 1, so callers can divide by the result.
    return s > 0.0f ? s : 1.0f;
}

namespace {

gfx::Paint PolylinePaint(const gfx::Canvas* canvas, const float (&color)[3], float strength,
                         bool blenderMode) {
    gfx::Paint paint;
    paint.SetStyle(gfx::Paint::Style::kStroke);
    // The stroke width is in canvas units, so it is divided by the matrix scale: at scale 2 a
    // width of 0.5 covers one device pixel.
    paint.SetStrokeWidth(1.0f / CanvasMaxScale(canvas));
    paint.SetAntiAlias(false);
    if (blenderMode) {
        const float a = strength;
        paint.SetColor4f({color[0] * a, color[1] * a, color[2] * a, a});
        if (const auto& blender = GetAdditiveBlender().effect)
            paint.SetBlender(gfx::RuntimeEffectBuilder(blender).MakeBlender());
    } else {
        // The strength is squared into the colour and alpha left at 1, so strength 0.5 adds a
        // quarter of the colour.
        const float a2 = strength * strength;
        paint.SetColor4f({color[0] * a2, color[1] * a2, color[2] * a2, 1.0f});
        paint.SetBlendMode(gfx::BlendMode::kPlus);
    }
    return paint;
}

} // namespace

void DrawPhosphorSegments(gfx::Canvas* canvas, const gfx::Rect& rect, std::span<const gfx::Point> endpoints,
                          const float (&color)[3], float strength, float scale, bool square,
                          TraceScratch& scratch) {
    if (canvas == nullptr || endpoints.size() < 2)
        return;
    gfx::Path& path = scratch.path;
    path.Reset();
    // Takes the endpoints in pairs; an odd last point has no partner and is left out.
    for (std::size_t i = 0; i + 1 < endpoints.size(); i += 2) {
        const gfx::Point a = MapTracePoint(endpoints[i], rect, scale, square);
        const gfx::Point b = MapTracePoint(endpoints[i + 1], rect, scale, square);
        path.MoveTo(a.x, a.y);
        path.LineTo(b.x, b.y);
    }
    canvas->DrawPath(path, PolylinePaint(canvas, color, strength, false));
}

void DrawPhosphorPolyline(gfx::Canvas* canvas, const gfx::Rect& rect, std::span<const gfx::Point> points,
                          const float (&color)[3], float strength, float scale, bool square, bool blenderMode,
                          TraceScratch& scratch) {
    if (canvas == nullptr || points.size() < 2)
        return;
    gfx::Path& path = scratch.path;
    path.Reset();
    const gfx::Point first = MapTracePoint(points[0], rect, scale, square);
    path.MoveTo(first.x, first.y);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const gfx::Point p = MapTracePoint(points[i], rect, scale, square);
        path.LineTo(p.x, p.y);
    }
    canvas->DrawPath(path, PolylinePaint(canvas, color, strength, blenderMode));
}

bool CanDrawTraces(const gfx::Canvas* canvas, const gfx::Rect& rect) {
    return canvas != nullptr && rect.right > rect.left && rect.bottom > rect.top &&
           GetGlowDotEffect() != nullptr;
}

void DrawPhosphorLine(gfx::Canvas* canvas, const gfx::Rect& rect, gfx::Point a, gfx::Point b,
                      const float (&color)[3], float strength, TraceScratch& scratch) {
    const gfx::Point line[2] = {a, b};
    DrawPhosphorPolyline(canvas, rect, line, color, strength, 1.0f, false, false, scratch);
}

void DrawGraticule(gfx::Canvas* canvas, const gfx::Rect& rect, const float (&color)[3], float gridStrength,
                   float axisStrength, TraceScratch& scratch) {
    // Zero is missing because the horizontal axis is drawn below at its own strength; there is no
    // vertical centre line. Each line is a separate additive draw, so crossings come out brighter.
    for (const float d : {-0.75f, -0.5f, -0.25f, 0.25f, 0.5f, 0.75f}) {
        DrawPhosphorLine(canvas, rect, {d, -0.9f}, {d, 0.9f}, color, gridStrength, scratch);
        DrawPhosphorLine(canvas, rect, {-0.95f, d}, {0.95f, d}, color, gridStrength, scratch);
    }
    DrawPhosphorLine(canvas, rect, {-0.95f, 0}, {0.95f, 0}, color, axisStrength, scratch);
}

bool DepositGlowDots(gfx::Canvas* canvas, const gfx::Rect& rect, std::span<const gfx::Point> points,
                     const float (&color)[3], float alpha, float dotSize, TraceScratch& scratch) {
    // This test comes before the canvas and effect checks, so an empty curve counts as success
    // even where nothing could be drawn.
    if (points.empty())
        return true;
    const auto& dot = GetTrailDotEffect().effect;
    const auto& blender = GetAdditiveBlender().effect;
    if (canvas == nullptr || !dot || !blender)
        return false;
    BuildDotBatches(rect, points, dotSize, 1.0f, false, false, scratch.dots);
    gfx::RuntimeEffectBuilder builder(dot);
    builder.SetUniform("color", color);
    // The shader squares alpha into the colour but not into the coverage: at a dot's centre alpha
    // 0.5 adds 0.25 of the colour and 0.5 of alpha.
    builder.SetUniform("alpha", alpha);
    std::shared_ptr<gfx::Shader> shader = builder.MakeShader();
    if (!shader)
        return false;
    gfx::Paint paint;
    paint.SetShader(std::move(shader));
    paint.SetBlender(gfx::RuntimeEffectBuilder(blender).MakeBlender());
    return DrawDotBatches(canvas, scratch.dots, dotSize, paint);
}

void SmoothPolyline(PointList& points, int passes, bool keepX) {
    const std::size_t n = points.size();
    if (n < 4)
        return;
    for (int pass = 0; pass < passes; ++pass) {
        // left holds the neighbour's value from before this pass, since its slot has already been
        // overwritten; this keeps the smoothing symmetric. One pass turns the heights 0, 0, 4, 0,
        // 0 into 0, 1, 2, 1, 0.
        gfx::Point left = points[0];
        for (std::size_t j = 1; j + 1 < n; ++j) {
            const gfx::Point self = points[j];
            const gfx::Point right = points[j + 1];
            if (!keepX)
                points[j].x = (left.x + 2.0f * self.x + right.x) * 0.25f;
            points[j].y = (left.y + 2.0f * self.y + right.y) * 0.25f;
            left = self;
        }
    }
}

// At least one slot is made, because PushFront and the index operator take a remainder by the slot
// count.
CurveHistory::CurveHistory(int capacity, int pointsPerCurve) : slots_(std::size_t(std::max(capacity, 1))) {
    for (PointList& list : slots_)
        list.reserve(std::size_t(pointsPerCurve));
}

PointList& CurveHistory::PushFront() {
    const int capacity = int(slots_.size());
    // The head steps backwards through the ring, so older curves follow it at rising indices: with
    // capacity 3 it goes 0, 2, 1, 0. Once the ring is full, the slot it reaches is the oldest.
    // Clearing the list keeps its memory for the caller to refill.
    head_ = (head_ + capacity - 1) % capacity;
    count_ = std::min(count_ + 1, capacity);
    PointList& list = slots_[std::size_t(head_)];
    list.clear();
    return list;
}

// i has to lie in 0..Size() - 1; the index wraps round the ring and is not compared with the
// count.
const PointList& CurveHistory::operator[](int i) const {
    return slots_[std::size_t((head_ + i) % int(slots_.size()))];
}

const gfx::RuntimeEffect::Result& GetTrailDotEffect() {
    // Compiled on the first call and kept for the life of the program. A failed result is kept
    // too, so the compilation is not tried again; the getters below work the same way.
    static const gfx::RuntimeEffect::Result result = CompileShaderEffect(kTrailDotSource);
    return result;
}

const gfx::RuntimeEffect::Result& GetAdditiveBlender() {
    static const gfx::RuntimeEffect::Result result = CompileBlenderEffect(kAdditiveBlenderSource);
    return result;
}

const gfx::RuntimeEffect::Result& GetTrailDecayEffect() {
    static const gfx::RuntimeEffect::Result result = CompileShaderEffect(kTrailDecaySource);
    return result;
}

const gfx::RuntimeEffect::Result& GetTrailPresentEffect() {
    static const gfx::RuntimeEffect::Result result = CompileShaderEffect(kTrailPresentSource);
    return result;
}

int TrailEdge(int k, int detailSize) {
    // The product is formed in 64 bits so that a large detail size cannot overflow before the
    // clamp. With k = 3, detail 300 gives 900 and 400 is cut to 1024.
    return int(std::clamp(std::int64_t(k) * detailSize, std::int64_t(1), std::int64_t(kMaxTrailEdge)));
}

bool TrailField::Ensure(gfx::Canvas* canvas, int newEdge, bool* remade) {
    if (remade != nullptr)
        *remade = false;
    if (newEdge == edge && Ready())
        return true;
    const gfx::Surface* base = canvas != nullptr ? canvas->GetSurface() : nullptr;
    for (auto& surface : surfaces) {
        MakeF16Surface(surface, base, newEdge, newEdge);
        if (!surface) {
            // Both surfaces are dropped if either fails, so Ready() turns false and the next call
            // tries again instead of running with half a pair.
            surfaces[0].reset();
            surfaces[1].reset();
            edge = 0;
            return false;
        }
        surface->GetCanvas()->Clear(gfx::Color4f{0, 0, 0, 0});
    }
    edge = newEdge;
    current = 0;
    if (remade != nullptr)
        *remade = true;
    return true;
}

// A separate target is needed because the decay shader samples the current surface while writing.
// The source mode replaces whatever the target held from two steps ago. Until Commit the current
// trail is unchanged, so a step given up halfway does not show.
gfx::Canvas* TrailField::BeginStep(float decay) {
    const auto& effect = GetTrailDecayEffect().effect;
    if (!Ready() || !effect)
        return nullptr;
    gfx::RuntimeEffectBuilder builder(effect);
    builder.SetChild("field", TrailShader(surfaces[current]));
    builder.SetUniform("decay", decay);
    std::shared_ptr<gfx::Shader> shader = builder.MakeShader();
    if (!shader)
        return nullptr;
    gfx::Paint paint;
    paint.SetShader(std::move(shader));
    paint.SetBlendMode(gfx::BlendMode::kSrc);
    gfx::Canvas* other = surfaces[current ^ 1]->GetCanvas();
    other->DrawPaint(paint);
    return other;
}

// Needs a canvas that is not null. The shader maps each channel by 1 - exp(-raw) and multiplies by
// the largest result, which darkens faint light: a grey of raw 1 becomes 0.632 and then 0.40. The
// sum goes on top of what rect already holds, so the ground must be drawn first.
void TrailField::Present(gfx::Canvas* canvas, const gfx::Rect& rect) const {
    const auto& effect = GetTrailPresentEffect().effect;
    if (!Ready() || !effect)
        return;
    gfx::RuntimeEffectBuilder builder(effect);
    builder.SetChild("field", TrailShader(surfaces[current]));
    const float r[4] = {rect.left, rect.top, rect.Width(), rect.Height()};
    builder.SetUniform("rect", r);
    builder.SetUniform("edge", float(edge));
    gfx::Paint paint;
    paint.SetShader(builder.MakeShader());
    paint.SetBlendMode(gfx::BlendMode::kPlus);
    canvas->DrawRect(rect, paint);
}

std::string TrailStatusText(const TrailField& trail) {
    const std::string halo = GetGlowDotEffect() ? "" : "glow dot effect did not compile";
    return "halo: " + halo + "; deposit: " + GetTrailDotEffect().errorText +
           "; blend: " + GetAdditiveBlender().errorText + "; decay: " + GetTrailDecayEffect().errorText +
           "; present: " + GetTrailPresentEffect().errorText +
           "; targets=" + (trail.Ready() ? "ready" : "not allocated");
}

} // namespace qvskia::phosphor
