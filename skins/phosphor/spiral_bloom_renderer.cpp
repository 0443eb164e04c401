/*
 * Animates a Julia set in two passes. Step advances a small model, in which notes, onsets and
 * presses feed decaying energies and a damped spring pulls the Julia constant towards a drifting
 * target, and then renders the set into a square offscreen field. Draw leaves the model alone: it
 * samples the stored field into the rect with a turn, a zoom and relief lighting taken from the
 * frame time and the model. The field and its edge length are the state both passes share, so Draw
 * renders the field itself when none exists or the wanted edge has changed.
 */
#include "skins/phosphor/spiral_bloom_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"
#include "skins/simulations/field_passes.h"

#include "gfx/image.h"
#include "gfx/runtime_effect.h"
#include "gfx/shader.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831853f;
// The model's cRe and cIm start at this same point, so a reset begins beside its target instead of
// springing in from afar.
constexpr float kHomeRe = -0.7269f, kHomeIm = 0.1889f;
constexpr float kWander = 0.0048f;
// With stiffness 165 critical damping would be 2 x sqrt(165), about 25.7. At 17.5 the ratio is
// about 0.68, so c overshoots a little and then settles.
constexpr float kSpringStiffness = 165.0f;
constexpr float kSpringDamping = 17.5f;
// Caps the step after a stall, because the explicit spring update diverges on long ones. Damping
// multiplies the velocity by 1 - 17.5t: 0.125 at 0.05 s, but -1.1 at 0.12 s, where it would grow
// on each pass.
constexpr float kMaxStep = 0.05f;
constexpr double kTurnSeconds = 78.0;
constexpr double kBreathSeconds = 42.0;

// The standard OKLab-to-linear-sRGB conversion, shared by both programs.
#define QV_OKLAB_GLSL                                                                                        \
    "float3 oklabToLinear(float3 c) {\n"                                                                     \
    "    float l = c.x + 0.3963377774 * c.y + 0.2158037573 * c.z;\n"                                         \
    "    float m = c.x - 0.1055613458 * c.y - 0.0638541728 * c.z;\n"                                         \
    "    float s = c.x - 0.0894841775 * c.y - 1.2914855480 * c.z;\n"                                         \
    "    l = l * l * l; m = m * m * m; s = s * s * s;\n"                                                     \
    "    return clamp(float3(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,\n"                      \
    "                        -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,\n"                     \
    "                        -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s), 0.0, 1.0);\n"         \
    "}\n"

// u_edge: field side in pixels; u_c: the Julia constant; u_maxIter: iteration cap (at most 192);
// u_bailout2: squared escape radius; u_planeHalfWidth: half the plane's width across the field;
// u_exposure: colour gain; u_glowFalloff: interior glow falloff over the orbit trap; u_rampSpan:
// escape count spread over the ramp; the stops and interior/glow colours in OKLab (L, a, b, 0).
// Output: linear colour, and the escape value as a height in alpha.
constexpr const char* kSpiralFieldSource = R"(
uniform float u_edge;
uniform float2 u_c;
uniform float u_maxIter;
uniform float u_bailout2;
uniform float u_planeHalfWidth;
uniform float u_exposure;
uniform float u_glowFalloff;
uniform float u_rampSpan;
uniform float4 u_stopNear;
uniform float4 u_stopMid;
uniform float4 u_stopHigh;
uniform float4 u_stopPeak;
uniform float4 u_interiorColor;
uniform float4 u_glowColor;
)" QV_OKLAB_GLSL R"(
float4 main(float2 coord) {
    float2 z = (coord / u_edge - 0.5) * 2.0 * u_planeHalfWidth;
    int maxI = int(u_maxIter);
    float trap = 1e6;
    int i = 0;
    for (int n = 0; n < 192; ++n) {
        if (n >= maxI) break;
        i = n;
        z = float2(z.x * z.x - z.y * z.y, 2.0 * z.x * z.y) + u_c;
        float r2 = dot(z, z);
        trap = min(trap, r2);
        if (r2 > u_bailout2) break;
        i = n + 1;
    }
    float3 colour;
    float height;
    if (i >= maxI) {
        float glow = exp(-trap * u_glowFalloff);
        colour = oklabToLinear(u_interiorColor.xyz + u_glowColor.xyz * glow);
        height = clamp(glow, 0.0, 1.0);
    } else {
        float nu = float(i) + 1.0 - log2(log(length(z)));
        float t = clamp(nu / max(1.0, u_rampSpan), 0.0, 1.0);
        float r = t * 3.0;
        float3 lab = r < 1.0 ? mix(u_stopNear.xyz, u_stopMid.xyz, r)
                   : r < 2.0 ? mix(u_stopMid.xyz, u_stopHigh.xyz, r - 1.0)
                             : mix(u_stopHigh.xyz, u_stopPeak.xyz, min(r - 2.0, 1.0));
        colour = oklabToLinear(lab);
        height = t;
    }
    return float4(colour * u_exposure, height);
}
)";

// field: the square field (rgb colour, a height); u_rect: (left, top, width, height); u_edge: field
// side in pixels; u_zoomScale: breathing zoom; u_embossGain: relief depth; u_fieldScale: cover crop
// of the square into the rect; u_rotSC: (sin, cos) of the slow turn; u_fieldTexel: 1 / edge.
constexpr const char* kSpiralPresentSource = R"(
uniform shader field;
uniform float4 u_rect;
uniform float u_edge;
uniform float u_zoomScale;
uniform float u_embossGain;
uniform float2 u_fieldScale;
uniform float2 u_rotSC;
uniform float2 u_fieldTexel;
)" QV_OKLAB_GLSL R"(
float4 tap(float2 s) { return field.eval(s * u_edge); }
float ridge(float v) {
    float r = 1.0 - 2.0 * abs(fract(v) - 0.5);
    return r * r * (3.0 - 2.0 * r);
}
float weaveHeight(float2 s) {
    float2 w = 13.0 * s;
    float P = mod(floor(w.x) + floor(w.y), 2.0);
    return P < 1.0 ? ridge(w.y) : ridge(w.x);
}
float hash(float2 p) { return fract(sin(dot(p, float2(127.1, 311.7))) * 43758.5453123); }

float4 main(float2 coord) {
    float2 f = ((coord - u_rect.xy) / u_rect.zw - 0.5) * u_fieldScale + 0.5;
    float2 q = f - 0.5;
    float sa = u_rotSC.x, ca = u_rotSC.y;
    float2 s = float2(q.x * ca - q.y * sa, q.x * sa + q.y * ca) * u_zoomScale + 0.5;
    float d = 1.1 * u_fieldTexel.x;
    float3 base = (tap(s + float2(-d, -d)).rgb + 2.0 * tap(s + float2(0.0, -d)).rgb + tap(s + float2(d, -d)).rgb +
                   2.0 * tap(s + float2(-d, 0.0)).rgb + 4.0 * tap(s).rgb + 2.0 * tap(s + float2(d, 0.0)).rgb +
                   tap(s + float2(-d, d)).rgb + 2.0 * tap(s + float2(0.0, d)).rgb + tap(s + float2(d, d)).rgb) / 16.0;
    float2 tx = float2(u_fieldTexel.x, 0.0), ty = float2(0.0, u_fieldTexel.y);
    float2 g = float2(tap(s + tx).a - tap(s - tx).a, tap(s + ty).a - tap(s - ty).a);
    float2 w = 13.0 * s;
    float P = mod(floor(w.x) + floor(w.y), 2.0);
    float e = 0.0015;
    float2 wg = float2(weaveHeight(s + float2(e, 0.0)) - weaveHeight(s - float2(e, 0.0)),
                       weaveHeight(s + float2(0.0, e)) - weaveHeight(s - float2(0.0, e)));
    float3 n = normalize(float3(-(g * u_embossGain + wg * 0.38), 1.0));
    float3 L = normalize(float3(0.35, 0.55, 0.75));
    float3 H = normalize(L + float3(0.0, 0.0, 1.0));
    float diffuse = max(0.0, dot(n, L));
    float specular = pow(max(0.0, dot(n, H)), 40.0);
    float light = 0.6 + 0.4 * diffuse;
    float tint = P < 1.0 ? 1.028 : 0.972;
    float3 shaded = base * tint * light + 0.15 * specular;
    float2 cell = floor(46.0 * s);
    float2 local = fract(46.0 * s) - 0.5;
    float on = hash(cell) >= 0.95 ? 1.0 : 0.0;
    float2 jitter = float2(hash(cell + 17.0), hash(cell + 43.0)) - 0.5;
    float dist = length(local - 0.4 * jitter);
    float mask = on * (1.0 - smoothstep(0.03, 0.24, dist));
    float3 S = oklabToLinear(float3(0.96, 0.018 * cos(radians(250.0)), 0.018 * sin(radians(250.0))));
    shaded += S * mask * 0.8 * (0.5 + 0.5 * light);
    return float4(shaded / (1.0 + shaded), 1.0);
}
)";

// The local static compiles the shader on the first call and keeps the result, error text
// included, so a failed compile is not tried again.
const gfx::RuntimeEffect::Result& GetSpiralFieldEffect() {
    static const gfx::RuntimeEffect::Result result = qvskia::skin::CompileShaderEffect(kSpiralFieldSource);
    return result;
}

const gfx::RuntimeEffect::Result& GetSpiralPresentEffect() {
    static const gfx::RuntimeEffect::Result result = qvskia::skin::CompileShaderEffect(kSpiralPresentSource);
    return result;
}

// (L, C, hue degrees) of each palette's six colours.
constexpr float kPaletteLch[kSpiralPalettes][6][3] = {{{0.04f, 0.045f, 330},
                                                       {0.46f, 0.17f, 352},
                                                       {0.70f, 0.165f, 50},
                                                       {0.91f, 0.10f, 90},
                                                       {0.045f, 0.04f, 328},
                                                       {0.38f, 0.14f, 18}},
                                                      {{0.04f, 0.05f, 250},
                                                       {0.42f, 0.155f, 215},
                                                       {0.68f, 0.145f, 190},
                                                       {0.92f, 0.075f, 175},
                                                       {0.045f, 0.045f, 248},
                                                       {0.40f, 0.13f, 200}},
                                                      {{0.045f, 0.05f, 290},
                                                       {0.40f, 0.15f, 255},
                                                       {0.66f, 0.15f, 175},
                                                       {0.90f, 0.08f, 145},
                                                       {0.045f, 0.045f, 288},
                                                       {0.38f, 0.13f, 230}}};

// Repeatable pseudo-random fraction in 0..1: the scaled sine is so large that its fractional part
// looks unrelated between neighbouring s. Callers pass the press count as s and a different k and
// o for each quantity, which keeps the draws of one press apart.
float PressHash(float s, float k, float o) {
    const float v = std::sin(s * k * 12.9898f + o) * 43758.547f;
    return v - std::floor(v);
}

float Clamp01(float v) {
    return qvskia::skin::Clamp01(v);
}

} // namespace

// Converts the table from lightness, chroma and hue to OKLab once, on first use, and returns a
// reference that stays valid. The double modulo also accepts negative indices: -1 gives -1 + 3 =
// 2.
const SpiralPalette& SpiralPaletteTable(int index) {
    static const std::array<SpiralPalette, kSpiralPalettes> table = [] {
        std::array<SpiralPalette, kSpiralPalettes> t{};
        for (int p = 0; p < kSpiralPalettes; ++p)
            for (int c = 0; c < 6; ++c) {
                const float* lch = kPaletteLch[p][c];
                // Hue is an angle in the a/b plane and chroma its radius: (0.46, 0.17, 352)
                // becomes about a = 0.168, b = -0.024.
                const float h = lch[2] * kTwoPi / 360.0f;
                t[std::size_t(p)][std::size_t(c)] = {lch[0], lch[1] * std::cos(h), lch[1] * std::sin(h)};
            }
        return t;
    }();
    return table[std::size_t(((index % kSpiralPalettes) + kSpiralPalettes) % kSpiralPalettes)];
}

// Below 384 the detail size alone picks the cost, so a view's pixel size matters only in the top
// tier. The largest iteration count, 192, equals the fixed loop bound in the field shader; a
// higher value here would have no effect on when the loop ends, yet would stop points from
// counting as interior.
SpiralFieldSize SpiralFieldSizeFor(int detailSize, float longerDeviceSide) {
    if (detailSize < 192)
        return {256, 56};
    if (detailSize < 256)
        return {384, 96};
    if (detailSize < 384)
        return {640, 128};
    // A NaN would pass through std::clamp and make the cast to int undefined, so a non-finite side
    // becomes 0 and ends up at the 1024 minimum.
    const float side = std::isfinite(longerDeviceSide) ? longerDeviceSide : 0.0f;
    return {int(std::clamp(side, 1024.0f, 2816.0f)), 192};
}

// Advances the model by one frame. Presses and notes are read first, then energies and phases
// move, and the spring comes last so that it chases this frame's target.
void SpiralBloomModel::Step(const SkinRenderFrame& frame) {
    const float t = std::min(frame.step, kMaxStep);
    const VisualPointer& pointer = frame.pointer;
    // Comparing the count with lastPress makes a held press act once. Several presses between two
    // frames also give a single kick, seeded by the latest count.
    if (pointer.flag != 0 && std::uint32_t(pointer.pressCount) != lastPress) {
        lastPress = std::uint32_t(pointer.pressCount);
        const float s = float(pointer.pressCount);
        const float angle = kTwoPi * PressHash(s, 1.618034f, 547.631f);
        // The kick's length runs from 0.35 x 0.0095 x 0.5, about 0.0017, to 1.6 x 0.0095, about
        // 0.015. That is up to three times the idle wander, yet still close to the home point.
        const float size = (1.25f * PressHash(s, 2.645751f, 1799.359f) + 0.35f) * 0.0095f *
                           (0.5f * PressHash(s, 2.236068f, 860.563f) + 0.5f);
        offsetX = std::cos(angle) * size;
        offsetY = std::sin(angle) * size;
        // About a third of presses change the palette. The hash adds 1 below 0.5 and 2 above it,
        // so palette 1 moves on to 2 or 0 and does not stay put.
        if (PressHash(s, 2.718282f, 1017.02905f) < 0.35f)
            palette =
                (palette + 1 + int(std::floor(2.0f * PressHash(s, 3.302891f, 2268.757f)))) % kSpiralPalettes;
        // A signed amount of size 0.015 to 0.05. Draw adds it to the amplitude of the zoom
        // breathing; it does not affect the rotation.
        spin = (PressHash(s, 1.732051f, 1486.427f) < 0.5f ? -1.0f : 1.0f) * 0.05f *
               (0.7f * PressHash(s, 1.414214f, 1329.961f) + 0.3f);
    }
    float target = 0;
    // Clamped to the array's capacity, so a bad count cannot index past the notes.
    const int count = std::clamp(frame.notes.count, 0, ActiveNoteList::kEntries);
    for (int i = 0; i < count; ++i)
        target += std::clamp(frame.notes.notes[i].value, 0.0f, 1.2f);
    // Caps chords: two notes at 1.0 already reach 1.6, and more notes add nothing.
    target = std::min(target, 1.6f);
    // Exponential approach with a 4.5 s time constant: about 63% of the gap closes in that time.
    // Using 1 - exp(-t / 4.5) keeps the speed independent of the frame rate.
    voiceEnergy += (1.0f - std::exp(-t / 4.5f)) * (target - voiceEnergy);
    // A full onset adds 0.55, so two in quick succession hit the cap of 1. The decay below runs in
    // the same step and leaves about 37% after 0.16 s.
    if (frame.onsetFlag != 0)
        onsetEnergy = std::min(onsetEnergy + 0.55f * Clamp01(frame.onsetStrength), 1.0f);
    onsetEnergy *= std::exp(-t / 0.16f);
    // Periods of 26 s and 34 s on the two axes make the combined drift repeat only after 442 s.
    phase1 += t * kTwoPi / 26.0f;
    phase2 += t * kTwoPi / 34.0f;
    // Taking off one whole turn leaves the sine and cosine unchanged and keeps the float small
    // enough to retain its precision. One subtraction suffices because a step advances the phase
    // by far less than a turn.
    if (phase1 > 2 * kTwoPi)
        phase1 -= kTwoPi;
    if (phase2 > 2 * kTwoPi)
        phase2 -= kTwoPi;
    // A kick fades from the target rather than from c itself, so c glides home over several
    // seconds through the spring.
    offsetX *= std::exp(-t / 6.0f);
    offsetY *= std::exp(-t / 6.0f);
    spin *= std::exp(-t / 2.2f);
    const float targetRe = kHomeRe + kWander * std::cos(phase1) + offsetX;
    const float targetIm = kHomeIm + kWander * std::sin(phase2 + 2.3f) + offsetY;
    // Velocity is updated before position, and the position uses the new velocity; this order
    // keeps the spring stable at the capped step. From rest, 0.01 away with t = 0.016, the
    // velocity becomes 0.0264 and c moves by about 0.0004.
    vRe += ((targetRe - cRe) * kSpringStiffness - kSpringDamping * vRe) * t;
    vIm += ((targetIm - cIm) * kSpringStiffness - kSpringDamping * vIm) * t;
    cRe += vRe * t;
    cIm += vIm * t;
}

// Also serves as the failure text in Step and Draw. It may trigger the shader compiles, since it
// calls both getters.
std::string SpiralBloomRenderer::Status() const {
    return "field: " + GetSpiralFieldEffect().errorText + "; present: " + GetSpiralPresentEffect().errorText +
           "; target=" + (field_ ? "ready" : "not allocated");
}

// Makes sure a square surface of this edge exists, and reuses the present one when the size
// matches. When no surface results, edge_ goes to 0, so the next call tries again.
bool SpiralBloomRenderer::EnsureField(gfx::Canvas* canvas, int edge) {
    if (field_ && edge == edge_)
        return true;
    qvskia::skin::MakeF16Surface(field_, canvas->GetSurface(), edge, edge);
    edge_ = field_ ? edge : 0;
    return field_ != nullptr;
}

// Measures the rect after the canvas transform, so a scaled view gets a field that suits its
// device pixels. Step and Draw both size the field here; if they differed, Draw would render it a
// second time each frame.
SpiralFieldSize SpiralBloomRenderer::SizeFor(const gfx::Canvas& canvas, const gfx::Rect& rect,
                                             const SkinFrame& frame) const {
    const gfx::Rect device = canvas.GetTotalMatrix().MapRect(rect);
    const int detail = frame.phosphor != nullptr ? frame.phosphor->detailSize : kDefaultSkinDetail;
    return SpiralFieldSizeFor(detail, std::max(device.Width(), device.Height()));
}

// Expects both callers to have checked that the field effect compiled. It reads the model but does
// not change it, so rendering again for a new size shows the same moment.
bool SpiralBloomRenderer::RenderField(gfx::Canvas* canvas, const SpiralFieldSize& size) {
    if (!EnsureField(canvas, size.edge))
        return false;
    // Energy can approach 1.6, but the visible effect is full from 1.1, so dense chords hold it
    // there. Draw uses the same scaling.
    const float voice = Clamp01(model.voiceEnergy / 1.1f);
    gfx::RuntimeEffectBuilder builder(GetSpiralFieldEffect().effect);
    builder.SetUniform("u_edge", float(edge_));
    builder.SetUniform("u_c", gfx::Point{model.cRe, model.cIm});
    builder.SetUniform("u_maxIter", float(size.maxIterations));
    // Squared radius of 16. Escaping well beyond 2 makes the smooth count in the shader nearly
    // continuous between iterations, which avoids visible bands.
    builder.SetUniform("u_bailout2", 256.0f);
    // The field spans -1.2 to 1.2 on both axes, so at an edge of 1024 one pixel covers about
    // 0.0023 of the plane.
    builder.SetUniform("u_planeHalfWidth", 1.2f);
    builder.SetUniform("u_exposure", 1.25f * (1.0f + 0.035f * voice));
    builder.SetUniform("u_glowFalloff", 9.0f);
    // A smooth count of 20 gives t = 0.5, halfway between the mid and high stops; counts of 40 and
    // above all take the peak colour.
    builder.SetUniform("u_rampSpan", 40.0f);
    const SpiralPalette& palette = SpiralPaletteTable(model.palette);
    // The order must match the colour order of SpiralPalette, since the loop pairs names and
    // colours by index.
    const char* names[6] = {"u_stopNear", "u_stopMid",       "u_stopHigh",
                            "u_stopPeak", "u_interiorColor", "u_glowColor"};
    for (int i = 0; i < 6; ++i) {
        const auto& c = palette[std::size_t(i)];
        // The shader declares these uniforms as float4, so a fourth value pads each colour.
        const float v[4] = {c[0], c[1], c[2], 0.0f};
        builder.SetUniform(names[i], v);
    }
    return qvskia::field::DrawEffectIntoSurface(*field_, builder);
}

// Checks everything before touching the model, so a failed frame does not advance the animation.
// The model must move before the field is rendered, because the field takes c, palette and voice
// from it.
bool SpiralBloomRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    // Written as a negated comparison so that a rect with NaN edges is refused along with empty
    // and inverted ones.
    if (canvas == nullptr || !(rect.right > rect.left && rect.bottom > rect.top) ||
        !GetSpiralFieldEffect().effect || !GetSpiralPresentEffect().effect || frame.phosphor == nullptr)
        return Fail(Status());
    model.Step(*frame.phosphor);
    return RenderField(canvas, SizeFor(*canvas, rect, frame)) || Fail(Status());
}

// Turn and breathing come from the frame time, not from accumulated state, so drawing the same
// frame twice gives the same picture.
bool SpiralBloomRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    const auto& presentEffect = GetSpiralPresentEffect().effect;
    if (canvas == nullptr || !(rect.right > rect.left && rect.bottom > rect.top) || !presentEffect ||
        !GetSpiralFieldEffect().effect)
        return Fail(Status());
    // A new edge (a resize of a large view) on a repeated frame time recomputes the field too.
    const SpiralFieldSize size = SizeFor(*canvas, rect, frame);
    if ((!field_ || size.edge != edge_) && !RenderField(canvas, size))
        return Fail(Status());
    const double time = frame.Time();
    const float w = rect.Width(), h = rect.Height();
    const float voice = Clamp01(model.voiceEnergy / 1.1f);
    // The remainder is taken in double before narrowing to float, so the turn stays smooth at
    // large times. At 19.5 s the angle is a quarter turn.
    const float a = float(kTwoPi * std::fmod(time, kTurnSeconds) / kTurnSeconds);
    gfx::RuntimeEffectBuilder builder(presentEffect);
    builder.SetChild("field", qvskia::skin::MakeClampedImageShader(field_->MakeImageSnapshot(), 1));
    const float r[4] = {rect.left, rect.top, w, h};
    builder.SetUniform("u_rect", r);
    builder.SetUniform("u_edge", float(edge_));
    // Shrinks the sampled span along the shorter side so the square fills the rect undistorted:
    // 1600 x 900 gives (1, 0.5625), the middle 56% of the field's height.
    builder.SetUniform("u_fieldScale", gfx::Point{std::min(w / h, 1.0f), std::min(h / w, 1.0f)});
    builder.SetUniform("u_rotSC", gfx::Point{std::sin(a), std::cos(a)});
    builder.SetUniform("u_fieldTexel", gfx::Point{1.0f / float(edge_), 1.0f / float(edge_)});
    // A scale above 1 samples a wider span and makes the picture smaller. In silence the sine
    // swings it between 0.965 and 1.035. A negative spin beyond the 0.035 base flips the
    // breathing's direction until it decays.
    builder.SetUniform("u_zoomScale",
                       1.0f + float(std::sin(kTwoPi * std::fmod(time, kBreathSeconds) / kBreathSeconds)) *
                                  (0.035f + 0.012f * voice + model.spin));
    // Ranges from 1.4 at rest to 1.4 x 1.21, about 1.69, with full voice and onset energy.
    builder.SetUniform("u_embossGain", 1.4f * (1.0f + 0.05f * voice + 0.16f * model.onsetEnergy));
    return qvskia::field::FillRectWithEffect(*canvas, rect, builder) || Fail(Status());
}

std::unique_ptr<SkinRenderer> MakeSpiralBloomRenderer(const SkinMakeArgs&) {
    return std::make_unique<SpiralBloomRenderer>();
}
