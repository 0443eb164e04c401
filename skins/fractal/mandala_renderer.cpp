/*
 * Draws a kaleidoscope of a Julia set as coloured bands with dark spokes. A step moves the model's
 * phases and springs, samples a coarse grid of the same fractal on the CPU to choose how many
 * escape counts the bands span, and then renders the field; drawing blurs and tone-maps that field
 * onto the canvas. The CPU probe and the field shader repeat one fold, iteration and smooth count,
 * so a change to either must be made in both. The field depends on the current model and detail
 * alone, so it can be rendered again whenever its surface is replaced.
 */
#include "skins/fractal/mandala_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fr = qvskia::fractal;

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kPaletteFadeSeconds = 1.6f;
// The drift starts 1 + 3.5 = 4.5 times as fast, and the extra part falls by a factor of e in 8 s,
// when the boost is about 2.29.
constexpr float kBoostExtra = 3.5f, kBoostRate = 0.125f;
constexpr float kFoldTurnSeconds = 105;
constexpr float kFoldStiffness = 40, kFoldDamping = 12;
constexpr float kSweepSeconds = 210, kRadiusSeconds = 48;
constexpr float kPlaneHalfWidth = 0.65f, kBailout2 = 256;
constexpr int kProbeSide = 20, kMinProbeRecords = 24;
// With a gain of 6 and six cells, the 78th-percentile count q falls at the end of the first band:
// unclamped, the settled span is 6q and the cell number is nu / q. For q = 5 the span is 30, and a
// count of 12 falls at cell 2.4.
constexpr float kProbePercentile = 0.78f, kProbeGain = 6, kMinRampSpan = 8, kMaxRampSpan = 48;
constexpr float kRampAdaptSeconds = 2.5f;
constexpr float kCellCount = 6, kGroutWidth = 0.12f, kSpokeWidth = 0.045f;
constexpr float kTurnSeconds = 120, kBreathSeconds = 20, kBlurTexels = 1.1f;

// The angle is reduced to a full turn, then to a wedge, and the wedge's upper half is mirrored:
// with six folds, 50 degrees becomes 60 - 50 = 10. Spokes darken both edges of the half wedge.
// With six cells band moves in steps of 0.2, and its clamp covers the ramp end, where 6 / 5 would
// give 1.2. The grout factor falls to a tenth where fract(cell) nears 0 or 1, so counts at or past
// the ramp end take it too.
const char* const kFieldSource = R"(
uniform float u_edge;          // field side, pixels
uniform float2 u_c;            // the Julia constant
uniform float u_foldCount;     // mirrored wedges around the centre, may be fractional
uniform float u_foldPhase;     // turn added to every angle, radians
uniform float u_maxIter;       // iteration cap, at most 192
uniform float u_bailout2;      // escape radius squared
uniform float u_planeHalfWidth; // half the plane window across the field
uniform float u_exposure;      // colour gain
uniform float u_rampSpan;      // smooth escape count spanning the bands
uniform float u_cellCount;     // colour bands
uniform float u_groutWidth;    // grout share of a band
uniform float u_spokeWidth;    // spoke half width, radians
uniform float4 u_stopNear;     // OKLab (L, a, b, 0) stops and interior colour
uniform float4 u_stopMid;
uniform float4 u_stopHigh;
uniform float4 u_stopPeak;
uniform float4 u_interiorColor;
float Reduce(float v, float range) {
    float r = v - range * trunc(v / range);
    return r < 0.0 ? r + range : r;
}
float4 main(float2 coord) {
    float2 p = (coord / u_edge - 0.5) * 2.0 * u_planeHalfWidth;
    float n = max(1.0, u_foldCount);
    float w = 6.28318530718 / n;
    float theta = Reduce(atan(p.y, p.x) + u_foldPhase, 6.28318530718);
    float tw = Reduce(theta, w);
    float phi = tw > 0.5 * w ? w - tw : tw;
    float2 z = length(p) * float2(cos(phi), sin(phi));
    float trap = 1e6;
    int maxI = int(u_maxIter);
    int i = 0;
    for (int k = 0; k < 192; ++k) {
        if (k >= maxI) break;
        i = k;
        z = float2(z.x * z.x - z.y * z.y, 2.0 * z.x * z.y) + u_c;
        float m = dot(z, z);
        trap = min(trap, m);
        if (m > u_bailout2) break;
        i = k + 1;
    }
    float3 colour;
    if (i >= maxI) {
        colour = OklabToLinear(mix(u_interiorColor.xyz, u_stopNear.xyz, 0.4 * exp(-8.0 * trap)));
    } else {
        float nu = float(i) + 1.0 - log2(max(log(length(z)), 1e-6));
        float nn = clamp(nu / max(1.0, u_rampSpan), 0.0, 1.0);
        float cells = max(2.0, u_cellCount);
        float cell = nn * cells;
        float band = clamp(floor(cell) / max(1.0, cells - 1.0), 0.0, 1.0);
        float g = clamp(u_groutWidth, 0.001, 0.49);
        float f = fract(cell);
        colour = OklabRamp(band, u_stopNear, u_stopMid, u_stopHigh, u_stopPeak) *
                 mix(0.10, 1.0, smoothstep(0.0, g, min(f, 1.0 - f)));
    }
    colour *= smoothstep(0.0, max(0.001, u_spokeWidth), min(phi, 0.5 * w - phi));
    return float4(colour * u_exposure, 1.0);
}
)";

const char* const kPresentBody = R"(
float4 main(float2 coord) {
    float3 colour = FieldBlur(CoverRotateZoom(coord));
    return float4(colour / (1.0 + colour), 1.0);
}
)";

// clang-format off
// (L, chroma, hue in degrees): near, mid, high, peak, interior.
constexpr float kPaletteLch[kMandalaPaletteCount][5][3] = {
    {{0.02f, 0.02f, 250}, {0.32f, 0.11f, 250}, {0.58f, 0.13f, 290}, {0.82f, 0.10f, 320}, {0.03f, 0.02f, 260}},
    {{0.02f, 0.02f, 290}, {0.34f, 0.12f, 290}, {0.60f, 0.13f, 320}, {0.86f, 0.06f, 340}, {0.03f, 0.02f, 300}},
    {{0.02f, 0.02f, 265}, {0.30f, 0.11f, 265}, {0.56f, 0.14f, 310}, {0.84f, 0.09f, 325}, {0.03f, 0.02f, 270}},
    {{0.02f, 0.02f, 275}, {0.33f, 0.115f, 275}, {0.60f, 0.12f, 300}, {0.88f, 0.05f, 310}, {0.03f, 0.02f, 280}},
};
// clang-format on

const char* const kStopNames[5] = {"u_stopNear", "u_stopMid", "u_stopHigh", "u_stopPeak", "u_interiorColor"};

// fmod keeps the sign of v, and atan2 returns negative angles for half the plane, so a negative
// rest is lifted by one range: -1 over 2 pi gives about 5.28.
float Reduce(float v, float range) {
    const float r = std::fmod(v, range);
    return r < 0 ? r + range : r;
}

float WrapUnit(float v) {
    return v > 1.0f ? v - 1.0f : v;
}

} // namespace

const std::array<MandalaPalette, kMandalaPaletteCount>& MandalaPaletteTable() {
    static const std::array<MandalaPalette, kMandalaPaletteCount> table = [] {
        std::array<MandalaPalette, kMandalaPaletteCount> t{};
        for (int p = 0; p < kMandalaPaletteCount; ++p)
            for (int s = 0; s < 5; ++s)
                fr::OklabFromLch(kPaletteLch[p][s][0], kPaletteLch[p][s][1], kPaletteLch[p][s][2],
                                 &t[std::size_t(p)][std::size_t(s) * 3]);
        return t;
    }();
    return table;
}

const fr::FractalEffect& GetMandalaFieldEffect() {
    static const fr::FractalEffect effect =
        qvskia::skin::CompileShaderEffect((std::string(fr::kOklabGlsl) + kFieldSource).c_str());
    return effect;
}

const fr::FractalEffect& GetMandalaPresentEffect() {
    static const fr::FractalEffect effect =
        qvskia::skin::CompileShaderEffect((std::string(fr::kPresentGlsl) + kPresentBody).c_str());
    return effect;
}

// The CPU twin of the shader's fold. Reducing by 2 pi before the wedge makes a whole turn of phase
// invisible even when the fold count is fractional and the wedges do not divide the circle.
float MandalaFoldAngle(float x, float y, float folds, float phase) {
    const float w = kTwoPi / std::max(folds, 1.0f);
    const float theta = Reduce(std::atan2(y, x) + phase, kTwoPi);
    const float tw = Reduce(theta, w);
    return tw > 0.5f * w ? w - tw : tw;
}

// Room for all 400 samples, so the probe that runs in each step does not reallocate.
MandalaRenderer::MandalaRenderer() {
    probe_.reserve(std::size_t(kProbeSide * kProbeSide));
}

// There is no frame to read the detail from, so the span is fitted for the default one; the next
// step eases it from there.
void MandalaRenderer::Reset() {
    model_ = Model{};
    AdaptRampSpan(-1, kDefaultSkinDetail);
}

// The ramp probe comes last because it reads the fold count and phases moved above it.
void MandalaRenderer::Step(const SkinRenderFrame& frame) {
    Model& m = model_;
    const float t = fr::CappedStep(frame.step);
    if (frame.pointer.flag != 0 && frame.pointer.pressCount != m.lastPressCount) {
        m.lastPressCount = frame.pointer.pressCount;
        // The index starts at 1, six folds, so presses give 7, 8, 10, 12, 5 and then 6 again.
        m.foldIndex = (m.foldIndex + 1) % kMandalaFoldCount;
        m.foldTarget = kMandalaFoldTable[std::size_t(m.foldIndex)];
        m.previousPalette = m.palette;
        m.palette = (m.palette + 1) % kMandalaPaletteCount;
        m.paletteBlend = 0;
    }
    m.energy = fr::FollowNoteEnergy(m.energy, fr::NoteEnergyTarget(frame.notes), t);
    m.paletteBlend = std::min(m.paletteBlend + t / kPaletteFadeSeconds, 1.0f);
    m.runClock += t;
    // Phases add up boosted steps rather than being computed from the clock, so the fading boost
    // changes their speed without a jump.
    const float boost = 1.0f + kBoostExtra * std::exp(-kBoostRate * m.runClock);
    m.foldPhase += kTwoPi / kFoldTurnSeconds * boost * t;
    if (m.foldPhase > 2 * kTwoPi)
        m.foldPhase -= kTwoPi;
    // The count passes through fractions on its way, and meanwhile the last wedge is cut short at
    // the seam.
    m.foldVelocity += ((m.foldTarget - m.foldCount) * kFoldStiffness - m.foldVelocity * kFoldDamping) * t;
    m.foldCount += m.foldVelocity * t;
    m.sweepPhase = WrapUnit(m.sweepPhase + t * boost / kSweepSeconds);
    m.radiusPhase = WrapUnit(m.radiusPhase + t * boost / kRadiusSeconds);
    AdaptRampSpan(t, frame.detailSize);
}

// The phase runs up and back as a triangle wave eased by s * s * (3 - 2s), so the sweep slows to a
// stop at both ends and the wrap from 1 to 0 is unseen. At phase 0.25, s = 0.5 and theta = 0.45 +
// 1.125 = 1.575; rho stays within 1.03..1.10.
gfx::Point MandalaRenderer::JuliaConstant() const {
    const float x = model_.sweepPhase - std::floor(model_.sweepPhase);
    const float s = x < 0.5f ? 2 * x : 2 - 2 * x;
    const float theta = 0.45f + 2.25f * s * s * (3 - 2 * s);
    const float rho = 1.03f + 0.07f * (0.5f + 0.5f * std::sin(kTwoPi * model_.radiusPhase));
    const gfx::Point rim = qvskia::skin::CardioidPoint(theta);
    return {rho * rim.x, rho * rim.y};
}

void MandalaRenderer::AdaptRampSpan(float t, int detail) {
    const gfx::Point c = JuliaConstant();
    const float folds = std::max(model_.foldCount, 1.0f);
    const int cap = fr::IterationCapFor(detail);
    probe_.clear();
    for (int j = 0; j < kProbeSide; ++j) {
        for (int i = 0; i < kProbeSide; ++i) {
            const float x = ((float(i) + 0.5f) / kProbeSide - 0.5f) * 2 * kPlaneHalfWidth;
            const float y = ((float(j) + 0.5f) / kProbeSide - 0.5f) * 2 * kPlaneHalfWidth;
            const float phi = MandalaFoldAngle(x, y, folds, model_.foldPhase);
            const float r = std::hypot(x, y);
            float zx = r * std::cos(phi), zy = r * std::sin(phi);
            for (int k = 0; k < cap; ++k) {
                const float nx = zx * zx - zy * zy + c.x;
                zy = 2 * zx * zy + c.y;
                zx = nx;
                const float m2 = zx * zx + zy * zy;
                if (m2 > kBailout2) {
                    // m2 is above 256, so the inner log exceeds 2.77 and log2 has a valid
                    // argument. Samples that reach the cap add no record.
                    probe_.push_back(float(k) + 1 - std::log2(std::log(std::sqrt(m2))));
                    break;
                }
            }
        }
    }
    const std::size_t n = probe_.size();
    // With few escaping samples the percentile means little, and n - 1 would wrap at zero, so the
    // old span stays.
    if (n < std::size_t(kMinProbeRecords))
        return;
    // With all 400 samples this is index floor(0.78 * 399) = 311; nth_element puts that rank in
    // place without a full sort.
    const auto at = probe_.begin() + std::ptrdiff_t(std::floor(kProbePercentile * float(n - 1)));
    std::nth_element(probe_.begin(), at, probe_.end());
    const float target = std::clamp(kProbeGain * *at, kMinRampSpan, kMaxRampSpan);
    // Easing by elapsed time: 2.5 s closes 63 % of the gap and 0 s closes none.
    const float k = t >= 0 ? 1 - std::exp(-t / kRampAdaptSeconds) : 1.0f;
    model_.rampSpan += (target - model_.rampSpan) * k;
}

void MandalaRenderer::BlendPalette(MandalaPalette& out) const {
    const auto& table = MandalaPaletteTable();
    fr::CrossFade(table[std::size_t(model_.previousPalette % kMandalaPaletteCount)],
                  table[std::size_t(model_.palette % kMandalaPaletteCount)], model_.paletteBlend, out);
}

std::string MandalaRenderer::DescribeStatus() const {
    return "field: " + GetMandalaFieldEffect().errorText +
           "; present: " + GetMandalaPresentEffect().errorText +
           "; target=" + (field_ ? "ready" : "not allocated");
}

bool MandalaRenderer::EffectsReady() const {
    return GetMandalaFieldEffect().effect && GetMandalaPresentEffect().effect;
}

// Reuses the surface while the edge length is unchanged. On failure edge_ returns to 0 and the
// result is false, so the next call tries again; remade tells the caller that the new surface
// still has to be drawn.
bool MandalaRenderer::EnsureSurface(gfx::Canvas* canvas, const gfx::Rect& rect, int detail, bool& remade) {
    remade = false;
    const int edge = fr::FieldEdgeFor(detail, fr::DeviceLongSide(*canvas, rect));
    if (edge == edge_ && field_)
        return true;
    field_ = fr::MakeCompatibleSurface(canvas, edge, edge);
    edge_ = field_ ? edge : 0;
    remade = field_ != nullptr;
    return remade;
}

// Needs field_ to be non-null, so callers run EnsureSurface first. It does not change the model,
// which lets Draw repeat it.
bool MandalaRenderer::RenderField(int detail) {
    MandalaPalette palette;
    BlendPalette(palette);
    gfx::RuntimeEffectBuilder b(GetMandalaFieldEffect().effect);
    b.SetUniform("u_edge", float(edge_));
    b.SetUniform("u_c", JuliaConstant());
    b.SetUniform("u_foldCount", model_.foldCount);
    b.SetUniform("u_foldPhase", model_.foldPhase);
    b.SetUniform("u_maxIter", float(fr::IterationCapFor(detail)));
    b.SetUniform("u_bailout2", kBailout2);
    b.SetUniform("u_planeHalfWidth", kPlaneHalfWidth);
    b.SetUniform("u_exposure", 1.15f * (1 + 0.03f * std::clamp(model_.energy / 1.1f, 0.0f, 1.0f)));
    b.SetUniform("u_rampSpan", model_.rampSpan);
    b.SetUniform("u_cellCount", kCellCount);
    b.SetUniform("u_groutWidth", kGroutWidth);
    b.SetUniform("u_spokeWidth", kSpokeWidth);
    for (int s = 0; s < 5; ++s) {
        const float* lab = &palette[std::size_t(s) * 3];
        const float colour[4] = {lab[0], lab[1], lab[2], 0.0f};
        b.SetUniform(kStopNames[s], colour);
    }
    return fr::FillSurface(*field_, b);
}

bool MandalaRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (canvas == nullptr || !fr::HasArea(rect) || !EffectsReady())
        return Fail(DescribeStatus());
    const SkinRenderFrame f = fr::RenderFrameOf(frame);
    bool remade = false;
    if (!EnsureSurface(canvas, rect, f.detailSize, remade))
        return Fail(DescribeStatus());
    Step(f);
    return RenderField(f.detailSize) || Fail(DescribeStatus());
}

bool MandalaRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (canvas == nullptr || !fr::HasArea(rect) || !EffectsReady())
        return Fail(DescribeStatus());
    const SkinRenderFrame f = fr::RenderFrameOf(frame);
    bool remade = false;
    // RenderField runs only for a new surface; otherwise the field from the last step is reused.
    if (!EnsureSurface(canvas, rect, f.detailSize, remade) || (remade && !RenderField(f.detailSize)))
        return Fail(DescribeStatus());

    const float energy = std::clamp(model_.energy / 1.1f, 0.0f, 1.0f);
    gfx::RuntimeEffectBuilder b(GetMandalaPresentEffect().effect);
    b.SetChild("field", fr::MakeSurfaceShader(*field_));
    fr::SetPresentUniforms(b, rect, edge_, frame.Time(),
                           {kTurnSeconds, kBreathSeconds, 0.02f + 0.01f * energy, kBlurTexels});
    return fr::FillRect(*canvas, rect, b) || Fail(DescribeStatus());
}

// The constructor does not probe, so this replaces the default span of 40 with a fitted one before
// the first frame.
std::unique_ptr<SkinRenderer> MakeMandalaRenderer(const SkinMakeArgs&) {
    auto renderer = std::make_unique<MandalaRenderer>();
    renderer->AdaptRampSpan(-1, kDefaultSkinDetail);
    return renderer;
}
