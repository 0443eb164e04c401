/*
 * Simulates a pond of fish and draws it in two stages. Step advances the pond state; Draw rebuilds
 * each fish as triangle strips from its spine, paints them into a square half-float layer, and
 * then runs a water shader that samples that layer with a ripple-driven offset. Both start with
 * Prepare, which makes the layer, checks the shaders and places the fish, so neither depends on
 * the other having run. Fish and ripples are kept in units of the square field, and only the mesh
 * drawing and the final shader convert to pixels.
 */
#include "skins/simulations/koi_pond_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"
#include "skins/simulations/field_passes.h"
#include "skins/simulations/ink_pass_sources.h"

#include "gfx/paint.h"
#include "gfx/vertices.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMinLayer = 128, kMaxLayer = 2048;
// Twelve spine segments of four samples each, plus the end point: 12 * 4 + 1 = 49.
constexpr int kCentreSamples = 49; // Catmull-Rom samples along the bent spine

// Needs ink_accurate_sin, which BuildKoiWaterSource puts in front. A ripple is a ring of radius
// 0.16 * age that fades with the square of its remaining life: at age 1.3 the radius is 0.208 and
// the fade 0.25. The slope of the ripple height, taken over a distance of 0.01, shifts the fish
// lookup. Scaling by maxOffset / (maxOffset + length) keeps that shift shorter than maxOffset
// without a hard stop. The fish colour counts as premultiplied, and colour / (1 + colour) brings
// bright values below 1.
const char* const kWaterBody = R"(
uniform shader fish;       // the fish layer, linear
uniform float4 rect;       // skin rect: left, top, width, height (pixels)
uniform float2 fieldScale; // share of the square field the view shows on each axis
uniform float edge;        // fish layer side, pixels
uniform float time;        // frame time, seconds
uniform float maxOffset;   // refraction bound in field units (0: unbounded)
uniform float4 ripples[24]; // x, y (field), start time (s), strength
float kh(float2 p) { return fract(ink_accurate_sin(dot(p, float2(12.9898, 78.233))) * 43758.5453); }
float vn(float2 p) {
  float2 i = floor(p); float2 f = fract(p); float2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(kh(i), kh(i + float2(1.0, 0.0)), u.x), mix(kh(i + float2(0.0, 1.0)), kh(i + float2(1.0, 1.0)), u.x), u.y);
}
float fb(float2 p) {
  float s = 0.0; float a = 0.5;
  for (int o = 0; o < 4; o++) { s += a * vn(p); a *= 0.5; p *= 2.03; }
  return s;
}
float rh(float2 q) {
  float h = 0.0;
  for (int i = 0; i < 24; i++) {
    float4 r = ripples[i];
    float age = time - r.z;
    if (age < 0.0 || age >= 2.6) continue;
    float d = (length(q - r.xy) - 0.16 * age) / 0.035;
    float e = 1.0 - age / 2.6;
    h += r.w * sin(6.2831853 * d) * exp(-d * d) * e * e;
  }
  return h;
}
float4 main(float2 xy) {
  float2 uv = ((xy - rect.xy) / rect.zw - 0.5) * fieldScale + 0.5;
  float2 rot = float2(uv.x * 0.7660444431 - uv.y * 0.6427876097, uv.x * 0.6427876097 + uv.y * 0.7660444431);
  float na = fb(uv * 5.0 + float2(0.0, 0.011 * time));
  float nb = fb(rot * 7.3 + float2(-0.014 * time, 3.7));
  float3 water = mix(float3(0.02, 0.10, 0.09), float3(0.05, 0.18, 0.16), clamp(0.5 * na + 0.5 * nb, 0.0, 1.0));
  float h = rh(uv);
  water += 0.09 * max(0.0, h) - 0.06 * max(0.0, -h);
  float2 g = float2(rh(uv + float2(0.01, 0.0)) - h, rh(uv + float2(0.0, 0.01)) - h) / 0.01;
  float2 offset = 0.0025 * g;
  if (maxOffset > 0.0) offset *= maxOffset / (maxOffset + length(offset));
  float4 f = fish.eval((uv + offset) * edge);
  float3 colour = f.rgb + water * (1.0 - clamp(f.a, 0.0, 1.0));
  return float4(colour / (1.0 + colour), 1.0);
}
)";

gfx::Point Normalise(gfx::Point v) {
    const float len = std::hypot(v.x, v.y);
    // Points that coincide have no direction; returning (1, 0) keeps a division by zero out of the
    // mesh.
    return len > 1e-6f ? gfx::Point{v.x / len, v.y / len} : gfx::Point{1, 0};
}
gfx::Point Add(gfx::Point a, gfx::Point b) {
    return {a.x + b.x, a.y + b.y};
}
gfx::Point Sub(gfx::Point a, gfx::Point b) {
    return {a.x - b.x, a.y - b.y};
}
gfx::Point Mul(gfx::Point a, float s) {
    return {a.x * s, a.y * s};
}
// A quarter turn that keeps the length, so the perpendicular of a unit tangent can be scaled
// straight to a half-width.
gfx::Point Perp(gfx::Point t) {
    return {-t.y, t.x};
}

// Half-width profile of the body from the nose (0) to the tail (1).
float Profile(float u) {
    static const float kKeys[][2] = {{0, 0.55f},     {0.04f, 0.8f},  {0.1f, 0.94f},
                                     {0.2f, 0.93f},  {0.34f, 1.0f},  {0.55f, 0.78f},
                                     {0.72f, 0.54f}, {0.86f, 0.26f}, {1.0f, 0.15f}};
    u = std::clamp(u, 0.0f, 1.0f);
    for (std::size_t k = 0; k + 1 < std::size(kKeys); ++k) {
        if (u <= kKeys[k + 1][0]) {
            const float s = (u - kKeys[k][0]) / (kKeys[k + 1][0] - kKeys[k][0]);
            // Smoothstep between neighbouring keys, so the slope is zero at each key and the
            // outline has no kinks. For u = 0.07, halfway from 0.04 to 0.1, the result is 0.8 +
            // 0.5 * 0.14 = 0.87.
            return kKeys[k][1] + s * s * (3 - 2 * s) * (kKeys[k + 1][1] - kKeys[k][1]);
        }
    }
    return kKeys[std::size(kKeys) - 1][1];
}

} // namespace

std::string BuildKoiWaterSource() {
    return std::string(InkAccurateSineSource()) + kWaterBody;
}

const gfx::RuntimeEffect::Result& GetKoiWaterEffect() {
    // Compiled once; a failure is kept as well, and Prepare then refuses every frame.
    static const gfx::RuntimeEffect::Result r = gfx::RuntimeEffect::MakeForShader(BuildKoiWaterSource());
    return r;
}

int KoiFishLayerSize(float dw, float dh) {
    // Twice the longer device side within the limits: 500 pixels give a layer of 1000, while 1200
    // would give 2400 and are held at 2048.
    return std::clamp(int(std::lround(2 * std::max(dw, dh))), kMinLayer, kMaxLayer);
}

// Fills the caller's meshes in field units, with the points ordered for triangle strips. The local
// coordinates hold the place along the part, 0 to 1, and the side, -1 or 1. The literals 12 and 48
// assume 13 spine points, so a change to kKoiSpinePoints must be carried through to them and to
// kCentreSamples.
void BuildKoiBody(const KoiFish& f, float glowBase, KoiMesh& body, KoiMesh (&fins)[2], KoiMesh (&tail)[2]) {
    const float g = std::clamp(f.glowOffset + glowBase, 0.02f, 1.1f);
    // The floor on the activity keeps a slight sway in a fish at rest.
    const float A = std::min(0.2f * g + 0.07f, 0.35f) * std::max(f.activity, 0.12f) * f.length * 0.018f;
    gfx::Point bent[kKoiSpinePoints];
    const auto point = [&](int i) { return gfx::Point{f.X(i), f.Y(i)}; };
    for (int i = 0; i < kKoiSpinePoints; ++i) {
        // The tangent comes from the two neighbours, with the index clamped at the ends so that
        // the nose and the last point use a one-sided difference.
        const gfx::Point t = Normalise(Sub(point(std::min(i + 1, 12)), point(std::max(i - 1, 0))));
        // The weight is 0 at the nose and 1 at the last point, so the head holds still while the
        // tail swings. The lag of 0.55 radians a point makes the wave travel towards the tail.
        const float w = std::pow(float(i) / 12, 0.75f) * A * std::sin(f.swimPhase - 0.55f * float(i));
        bent[i] = Add(point(i), Mul(Perp(t), w));
    }
    gfx::Point samples[kCentreSamples];
    for (int s = 0; s < 12; ++s) {
        // The end points stand in for the missing neighbours of the first and last segments. At t
        // = 0 the formula gives P1 exactly, so the curve passes through every bent point.
        const gfx::Point P0 = bent[std::max(s - 1, 0)], P1 = bent[s], P2 = bent[s + 1],
                         P3 = bent[std::min(s + 2, 12)];
        for (int q = 0; q < 4; ++q) {
            const float t = 0.25f * float(q), t2 = t * t, t3 = t2 * t;
            samples[s * 4 + q] = {
                0.5f * (2 * P1.x + (P2.x - P0.x) * t + (2 * P0.x - 5 * P1.x + 4 * P2.x - P3.x) * t2 +
                        (3 * P1.x - P0.x + P3.x - 3 * P2.x) * t3),
                0.5f * (2 * P1.y + (P2.y - P0.y) * t + (2 * P0.y - 5 * P1.y + 4 * P2.y - P3.y) * t2 +
                        (3 * P1.y - P0.y + P3.y - 3 * P2.y) * t3)};
        }
    }
    // The loop stops a quarter of a segment short, at sample 47, so the last point is set here.
    samples[48] = bent[12];
    const auto W = [&](float u) { return Profile(u) * f.length * 0.0155f; };

    body.positions.clear();
    body.local.clear();
    const gfx::Point t0 = Normalise(Sub(samples[1], samples[0]));
    const float w0 = W(0);
    // Two extra points ahead of the first sample, at 0.42 of its half-width, close the head with a
    // blunt end. They share u = 0 with the first pair.
    const gfx::Point nose = Sub(samples[0], Mul(t0, 0.9f * w0));
    const gfx::Point side = Mul(Perp(t0), 0.42f * w0);
    body.positions.push_back(Add(nose, side)), body.local.push_back({0, 1});
    body.positions.push_back(Sub(nose, side)), body.local.push_back({0, -1});
    for (int j = 0; j < kCentreSamples; ++j) {
        const float u = float(j) / 48;
        const gfx::Point t = Normalise(Sub(samples[std::min(j + 1, 48)], samples[std::max(j - 1, 0)]));
        const gfx::Point n = Mul(Perp(t), W(u));
        // Left and right points alternate, as a triangle strip needs; swapping them for only some
        // samples would fold the body over itself.
        body.positions.push_back(Add(samples[j], n)), body.local.push_back({u, 1});
        body.positions.push_back(Sub(samples[j], n)), body.local.push_back({u, -1});
    }

    for (int k = 0; k < 2; ++k) {
        const float s = k == 0 ? 1.0f : -1.0f;
        KoiMesh& m = fins[k];
        m.positions.clear();
        m.local.clear();
        // Four fifths of the way from sample 16 to 17, about u = 0.35, close to the widest part of
        // the profile. The half-width below is blended with the same weights so that the fin root
        // meets the edge.
        const gfx::Point anchor = Add(Mul(samples[17], 0.8f), Mul(samples[16], 0.2f));
        const float wa = 0.8f * W(17.0f / 48) + 0.2f * W(16.0f / 48);
        const gfx::Point t = Normalise(Sub(samples[18], samples[15])), n = Perp(t);
        // Angle between the fin and the straight sideways direction. The tangent points to the
        // tail, so a larger angle sweeps the fin back; it swings around 0.63 radians, about 36
        // degrees.
        const float a = 0.63f + 0.16f * (g + 0.3f) * std::sin(0.8f * f.swimPhase + f.finPhase - 0.35f);
        const gfx::Point d = Add(Mul(t, std::sin(a)), Mul(n, s * std::cos(a)));
        const float len = f.length * 0.03f;
        const gfx::Point root = Add(anchor, Mul(n, wa * 1.02f * s));
        const gfx::Point p = Mul(Perp(d), 0.22f * len);
        const gfx::Point tip = Add(root, Mul(d, len));
        // Root pair first, then the tip pair at 0.3 of the root's width; the local coordinates
        // below follow the same order.
        m.positions = {Sub(root, p), Add(root, p), Sub(tip, Mul(p, 0.3f)), Add(tip, Mul(p, 0.3f))};
        m.local = {{0, -1}, {0, 1}, {1, -1}, {1, 1}};
    }

    const gfx::Point base = samples[48];
    const gfx::Point t = Normalise(Sub(samples[48], samples[47])), n = Perp(t);
    const float wl = W(1), len = f.length * 0.046f;
    // How far the tail opens with speed: 0 up to 0.006, and 1 from (0.045 * g + 0.045) * 1.4
    // upwards. With g = 0.5 the upper end is 0.0945, so a speed of 0.05025 gives one half.
    const float spread =
        std::clamp((f.speed - 0.006f) / std::max((0.045f * g + 0.045f) * 1.4f - 0.006f, 1e-4f), 0.0f, 1.0f);
    const float F = (1 + std::min(0.35f * spread, 0.5f)) * std::max(2 * wl, 1e-5f) * 1.25f;
    // 6.6 is 12 * 0.55, the phase of the last spine point, so the tail carries on the body's wave
    // a further 0.35 radians behind.
    const gfx::Point sw = Mul(n, std::sin(f.swimPhase - 6.6f - 0.35f) * 0.45f * (g + 0.4f) *
                                     (0.75f * f.activity + 0.25f) * len * 0.5f);
    // Each row holds the place along the lobe and the widths of its outer and inner edge.
    static const float kStations[5][3] = {{0, 0.05f, 0.05f},
                                          {0.25f, 0.55f, 0.28f},
                                          {0.5f, 1.0f, 0.36f},
                                          {0.75f, 0.82f, 0.28f},
                                          {1.0f, 0.48f, 0.14f}};
    // The two lobes start from the same point and mirror each other through sigma. Each follows a
    // quadratic curve whose end lies one tail length back and F to the side.
    for (int k = 0; k < 2; ++k) {
        const float sigma = k == 0 ? 1.0f : -1.0f;
        KoiMesh& m = tail[k];
        m.positions.clear();
        m.local.clear();
        const gfx::Point P0 = Add(base, sw);
        const gfx::Point P1 =
            Add(Add(Add(base, Mul(t, 0.55f * len)), Mul(n, 0.55f * F * sigma)), Mul(sw, 0.6f));
        const gfx::Point P2 = Add(Add(Add(base, Mul(t, len)), Mul(n, F * sigma)), sw);
        const auto curve = [&](float q) {
            const float a = (1 - q) * (1 - q), b = 2 * (1 - q) * q, c = q * q;
            return gfx::Point{a * P0.x + b * P1.x + c * P2.x, a * P0.y + b * P1.y + c * P2.y};
        };
        for (const auto& st : kStations) {
            const float q = st[0];
            const gfx::Point Q = curve(q);
            // A short forward difference. At q = 1 the clamp makes it zero, and the direction of
            // the body's end is used instead.
            const gfx::Point dq0 = Sub(curve(std::min(q + 0.02f, 1.0f)), Q);
            const gfx::Point dq = std::hypot(dq0.x, dq0.y) > 1e-6f ? Normalise(dq0) : t;
            const gfx::Point nq = Perp(dq);
            m.positions.push_back(Add(Q, Mul(nq, sigma * st[1] * F * 0.5f))), m.local.push_back({q, 1});
            m.positions.push_back(Sub(Q, Mul(nq, sigma * st[2] * F * 0.5f))), m.local.push_back({q, -1});
        }
    }
}

KoiPondRenderer::KoiPondRenderer() {
    // The body has two nose points and 49 pairs, 100 in all.
    body_.positions.reserve(100);
    body_.local.reserve(100);
    scaled_.reserve(100);
}

void KoiPondRenderer::Reset() {
    fishSurface_.reset();
    surfaceSize_ = 0;
    // Makes the next Prepare place the fish again; the layer dropped above is remade there too.
    pond_.initialised = false;
    pond_.lastTouchSerial = 0;
}

// Must succeed before StepKoi or any drawing: after it the layer, both effects and the placed fish
// exist.
bool KoiPondRenderer::Prepare(gfx::Canvas* canvas, const gfx::Rect& rect) {
    if (canvas == nullptr || rect.IsEmpty())
        return false;
    const float aspect = rect.Width() / std::max(rect.Height(), 1.0f);
    const gfx::Rect device = qvskia::field::DeviceRect(*canvas, rect);
    deviceExtent_ = std::max(device.Width(), device.Height());
    const int size = KoiFishLayerSize(device.Width(), device.Height());
    if (!fishSurface_ || size != surfaceSize_) {
        qvskia::skin::MakeF16Surface(fishSurface_, canvas->GetSurface(), size, size);
        // A failed allocation is recorded as size 0, and the missing surface makes the next frame
        // try again.
        surfaceSize_ = fishSurface_ ? size : 0;
    }
    if (!fishSurface_ || !qvskia::skin::GetKoiFishEffect().effect || !GetKoiWaterEffect().effect)
        return false;
    // The aspect has to be settled before PlaceKoi runs. Fish already in the pond are not placed
    // anew when the view changes shape; only their homes are remapped.
    if (aspect != pond_.aspect) {
        if (pond_.initialised)
            RemapKoiHomes(pond_, aspect);
        else
            pond_.aspect = aspect;
    }
    if (!pond_.initialised)
        PlaceKoi(pond_);
    return true;
}

bool KoiPondRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (!Prepare(canvas, rect))
        return false;
    StepKoi(pond_, frame.input, frame.context);
    for (KoiFish& f : pond_.fish) {
        // The head is a copy of spine point 0, refreshed after StepKoi has moved the spine so that
        // the two agree.
        f.headX = f.X(0);
        f.headY = f.Y(0);
    }
    ++steps_;
    return true;
}

// Draws one strip into the fish layer, with kind 0 for the body, 1 for a fin and 2 for a tail
// lobe. The local coordinates go in as texture coordinates and so are not scaled with the
// positions.
bool KoiPondRenderer::DrawFishPart(const KoiMesh& mesh, const KoiFish& fish, int kind) {
    scaled_.clear();
    for (const gfx::Point& p : mesh.positions)
        scaled_.push_back(Mul(p, float(surfaceSize_)));
    const auto vertices = gfx::Vertices::MakeCopy(gfx::Vertices::Mode::kTriangleStrip, int(scaled_.size()),
                                                  scaled_.data(), mesh.local.data());
    if (!vertices)
        return false;
    gfx::RuntimeEffectBuilder b(qvskia::skin::GetKoiFishEffect().effect);
    b.SetUniform("kind", float(kind));
    // Four patches of four floats each, in the order centre x, centre y, radius x, radius y.
    float patches[16];
    for (int i = 0; i < 4; ++i) {
        const KoiPatch& p = fish.patches[std::size_t(i)];
        patches[i * 4 + 0] = p.x, patches[i * 4 + 1] = p.y, patches[i * 4 + 2] = p.rx,
                        patches[i * 4 + 3] = p.ry;
    }
    b.SetUniform("patches", patches);
    gfx::Paint paint;
    paint.SetShader(b.MakeShader());
    paint.SetAntiAlias(true);
    fishSurface_->GetCanvas()->DrawVertices(vertices.get(), gfx::BlendMode::kModulate, paint);
    return true;
}

// The meshes are scratch storage refilled for every fish, so a fish must be fully drawn before the
// next is built. Later parts and later fish land on top. A part that yields no vertices is passed
// over without stopping the rest.
void KoiPondRenderer::PaintFish() {
    for (const KoiFish& f : pond_.fish) {
        BuildKoiBody(f, pond_.energy, body_, fins_, tail_);
        DrawFishPart(body_, f, 0);
        DrawFishPart(fins_[0], f, 1);
        DrawFishPart(fins_[1], f, 1);
        DrawFishPart(tail_[0], f, 2);
        DrawFishPart(tail_[1], f, 2);
    }
}

bool KoiPondRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (!Prepare(canvas, rect))
        return false;
    // Cleared to transparent, since the shader lets the water through where the fish alpha is low;
    // without it earlier fish positions would remain.
    qvskia::skin::ClearCanvasColor(fishSurface_->GetCanvas(), 0);
    PaintFish();
    const KoiFieldScale s = KoiFieldScaleOf(pond_.aspect);
    gfx::RuntimeEffectBuilder b(GetKoiWaterEffect().effect);
    qvskia::field::SetSurfaceChild(b, "fish", *fishSurface_, 1);
    // The canvas is not translated, so the shader subtracts the corner of the rect itself.
    const float r[4] = {rect.left, rect.top, rect.Width(), rect.Height()};
    b.SetUniform("rect", r);
    b.SetUniform("fieldScale", gfx::Point{s.x, s.y});
    b.SetUniform("edge", float(surfaceSize_));
    // Must run on the same clock as the ripples' start times, because the shader takes their
    // difference as the age.
    b.SetUniform("time", float(frame.Time()));
    // One part in the longest device side: at 1000 pixels the lookup shifts by less than 0.001 of
    // the field. The value is always above 0, so the shader's unbounded case does not arise here.
    b.SetUniform("maxOffset", 1 / std::max(deviceExtent_, 1.0f));
    // The shader declares 24 ripples, so kKoiRipples has to match that number.
    float ripples[kKoiRipples * 4];
    for (int i = 0; i < kKoiRipples; ++i) {
        const KoiRipple& q = pond_.ripples[std::size_t(i)];
        ripples[i * 4 + 0] = q.x, ripples[i * 4 + 1] = q.y, ripples[i * 4 + 2] = q.start,
                        ripples[i * 4 + 3] = q.strength;
    }
    b.SetUniform("ripples", ripples);
    std::shared_ptr<gfx::Shader> shader = b.MakeShader();
    if (!shader)
        return false;
    qvskia::field::PresentInRoundedRect(*canvas, rect, std::move(shader), gfx::BlendMode::kSrcOver, false);
    return true;
}

std::unique_ptr<SkinRenderer> MakeKoiPondRenderer(const SkinMakeArgs&) {
    return std::make_unique<KoiPondRenderer>();
}
