/*
 * Runs a water surface on the GPU as a float texture and draws it as contour lines or liquid
 * metal. Step collects the frame's disturbances into a stamp list, adds them to the field in one
 * pass, then runs up to four wave passes to keep pace with time. Each pass reads current_, writes
 * scratch_ and swaps the two, so current_ holds the newest complete field. Draw only reads it.
 * Both call EnsureGrid first, which rebuilds the field when the grid size changes.
 */
#include "skins/simulations/cymatic_basin_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>

namespace {

using qvskia::field::FieldSize;
using qvskia::skin::Clamp01;

constexpr int kGridLong = 256, kGridMinShort = 96;
// The wave constants in the step shader are per step, so changing this rate alters wave speed and
// decay as seen on screen.
constexpr float kStepsPerSecond = 60;
constexpr int kMaxStepsPerFrame = 4;
constexpr int kHeadStampBudget = 3;
constexpr int kHeadStampRoom = 62; // head and note stamps leave room for the touch's two
constexpr double kOnsetRowHold = 0.6;
constexpr float kHeadHues[3] = {0.05f, 0.5f, 0.95f};

// Field texel: red height, green velocity, blue hue mass, alpha stamp mass.
const char* const kInitSource = R"(
uniform float2 size; // grid, cells
float4 main(float2 p) {
  float2 uv = p / size;
  float h = 0.016 * sin(6.28318 * uv.x) * sin(6.28318 * uv.y)
          + 0.010 * sin(12.5664 * uv.x) * cos(9.42477 * uv.y)
          + 0.006 * sin(18.8496 * uv.x + 1.7) * sin(15.708 * uv.y + 0.9);
  float v = 0.0025 * cos(9.42477 * uv.x) * sin(7.85398 * uv.y);
  return float4(h, v, 0.0, 0.0);
}
)";

// A stamp changes velocity, not height. The factor 1 - r2 / rr pushes one way inside the radius
// and the other way outside, and sums to zero over the plane, so a stamp makes a ring without
// raising the water level. asp keeps it round on a grid that isn't square. Blue gathers hue times
// amplitude and alpha gathers amplitude, so blue / alpha is the average hue.
const char* const kStampSource = R"(
uniform shader src;          // the field, nearest
uniform float2 size;         // grid, cells
uniform int count;           // stamps used
uniform float4 stamps[64];   // x, y (0..1), amplitude, radius
uniform float4 extra[64];    // push x, push y, hue, unused
float4 main(float2 p) {
  float2 uv = p / size;
  float2 asp = size / min(size.x, size.y);
  float4 c = src.eval(p);
  for (int i = 0; i < 64; i++) {
    if (i >= count) break;
    float4 s = stamps[i];
    float4 e = extra[i];
    float2 d = (uv - s.xy) * asp;
    float r2 = dot(d, d);
    float rr = max(s.w * s.w, 0.000001);
    float fall = exp(-r2 / rr);
    c.g += s.z * (1.0 - r2 / rr) * fall;
    c.g += dot(uv - s.xy, e.xy) * fall;
    c.b += e.z * s.z * fall;
    c.a += s.z * fall;
  }
  return c;
}
)";

// Velocity is updated first and height then moves by the new velocity, which keeps the waves
// stable. Raising 0.22 or 0.10 much makes checkerboard ripples grow from step to step until the
// clamps catch them. The small force keeps the water moving without sound. Blue and alpha must
// fade by the same factor, or the hue they encode would drift; they halve in about 46 steps.
const char* const kStepSource = R"(
uniform shader src;    // the field, nearest; edges repeat the border
uniform float2 size;   // grid, cells
uniform float damping; // velocity kept per step
uniform float time;    // frame time, seconds
float4 main(float2 p) {
  float4 c = src.eval(p);
  float4 l = src.eval(p - float2(1.0, 0.0));
  float4 r = src.eval(p + float2(1.0, 0.0));
  float4 d = src.eval(p - float2(0.0, 1.0));
  float4 u = src.eval(p + float2(0.0, 1.0));
  float lh = l.r + r.r + d.r + u.r - 4.0 * c.r;
  float lv = l.g + r.g + d.g + u.g - 4.0 * c.g;
  float v = (c.g + 0.22 * lh) * damping + 0.10 * lv;
  float2 uv = p / size;
  float force = sin(9.42 * uv.x + 0.7 * time) * sin(7.85 * uv.y - 0.5 * time)
              + 0.6 * sin(15.70 * uv.x - 0.9 * time) * cos(12.57 * uv.y + 0.6 * time);
  v = clamp(v + 0.0011 * force, -6.0, 6.0);
  float h = clamp((c.r + v) * 0.995, -6.0, 6.0);
  return float4(h, v, 0.985 * c.b, 0.985 * c.a);
}
)";

// In line mode, height over slope estimates the distance to the nearest zero crossing, so lines
// keep their width on steep and shallow waves alike; the fainter pair sits 0.012 to either side.
// In metal mode the slopes tilt a surface normal that reflects a sky gradient and one light. Where
// hardly any stamp mass is left, tint uses the middle hue instead of dividing by almost nothing.
// The last line squeezes bright values below 1.
const char* const kPresentSource = R"(
uniform shader field;      // linear
uniform float4 rect;       // skin rect: left, top, width, height (pixels)
uniform float2 size;       // grid, cells
uniform int mercury;       // 0 contour lines, 1 liquid metal
uniform float specPower;   // highlight sharpness of the metal
uniform float velocityGlow; // how brightly moving water glows
const float3 kBase = float3(0.020, 0.050, 0.120);
const float3 kLight = float3(0.45, 0.66, 0.95);
float3 tint(float4 c) {
  float h = c.a > 0.001 ? clamp(c.b / c.a, 0.0, 1.0) : 0.5;
  if (h < 0.5) return mix(float3(0.18, 0.30, 0.78), float3(0.20, 0.62, 0.92), 2.0 * h);
  return mix(float3(0.20, 0.62, 0.92), float3(0.14, 0.78, 0.74), 2.0 * (h - 0.5));
}
float4 main(float2 xy) {
  float2 uv = (xy - rect.xy) / rect.zw;
  float2 p = uv * size;
  float4 c = field.eval(p);
  float o = mercury == 0 ? 1.5 : 2.4;
  float hl = field.eval(p - float2(o, 0.0)).r;
  float hr = field.eval(p + float2(o, 0.0)).r;
  float hd = field.eval(p - float2(0.0, o)).r;
  float hu = field.eval(p + float2(0.0, o)).r;
  float3 colour;
  if (mercury == 0) {
    float gx = (hr - hl) * 0.5 / (o / size.x);
    float gy = (hu - hd) * 0.5 / (o / size.y);
    float grad = length(float2(gx, gy)) + 0.0001;
    float dist = abs(c.r) / grad;
    const float lw = 0.0035;
    float line = exp(-dist * dist / (lw * lw));
    float mid = abs(abs(c.r) - 0.012 * grad) / grad;
    float line2 = 0.4 * exp(-mid * mid / (lw * lw));
    float activity = clamp(0.6 * grad + 2.5 * abs(c.g), 0.0, 1.0);
    colour = tint(c) * (line + line2) * (0.25 + 1.5 * activity) + kLight * line * activity * 0.5 + 0.30 * kBase;
  } else {
    float3 n = normalize(float3(-(hr - hl) * 0.5 * 28.0, -(hu - hd) * 0.5 * 28.0, 1.0));
    float3 R = reflect(float3(0.0, 0.0, -1.0), n);
    float t = clamp(0.5 * R.y + 0.5, 0.0, 1.0);
    float3 sky = mix(kBase, kLight, t * t);
    float3 Ls = normalize(float3(0.55, 0.65, 0.7));
    float spec = pow(clamp(dot(R, Ls), 0.0, 1.0), 3.0 * specPower);
    float fres = pow(1.0 - clamp(n.z, 0.0, 1.0), 3.0);
    float3 tc = tint(c);
    colour = mix(kBase, sky, 0.55 + 0.45 * fres) + kLight * spec * 0.9
           + tc * clamp(abs(c.g) * velocityGlow, 0.0, 1.0) * 0.5;
    colour = mix(colour, colour * (0.6 + 0.8 * tc), clamp(2.0 * c.a, 0.0, 1.0) * 0.25);
  }
  float2 d = uv - 0.5;
  colour *= max(0.0, 1.0 - 0.45 * 2.0 * dot(d, d));
  return float4(colour / (1.0 + colour), 1.0);
}
)";

// The order must match the initialiser list in CymaticEffects, which is indexed by these values.
enum CymaticEffect { kInit, kStamp, kStep, kPresent, kCymaticEffectCount };

// Compiled together on first use and kept, failures included, so a broken shader is reported on
// later calls without compiling again.
const std::array<gfx::RuntimeEffect::Result, kCymaticEffectCount>& CymaticEffects() {
    static const std::array<gfx::RuntimeEffect::Result, kCymaticEffectCount> effects = {
        gfx::RuntimeEffect::MakeForShader(kInitSource), gfx::RuntimeEffect::MakeForShader(kStampSource),
        gfx::RuntimeEffect::MakeForShader(kStepSource), gfx::RuntimeEffect::MakeForShader(kPresentSource)};
    return effects;
}

bool EffectsCompiled() {
    const auto& e = CymaticEffects();
    return std::all_of(e.begin(), e.end(),
                       [](const gfx::RuntimeEffect::Result& r) { return bool(r.effect); });
}

// The compiler's text of the first effect that did not compile.
std::string CompileErrors() {
    for (const auto& r : CymaticEffects())
        if (!r.effect)
            return r.errorText;
    return {};
}

// Stays in 0..1 for negative input too: -0.25 gives 0.75. The sine hashes below rely on that.
float Fract(float v) {
    return v - std::floor(v);
}

} // namespace

void CymaticStampList::Add(float x, float y, float amplitude, float radius, float pushX, float pushY,
                           float hue) {
    // A full list drops further stamps silently; writing on would run past both arrays.
    if (count >= kMaxCymaticStamps)
        return;
    float* s = &stamps[std::size_t(count) * 4];
    float* e = &extra[std::size_t(count) * 4];
    s[0] = x, s[1] = y, s[2] = amplitude, s[3] = radius;
    e[0] = pushX, e[1] = pushY, e[2] = hue, e[3] = 0;
    ++count;
}

FieldSize CymaticGridSize(float width, float height) {
    return qvskia::field::AspectFieldSize(kGridLong, kGridMinShort, width, height);
}

// At 0.025 seconds a frame this gives 1 step and a carry of 0.5, then 2 steps and 0. A stall of
// 0.2 seconds asks for 12: 4 run, 4 are carried and the rest are forgotten, so a long pause can't
// cause an endless catch-up.
int CymaticStepCount(float dt, float& carry) {
    const float s = std::max(dt, 0.0f) * kStepsPerSecond + carry;
    const int n = std::min(int(std::floor(s)), kMaxStepsPerFrame);
    carry = std::min(s - float(n), float(kMaxStepsPerFrame));
    return n;
}

// Rewrites out from scratch, while state carries the owed stamps, the counter and the onset row
// between frames. Heads come first, then the onset, then the touch.
void BuildCymaticStamps(const FrameContext& c, const VisualFrameInput& input, CymaticStampState& state,
                        CymaticStampList& out) {
    out = CymaticStampList{};
    const double time = c.elapsed;
    const float r0 = Clamp01(input.cloudSpread) * 0.02f + 0.06f;

    // Sums set how often a head drops stamps and peaks how strong they are; grain kind k belongs
    // to head k.
    std::array<float, 3> sum{}, peak{};
    for (const FrameParticle& g : c.particles) {
        const std::size_t k = std::size_t(std::clamp(qvskia::field::GrainKind(g), 0, 2));
        sum[k] += g.amplitude;
        peak[k] = std::max(peak[k], g.amplitude);
    }
    int budget = kHeadStampBudget;
    for (const FrameHead& head : c.heads) {
        if (head.index < 0 || head.index > 2)
            continue;
        const std::size_t k = std::size_t(head.index);
        float& owed = state.headAccumulators[k];
        // Clearing the debt here stops a head that went quiet from starting with a leftover stamp
        // when it returns.
        if (!head.active && sum[k] <= 0.01f) {
            owed = 0;
            continue;
        }
        // Between 1.2 and 9.2 stamps a second, gathered as fractions until a whole one is due.
        owed += (std::min(sum[k], 2.0f) * 4 + 1.2f) * c.delta;
        // The budget is shared by all heads in a frame, earlier heads first. What isn't spent
        // stays owed and is tried again next frame.
        while (owed >= 1 && budget > 0 && out.count < kHeadStampRoom) {
            owed -= 1;
            --budget;
            const float n = float(++state.stampCounter);
            // Two hashes of the running counter and the head number scatter the stamps repeatably,
            // with no random generator to keep.
            const float r1 = Fract(43758.547f * std::sin(n * 1.37f * 12.9898f + (float(k) + 0.3f) * 78.233f));
            const float r2 = Fract(43758.547f * std::sin(n * 1.91f * 78.233f + (float(k) + 0.7f) * 12.9898f));
            // Pan 0 lands between 0.41 and 0.59 of the width. The clamp keeps stamps off the
            // border even at full pan.
            out.Add(std::clamp((r1 - 0.5f) * 0.18f + head.pan * 0.5f + 0.5f, 0.05f, 0.95f),
                    std::clamp(r2 * 0.4f + head.position * 0.6f, 0.05f, 0.95f),
                    std::min(peak[k], 1.0f) * 0.22f + 0.07f, r0, 0,
                    std::clamp(head.rate, -1.0f, 1.0f) * 0.05f, kHeadHues[k]);
        }
    }

    if (c.noteOnset && out.count < kHeadStampRoom) {
        // Onsets within 0.6 seconds of the previous one reuse its row, so a chord lines up across
        // the basin. Taking time modulo 97 keeps the sine's argument small enough for a float to
        // tell nearby times apart.
        if (time - state.lastOnsetTime > kOnsetRowHold)
            state.onsetRow = Fract(43758.547f * std::sin(float(std::fmod(time, 97.0)) * 78.233f +
                                                         c.onsetPitch * 3.7f * 12.9898f)) *
                                 0.45f +
                             0.25f;
        state.lastOnsetTime = time;
        // Pitches 36 to 84 span the width, so 60 lands in the middle. More simultaneous notes
        // widen the stamp, from 1.25 to 1.7 times r0, not its height.
        out.Add(std::clamp((c.onsetPitch - 36) / 48, 0.08f, 0.92f), state.onsetRow,
                c.onsetVelocity * 0.16f + 0.16f, (float(std::min(c.onsetCount, 4)) * 0.15f + 1.1f) * r0, 0, 0,
                0.5f);
    }

    const qvskia::field::FrameTouch touch = qvskia::field::TouchOf(c);
    if (touch.active && out.count < kMaxCymaticStamps) {
        out.Add(touch.x, touch.y, touch.strength * 0.4f + 0.14f, 0.1f, 0, 0, 0.5f);
        const float speed = std::hypot(touch.dx, touch.dy);
        // A moving touch leaves a second stamp two frame-movements behind it. Its push adds
        // velocity ahead and removes it behind along the direction of travel, which gives the wake
        // a slope. This is the second of the slots held back from heads and notes.
        if (speed > 0.0001f)
            out.Add(std::clamp(touch.x - 2 * touch.dx, 0.0f, 1.0f),
                    std::clamp(touch.y - 2 * touch.dy, 0.0f, 1.0f), std::min(6 * speed, 0.35f) + 0.08f, 0.07f,
                    3 * touch.dx, 3 * touch.dy, 0.5f);
    }
}

bool CymaticBasinRenderer::EnsureGrid(gfx::Canvas* canvas, const gfx::Rect& rect) {
    if (canvas == nullptr || rect.IsEmpty())
        return false;
    if (!EffectsCompiled())
        return Fail(CompileErrors());
    const FieldSize grid = CymaticGridSize(rect.Width(), std::max(rect.Height(), 1.0f));
    // A non-null current_ marks a finished field, so the failure paths below reset it to make the
    // next call try again.
    if (current_ && grid.width == width_ && grid.height == height_)
        return true;
    // A new grid size starts the water over; the old waves are not resampled.
    current_.reset();
    scratch_.reset();
    qvskia::skin::MakeF16Surface(current_, canvas->GetSurface(), grid.width, grid.height);
    qvskia::skin::MakeF16Surface(scratch_, canvas->GetSurface(), grid.width, grid.height);
    width_ = grid.width;
    height_ = grid.height;
    if (!current_ || !scratch_) {
        current_.reset();
        return Fail("Cymatic wave field allocation failed");
    }
    // Only current_ needs a starting pattern, since scratch_ is drawn into before it is read.
    gfx::RuntimeEffectBuilder init(CymaticEffects()[kInit].effect);
    init.SetUniform("size", gfx::Point{float(width_), float(height_)});
    if (!qvskia::field::DrawEffectIntoSurface(*current_, init)) {
        current_.reset();
        return Fail("Cymatic wave field binding failed");
    }
    return true;
}

bool CymaticBasinRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (!EnsureGrid(canvas, rect))
        return false;
    const FrameContext& c = frame.context;
    BuildCymaticStamps(c, frame.input, stampState_, stamps_);
    const gfx::Point size{float(width_), float(height_)};
    if (stamps_.count > 0) {
        gfx::RuntimeEffectBuilder b(CymaticEffects()[kStamp].effect);
        // The passes sample with 0, nearest, because they need exact cell values; Draw passes 1,
        // linear, to stretch the grid smoothly over the rect.
        qvskia::field::SetSurfaceChild(b, "src", *current_, 0);
        b.SetUniform("size", size);
        b.SetUniform("count", stamps_.count);
        b.SetUniform("stamps", stamps_.stamps.data(), sizeof stamps_.stamps);
        b.SetUniform("extra", stamps_.extra.data(), sizeof stamps_.extra);
        if (!qvskia::field::DrawEffectIntoSurface(*scratch_, b))
            return Fail("Cymatic stamp binding failed");
        // Swapping only after the pass succeeded leaves current_ at the last good field when it
        // fails.
        current_.swap(scratch_);
    }
    // Worked on as a copy and stored after the loop, so a failed step leaves stepCarry_ and the
    // counters untouched.
    float carry = stepCarry_;
    const int n = CymaticStepCount(c.delta, carry);
    // The velocity kept per step, from 0.99 with no damping down to 0.93 at full, where waves die
    // out quickly.
    const float damping = 0.99f - Clamp01(frame.input.resonatorDamping) * 0.06f;
    for (int i = 0; i < n; ++i) {
        gfx::RuntimeEffectBuilder b(CymaticEffects()[kStep].effect);
        qvskia::field::SetSurfaceChild(b, "src", *current_, 0);
        b.SetUniform("size", size);
        // All steps of a frame share one time, so the driving force is constant within the frame.
        b.SetUniform("time", float(frame.Time()));
        b.SetUniform("damping", damping);
        if (!qvskia::field::DrawEffectIntoSurface(*scratch_, b))
            return Fail("Cymatic step binding failed");
        current_.swap(scratch_);
    }
    stepCarry_ = carry;
    lastSteps_ = n;
    ++simulatedFrames_;
    return true;
}

bool CymaticBasinRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (!EnsureGrid(canvas, rect))
        return false;
    const VisualFrameInput& input = frame.input;
    gfx::RuntimeEffectBuilder b(CymaticEffects()[kPresent].effect);
    qvskia::field::SetSurfaceChild(b, "field", *current_, 1);
    const float r[4] = {rect.left, rect.top, rect.Width(), rect.Height()};
    b.SetUniform("rect", r);
    b.SetUniform("size", gfx::Point{float(width_), float(height_)});
    // The same field serves two looks, and the skin number picks one; the simulation is identical
    // for both.
    b.SetUniform("mercury", frame.skin == 19 ? 1 : 0);
    // From 13.2 to 30.8, and the shader multiplies it by 3 again. Higher values give a smaller,
    // sharper highlight.
    b.SetUniform("specPower", (Clamp01(input.resonatorBrightness) * 0.8f + 0.6f) * 22);
    b.SetUniform("velocityGlow",
                 (Clamp01(0.5f * input.reverbSize + 0.5f * input.reverbMix) * 0.6f + 0.8f) * 3);
    std::shared_ptr<gfx::Shader> shader = b.MakeShader();
    if (!shader)
        return Fail("Cymatic present binding failed");
    qvskia::field::PresentInRoundedRect(*canvas, rect, std::move(shader), gfx::BlendMode::kSrcOver, false);
    return true;
}

std::unique_ptr<SkinRenderer> MakeCymaticBasinRenderer(const SkinMakeArgs&) {
    return std::make_unique<CymaticBasinRenderer>();
}
