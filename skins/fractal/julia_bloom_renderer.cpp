/*
 * Draws a slowly wandering Julia set and adds to it a faint long exposure of itself. A step first
 * advances the model, then draws the live field into an offscreen surface, then blends that field
 * into the spare one of two history surfaces and swaps them. Drawing to the canvas reads the live
 * field and the current history and leaves the model alone. The surfaces must be ensured before a
 * pass runs, and the field pass must come before the history pass that samples it.
 */
#include "skins/fractal/julia_bloom_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fr = qvskia::fractal;

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Periods of the slow phases. The three that drive the radius share few factors, so 95, 145 and
// 230 s line up again only after 126730 s, about 35 hours.
constexpr float kThetaSeconds = 140, kPhase1Seconds = 95, kPhase2Seconds = 145, kPhase3Seconds = 230;
constexpr float kPaletteFadeSeconds = 1.4f;
// The three-sine sum in Step is scaled to -1..1 by its total weight of 1.95, so the radius offset
// runs from 0.045 - 0.095 = -0.05 to 0.045 + 0.095 = 0.14, well inside the limit.
constexpr float kRadiusSwing = 0.095f, kRadiusCentre = 0.045f, kRadiusLimit = 0.55f;
constexpr float kTargetWobble = 0.014f, kWobbleXSeconds = 27, kWobbleYSeconds = 34;
// Critical damping for stiffness 130 would be 2 * sqrt(130), about 22.8; at 15 the constant
// overshoots its target a little before it settles.
constexpr float kSpringStiffness = 130, kSpringDamping = 15;
constexpr float kPlaneHalfWidth = 1.15f, kBailout2 = 256, kGlowFalloff = 9, kRampSpan = 44;
// Decay and deposit balance at 0.009 * 100 = 0.9 of a steady field, which kAccumGain then weights
// to about 0.63. The clamp acts on channels whose field value stays above roughly 2.4.
constexpr float kAccumSeconds = 100, kDepositRate = 0.009f, kAccumClamp = 2.2f;
constexpr float kTurnSeconds = 130, kBreathSeconds = 34, kAccumGain = 0.7f, kBlurTexels = 1.1f;

// The derivative dz is advanced before z because 2 * z * dz needs the old z. i ends below maxI
// when the orbit escaped, even on the last pass, and equals maxI otherwise. Subtracting
// log2(log|z|) removes the steps between counts: i = 10 with |z| = 16 gives 11 - 1.47 = 9.53, and
// one squaring later i = 11 with |z| = 256 gives 12 - 2.47, the same. The distance estimate sd is
// compared with p, one field pixel in plane units, to antialias the rim.
const char* const kFieldSource = R"(
uniform float u_edge;          // field side, pixels
uniform float2 u_c;            // the Julia constant
uniform float u_maxIter;       // iteration cap, at most 192
uniform float u_bailout2;      // escape radius squared
uniform float u_planeHalfWidth; // half the plane window shown across the field
uniform float u_exposure;      // colour gain
uniform float u_glowFalloff;   // interior glow falloff over the orbit trap
uniform float u_rampSpan;      // smooth escape count spanning the ramp
uniform float4 u_stopNear;     // OKLab (L, a, b, 0) ramp stops, interior and glow colours
uniform float4 u_stopMid;
uniform float4 u_stopHigh;
uniform float4 u_stopPeak;
uniform float4 u_interiorColor;
uniform float4 u_glowColor;
float4 main(float2 coord) {
    float2 z = (coord / u_edge - 0.5) * 2.0 * u_planeHalfWidth;
    float2 dz = float2(1.0, 0.0);
    float trap = 1e6;
    int maxI = int(u_maxIter);
    int i = 0;
    for (int n = 0; n < 192; ++n) {
        if (n >= maxI) break;
        i = n;
        dz = 2.0 * float2(z.x * dz.x - z.y * dz.y, z.x * dz.y + z.y * dz.x);
        z = float2(z.x * z.x - z.y * z.y, 2.0 * z.x * z.y) + u_c;
        float m = dot(z, z);
        trap = min(trap, m);
        if (m > u_bailout2) break;
        i = n + 1;
    }
    float r = length(z);
    float logZ = log(max(r, 1e-6));
    float sd = r * logZ / (2.0 * max(length(dz), 1e-6));
    float rampIn = 1.0;
    if (i < maxI) {
        float nu = float(i) + 1.0 - log2(max(logZ, 1e-6));
        rampIn = clamp(nu / max(1.0, u_rampSpan), 0.0, 1.0);
    }
    float3 exterior = OklabRamp(rampIn, u_stopNear, u_stopMid, u_stopHigh, u_stopPeak);
    float3 interior = OklabToLinear(u_interiorColor.xyz + u_glowColor.xyz * exp(-trap * u_glowFalloff));
    float p = max(2.0 * u_planeHalfWidth / u_edge, 1e-6);
    float coverage = smoothstep(-0.5 * p, 0.5 * p, sd);
    return float4(mix(interior, exterior, coverage) * u_exposure, 1.0);
}
)";

// Both weights come from the frame's step, so growth follows elapsed time and not the frame rate.
const char* const kAccumSource = R"(
uniform shader field;
uniform shader previous;
uniform float u_edge;          // field side, pixels
uniform float u_decay;         // share of the grown layer kept this frame
uniform float u_depositAmount; // share of the live field added this frame
uniform float u_accumClamp;    // ceiling of each channel
float4 main(float2 coord) {
    float3 acc = previous.eval(coord).rgb * u_decay + field.eval(coord).rgb * u_depositAmount;
    return float4(min(acc, float3(u_accumClamp)), 1.0);
}
)";

// CoverRotateZoom, FieldBlur and the u_edge uniform come from the kPresentGlsl text placed in
// front. Dividing by 1 + colour keeps the sum below 1: a channel of 1.3 shows as 0.57.
const char* const kPresentBody = R"(
uniform shader accum;
uniform float u_accumGain; // weight of the grown layer
float4 main(float2 coord) {
    float2 s = CoverRotateZoom(coord);
    float3 colour = FieldBlur(s) + accum.eval(clamp(s, 0.0, 1.0) * u_edge).rgb * u_accumGain;
    return float4(colour / (1.0 + colour), 1.0);
}
)";

// clang-format off
// Palette stops as (L, chroma, hue in degrees): near, mid, high, peak, interior, glow.
constexpr float kPaletteLch[kJuliaPaletteCount][6][3] = {
    {{0.03f, 0.02f, 200}, {0.30f, 0.09f, 200}, {0.62f, 0.13f, 70}, {0.88f, 0.075f, 60}, {0.05f, 0.03f, 40}, {0.35f, 0.14f, 45}},
    {{0.03f, 0.02f, 280}, {0.32f, 0.11f, 280}, {0.68f, 0.10f, 350}, {0.90f, 0.04f, 20}, {0.05f, 0.03f, 300}, {0.40f, 0.12f, 320}},
    {{0.03f, 0.02f, 140}, {0.30f, 0.09f, 140}, {0.68f, 0.12f, 90}, {0.88f, 0.075f, 85}, {0.05f, 0.02f, 120}, {0.38f, 0.10f, 100}},
    {{0.03f, 0.02f, 290}, {0.28f, 0.10f, 290}, {0.62f, 0.10f, 220}, {0.94f, 0.05f, 200}, {0.05f, 0.03f, 300}, {0.35f, 0.12f, 300}},
    {{0.03f, 0.02f, 40}, {0.34f, 0.11f, 40}, {0.66f, 0.11f, 160}, {0.92f, 0.08f, 170}, {0.05f, 0.02f, 160}, {0.36f, 0.11f, 165}},
    {{0.03f, 0.02f, 160}, {0.30f, 0.10f, 160}, {0.62f, 0.11f, 270}, {0.88f, 0.04f, 290}, {0.05f, 0.03f, 250}, {0.36f, 0.12f, 270}},
};
// clang-format on

const char* const kStopNames[6] = {"u_stopNear", "u_stopMid",       "u_stopHigh",
                                   "u_stopPeak", "u_interiorColor", "u_glowColor"};

// Takes off one turn once v passes 4 pi, which leaves its sine and cosine as they were and keeps
// the float small. One subtraction is enough while a step adds less than a turn.
float Wrap4Pi(float v) {
    return v > 2.0f * kTwoPi ? v - kTwoPi : v;
}

float Fract(float v) {
    return v - std::floor(v);
}

} // namespace

const std::array<JuliaPalette, kJuliaPaletteCount>& JuliaPaletteTable() {
    static const std::array<JuliaPalette, kJuliaPaletteCount> table = [] {
        std::array<JuliaPalette, kJuliaPaletteCount> t{};
        for (int p = 0; p < kJuliaPaletteCount; ++p)
            for (int s = 0; s < 6; ++s)
                fr::OklabFromLch(kPaletteLch[p][s][0], kPaletteLch[p][s][1], kPaletteLch[p][s][2],
                                 &t[std::size_t(p)][std::size_t(s) * 3]);
        return t;
    }();
    return table;
}

const fr::FractalEffect& GetJuliaFieldEffect() {
    static const fr::FractalEffect effect =
        qvskia::skin::CompileShaderEffect((std::string(fr::kOklabGlsl) + kFieldSource).c_str());
    return effect;
}

const fr::FractalEffect& GetJuliaAccumEffect() {
    static const fr::FractalEffect effect = qvskia::skin::CompileShaderEffect(kAccumSource);
    return effect;
}

const fr::FractalEffect& GetJuliaPresentEffect() {
    static const fr::FractalEffect effect =
        qvskia::skin::CompileShaderEffect((std::string(fr::kPresentGlsl) + kPresentBody).c_str());
    return effect;
}

JuliaBloomRenderer::JuliaBloomRenderer() {
    Reset();
}

// Clears both history surfaces, since the grown layer would otherwise keep showing the old journey
// for minutes. The null check covers surfaces that have not been made yet.
void JuliaBloomRenderer::Reset() {
    model_ = Model{};
    model_.c = qvskia::skin::CardioidPoint(model_.theta);
    surfaces_.current = 0;
    for (auto& s : surfaces_.pair)
        if (s)
            fr::ClearSurface(*s);
}

void JuliaBloomRenderer::Step(const SkinRenderFrame& frame) {
    Model& m = model_;
    const float t = fr::CappedStep(frame.step);
    const VisualPointer& pointer = frame.pointer;
    if (pointer.flag != 0 && pointer.pressCount != m.lastPressCount) {
        m.lastPressCount = pointer.pressCount;
        const float s = float(pointer.pressCount);
        // A sine hash of the press count, in 0..1, shifts the landing angle by up to 0.25 rad, so
        // presses at one spot differ yet repeat from run to run.
        const float h = Fract(std::sin(s * 1.618034f * 12.9898f + 547.631f) * 43758.547f);
        // A NaN would pass through theta into c and velocity and stay there, so a bad coordinate
        // counts as the middle, an angle near pi.
        const float x = std::isfinite(pointer.touchX) ? pointer.touchX : 0.5f;
        m.theta = (h - 0.5f) * 0.5f + kTwoPi * x;
        m.previousPalette = m.palette;
        m.palette = (m.palette + 1) % kJuliaPaletteCount;
        m.paletteBlend = 0;
    }
    m.energy = fr::FollowNoteEnergy(m.energy, fr::NoteEnergyTarget(frame.notes), t);

    m.theta = Wrap4Pi(m.theta + t * kTwoPi / kThetaSeconds);
    m.paletteBlend = std::min(m.paletteBlend + t / kPaletteFadeSeconds, 1.0f);
    m.phase1 = Wrap4Pi(m.phase1 + t * kTwoPi / kPhase1Seconds);
    m.phase2 = Wrap4Pi(m.phase2 + t * kTwoPi / kPhase2Seconds);
    m.phase3 = Wrap4Pi(m.phase3 + t * kTwoPi / kPhase3Seconds);
    m.radiusOffset =
        ((0.6f * std::sin(m.phase2 + 1.9f) + std::sin(m.phase1) + 0.35f * std::sin(m.phase3 + 4.1f)) /
         1.95f) *
            kRadiusSwing +
        kRadiusCentre;

    const float r = std::clamp(m.radiusOffset, -kRadiusLimit, kRadiusLimit);
    const gfx::Point rim = qvskia::skin::CardioidPoint(m.theta);
    const float tau = float(frame.time);
    const gfx::Point target{(1 + r) * rim.x + kTargetWobble * std::cos(kTwoPi * tau / kWobbleXSeconds),
                            (1 + r) * rim.y +
                                kTargetWobble * std::sin(kTwoPi * tau / kWobbleYSeconds + 1.7f)};
    // Position uses the velocity just updated, a scheme that holds only for short steps, hence the
    // capped t. A press that moves theta far makes c swing across to the new target rather than
    // jump.
    m.velocity.x += ((target.x - m.c.x) * kSpringStiffness - m.velocity.x * kSpringDamping) * t;
    m.velocity.y += ((target.y - m.c.y) * kSpringStiffness - m.velocity.y * kSpringDamping) * t;
    m.c.x += m.velocity.x * t;
    m.c.y += m.velocity.y * t;
}

void JuliaBloomRenderer::BlendPalette(JuliaPalette& out) const {
    const auto& table = JuliaPaletteTable();
    fr::CrossFade(table[std::size_t(model_.previousPalette % kJuliaPaletteCount)],
                  table[std::size_t(model_.palette % kJuliaPaletteCount)], model_.paletteBlend, out);
}

std::string JuliaBloomRenderer::DescribeStatus() const {
    return GetJuliaFieldEffect().errorText + GetJuliaAccumEffect().errorText +
           GetJuliaPresentEffect().errorText;
}

// The getters compile on first use, so the first call here bears that cost. The chain stops at the
// first failure, while DescribeStatus asks all three.
bool JuliaBloomRenderer::EffectsReady() const {
    return GetJuliaFieldEffect().effect && GetJuliaAccumEffect().effect && GetJuliaPresentEffect().effect;
}

// Reads the current history surface and writes the other, and flips them once the write has
// succeeded, so a failed pass leaves the last good layer in place. With a step of 0 the decay is 1
// and the deposit 0, so the layer is carried over unchanged.
bool JuliaBloomRenderer::RunFieldPasses(const SkinRenderFrame& frame) {
    JuliaPalette palette;
    BlendPalette(palette);
    const float energy = std::clamp(model_.energy / 1.1f, 0.0f, 1.0f);

    gfx::RuntimeEffectBuilder field(GetJuliaFieldEffect().effect);
    field.SetUniform("u_edge", float(surfaces_.edge));
    field.SetUniform("u_c", model_.c);
    field.SetUniform("u_maxIter", float(fr::IterationCapFor(frame.detailSize)));
    field.SetUniform("u_bailout2", kBailout2);
    field.SetUniform("u_planeHalfWidth", kPlaneHalfWidth);
    field.SetUniform("u_exposure", 1.3f * (1.0f + 0.035f * energy));
    field.SetUniform("u_glowFalloff", kGlowFalloff);
    field.SetUniform("u_rampSpan", kRampSpan);
    // kStopNames must stay in the column order of kPaletteLch; the fourth component is padding for
    // the float4.
    for (int s = 0; s < 6; ++s) {
        const float* lab = &palette[std::size_t(s) * 3];
        const float colour[4] = {lab[0], lab[1], lab[2], 0.0f};
        field.SetUniform(kStopNames[s], colour);
    }
    if (!fr::FillSurface(*surfaces_.field, field))
        return false;

    const float t = fr::CappedStep(frame.step);
    gfx::Surface& next = surfaces_.Next();
    gfx::RuntimeEffectBuilder accum(GetJuliaAccumEffect().effect);
    accum.SetChild("field", fr::MakeSurfaceShader(*surfaces_.field));
    accum.SetChild("previous", fr::MakeSurfaceShader(surfaces_.Current()));
    accum.SetUniform("u_edge", float(surfaces_.edge));
    accum.SetUniform("u_decay", std::exp(-t / kAccumSeconds));
    accum.SetUniform("u_depositAmount", kDepositRate * t);
    accum.SetUniform("u_accumClamp", kAccumClamp);
    if (!fr::FillSurface(next, accum))
        return false;
    surfaces_.Flip();
    return true;
}

bool JuliaBloomRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (canvas == nullptr || !fr::HasArea(rect) || !EffectsReady())
        return Fail(DescribeStatus());
    const SkinRenderFrame f = fr::RenderFrameOf(frame);
    bool remade = false;
    // remade is ignored here because the passes below draw the field in any case. Ensuring before
    // Step(f) also means that a failed allocation does not advance the model.
    if (!surfaces_.Ensure(canvas, fr::FieldEdgeFor(f.detailSize, fr::DeviceLongSide(*canvas, rect)), remade))
        return Fail(DescribeStatus());
    Step(f);
    return RunFieldPasses(f) || Fail(DescribeStatus());
}

bool JuliaBloomRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (canvas == nullptr || !fr::HasArea(rect) || !EffectsReady())
        return Fail(DescribeStatus());
    const SkinRenderFrame f = fr::RenderFrameOf(frame);
    bool remade = false;
    if (!surfaces_.Ensure(canvas, fr::FieldEdgeFor(f.detailSize, fr::DeviceLongSide(*canvas, rect)), remade))
        return Fail(DescribeStatus());
    // A new size on a repeated frame time: draw the field again without advancing the model.
    if (remade) {
        // The zero step keeps the redraw from decaying or feeding the grown layer a second time.
        SkinRenderFrame still = f;
        still.step = 0;
        if (!RunFieldPasses(still))
            return Fail(DescribeStatus());
    }

    const float energy = std::clamp(model_.energy / 1.1f, 0.0f, 1.0f);
    gfx::RuntimeEffectBuilder present(GetJuliaPresentEffect().effect);
    present.SetChild("field", fr::MakeSurfaceShader(*surfaces_.field));
    present.SetChild("accum", fr::MakeSurfaceShader(surfaces_.Current()));
    fr::SetPresentUniforms(present, rect, surfaces_.edge, frame.Time(),
                           {kTurnSeconds, kBreathSeconds, 0.03f + 0.012f * energy, kBlurTexels});
    present.SetUniform("u_accumGain", kAccumGain);
    return fr::FillRect(*canvas, rect, present) || Fail(DescribeStatus());
}

// The arguments are unused: the skin draws no random numbers, and its variation comes from the
// press-count hash.
std::unique_ptr<SkinRenderer> MakeJuliaBloomRenderer(const SkinMakeArgs&) {
    return std::make_unique<JuliaBloomRenderer>();
}
