/*
 * Grows a two-chemical reaction-diffusion pattern on the GPU and paints it into the skin's rect.
 * Two equally sized float surfaces take turns: a pass reads the current one, writes the spare, and
 * a swap makes the result current. Step sizes the surfaces, seeds them if needed, then runs
 * deposits, the flow (Turing only) and the reaction steps owed, in that order. Draw makes the same
 * preparations but only colours the current field. Plain functions compute sizes, rates, step
 * counts, deposits and the seed on the CPU, while the renderer keeps what must last between
 * frames.
 */
#include "skins/simulations/turing_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>

namespace {

using qvskia::field::FieldSize;
using qvskia::field::SineHash;

// The values index both kSources and the compiled effects, so the order here and in kSources must
// stay the same. The number also appears in the compile log.
enum ReactionEffect { kResample, kDeposit, kReaction, kAdvect, kCoralPresent, kTuringPresent };

// Children and uniforms the passes share: src the current field (U in red, V in green), size its
// W x H in texels. Every pass runs with p at the centre of a target texel.
const char* const kResampleSource = R"(
uniform shader src;
uniform float2 size;    // new field size, texels
uniform float2 oldSize; // the field's size before, texels
float4 main(float2 p) { return src.eval(p / size * oldSize); }
)";

// Each deposit is a Gaussian cut off at twice its radius, where exp(-4) leaves under 2% of the
// amount. An amount of 0.3 adds 0.3 to V at the centre and about 0.11 one radius out; overlapping
// deposits sum before V is capped at 1. The radius floor avoids a division by zero. The array
// length must match kMaxReactionDeposits.
const char* const kDepositSource = R"(
uniform shader src;
uniform float2 size;
uniform float4 deposits[64]; // x, y (unit position), amount added to V at the centre, radius (unit)
uniform int count;           // deposits used
uniform int turing;          // not 0: a deposit also takes half its amount from U
float4 main(float2 p) {
  float2 uv = floor(p) / size;
  float2 c = src.eval(p).rg;
  float add = 0.0;
  for (int i = 0; i < 64; i++) {
    if (i >= count) break;
    float4 d = deposits[i];
    float rr = max(d.w * d.w, 1e-6);
    float2 e = uv - d.xy;
    float r2 = dot(e, e);
    if (r2 < 4.0 * rr) add += d.z * exp(-r2 / rr);
  }
  float v = min(1.0, c.g + add);
  float u = turing != 0 ? max(0.0, c.r - 0.5 * add) : c.r;
  return float4(u, v, 0.0, 1.0);
}
)";

// One explicit Gray-Scott step. The neighbour weights sum to 1 (4 x 0.2 + 4 x 0.05), so a uniform
// field has a laplacian of 0. The reaction term U*V*V moves material from U to V. A NaN would
// spread to its neighbours in later steps, so it is replaced with U 1, V 0, a state in which feed,
// removal and reaction are all 0.
const char* const kReactionSource = R"(
uniform shader src;  // sampled nearest
uniform float du;    // diffusion of U per step
uniform float dv;    // diffusion of V per step
uniform float feed;  // feed rate of U per step
uniform float kill;  // removal rate of V per step
float2 at(float2 p, float x, float y) { return src.eval(p + float2(x, y)).rg; }
float4 main(float2 p) {
  float2 c = at(p, 0.0, 0.0);
  float2 lap = 0.2 * (at(p, -1.0, 0.0) + at(p, 1.0, 0.0) + at(p, 0.0, -1.0) + at(p, 0.0, 1.0))
             + 0.05 * (at(p, -1.0, -1.0) + at(p, 1.0, -1.0) + at(p, -1.0, 1.0) + at(p, 1.0, 1.0)) - c;
  float r = c.r * c.g * c.g;
  float u = clamp(c.r + du * lap.r - r + feed * (1.0 - c.r), 0.0, 1.0);
  float v = clamp(c.g + dv * lap.g + r - (feed + kill) * c.g, 0.0, 1.0);
  if (isnan(u) || isinf(u)) u = 1.0;
  if (isnan(v) || isinf(v)) v = 0.0;
  return float4(u, v, 0.0, 1.0);
}
)";

// Moves the field by looking backwards: each texel takes the value found at its position minus the
// displacement. The flow comes from crosswise central differences of two drifting noise layers,
// hence the division by 2e; the second layer is rotated about 40 degrees so the two noise grids do
// not line up. Adding 1024 keeps cell numbers from going negative before the conversion to uint.
// The finger pushes at 35% of full strength when still and at 100% once its move reaches 1/45 of
// the unit square. The length test avoids dividing by zero under the finger.
const char* const kAdvectSource = R"(
uniform shader src;
uniform float2 size;
uniform float time;          // frame time, seconds
uniform float advect;        // flow displacement this frame, unit lengths per unit of curl
uniform float touchStrength; // outward push at the finger (0 without a touch)
uniform float2 touchUV;      // finger position, unit
uniform float2 touchVel;     // finger's last move, unit
uniform float touchRadius;   // push radius, unit
uint hashU(uint x) {
  x ^= x >> 16u; x *= 0x7FEB352Du; x ^= x >> 15u; x *= 0x846CA68Bu; x ^= x >> 16u;
  return x;
}
float hashF(uint x) { return float(hashU(x) & 0xFFFFFFu) / 16777216.0; }
float vnoise(float2 p) {
  float2 i = floor(p);
  float2 f = fract(p);
  float2 u = f * f * (3.0 - 2.0 * f);
  uint hi = uint(int(i.x) + 1024) * 73856093u;
  uint hj = uint(int(i.y) + 1024) * 19349663u;
  float a = hashF(hi ^ hj);
  float b = hashF((hi + 73856093u) ^ hj);
  float c = hashF(hi ^ (hj + 19349663u));
  float d = hashF((hi + 73856093u) ^ (hj + 19349663u));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}
float fbm2(float2 p) {
  float s = 0.0; float a = 0.5;
  for (int o = 0; o < 3; o++) { s += a * vnoise(p); a *= 0.5; p *= 2.0; }
  return s;
}
float layerP(float2 q) { return fbm2(q * 2.3 + time * 0.02); }
float layerQ(float2 q) { return fbm2(q * 3.4 - time * 0.013); }
float2 curlP(float2 q, float e) {
  return float2(layerP(q + float2(0.0, e)) - layerP(q - float2(0.0, e)),
                -(layerP(q + float2(e, 0.0)) - layerP(q - float2(e, 0.0))));
}
float2 curlQ(float2 q, float e) {
  return float2(layerQ(q + float2(0.0, e)) - layerQ(q - float2(0.0, e)),
                -(layerQ(q + float2(e, 0.0)) - layerQ(q - float2(e, 0.0))));
}
float4 main(float2 p) {
  float2 uv = p / size;
  const float e = 0.004;
  float2 r = float2(uv.x * 0.7648 - uv.y * 0.6443, uv.x * 0.6443 + uv.y * 0.7648);
  float2 v = (curlP(uv, e) + 0.55 * curlQ(r, e)) / (2.0 * e) * advect;
  if (touchStrength > 0.0) {
    float2 d = uv - touchUV;
    float len = length(d);
    if (len > 1e-5) {
      float rr = max(touchRadius * touchRadius, 1e-6);
      float s = min(1.0, length(touchVel) * 45.0);
      float push = touchStrength * (0.35 + 0.65 * s) * exp(-dot(d, d) / rr);
      v += d / len * min(push, touchStrength);
    }
  }
  return src.eval((uv - v) * size);
}
)";

// The slope of V, from central differences one texel apart, lights the edges of the coral, while V
// itself sets the body colour. Brightness scales the result by 0.7 to 1.3. In the corners dot(c,
// c) is 0.5, so the vignette leaves 60% there.
const char* const kCoralPresentSource = R"(
uniform shader src;
uniform float2 size;      // field size, texels
uniform float2 viewSize;  // skin rect size, pixels
uniform float brightness; // 0..1
uniform float bloom;      // glow on the densest coral
float4 main(float2 p) {
  float2 uv = p / viewSize;
  float2 q = uv * size;
  float v = src.eval(q).g;
  float l = src.eval(q - float2(1.0, 0.0)).g;
  float r = src.eval(q + float2(1.0, 0.0)).g;
  float d = src.eval(q - float2(0.0, 1.0)).g;
  float u = src.eval(q + float2(0.0, 1.0)).g;
  float grad = 0.5 * length(float2(r - l, u - d));
  float body = smoothstep(0.06, 0.62, v);
  float3 glow = float3(0.62, 0.95, 0.50);
  float3 colour = mix(float3(0.010, 0.034, 0.024), float3(0.075, 0.34, 0.19), body) + glow * (5.6 * grad)
                + glow * smoothstep(0.75, 1.0, v) * bloom;
  colour *= 0.7 + 0.6 * brightness;
  float2 c = uv - 0.5;
  colour *= 1.0 - 0.40 * 2.0 * dot(c, c);
  return float4(max(colour, float3(0.0)), 1.0);
}
)";

// The ink edge is softened over a width taken from how fast V changes between neighbouring pixels,
// so it stays about equally sharp at any magnification of the coarse field. The 1e-5 floor keeps
// the two smoothstep edges apart where V is flat.
const char* const kTuringPresentSource = R"(
uniform shader src;
uniform float2 size;     // field size, texels
uniform float2 viewSize; // skin rect size, pixels
uniform float threshold; // V above it is ink
float4 main(float2 p) {
  float2 uv = p / viewSize;
  float v = src.eval(uv * size).g;
  float w = max(0.85 * fwidth(v), 1e-5);
  float ink = smoothstep(threshold - w, threshold + w, v);
  float3 colour = mix(float3(0.955, 0.950, 0.940), float3(0.055, 0.055, 0.058), ink);
  float2 c = uv - 0.5;
  colour *= 1.0 - 0.14 * 2.0 * dot(c, c);
  return float4(colour, 1.0);
}
)";

const char* const kSources[kReactionEffectCount] = {kResampleSource,     kDepositSource,
                                                    kReactionSource,     kAdvectSource,
                                                    kCoralPresentSource, kTuringPresentSource};

struct CompiledReaction {
    std::array<gfx::RuntimeEffect::Result, kReactionEffectCount> effects;
    std::string log;
};

// The static local is filled on the first call and kept for the life of the process, so a pass
// that failed to compile is not tried again.
const CompiledReaction& Compiled() {
    static const CompiledReaction compiled = [] {
        CompiledReaction c;
        for (int i = 0; i < kReactionEffectCount; ++i) {
            c.effects[std::size_t(i)] = gfx::RuntimeEffect::MakeForShader(kSources[i]);
            // A failure is logged and the loop goes on, so the other passes stay usable and the
            // log names all the failures at once.
            if (!c.effects[std::size_t(i)].effect)
                c.log += "Reaction-diffusion pass " + std::to_string(i) + ": " +
                         c.effects[std::size_t(i)].errorText + "\n";
        }
        return c;
    }();
    return compiled;
}

// Turing at 60 frames a second takes 6 reactions a frame; the carry never owes more than a frame's cap.
constexpr float kTuringStepsPerSecond = 360, kCoralStepsPerSecond = 180;
// Both caps equal the steps of a 1/15 second frame: 360 / 15 = 24 and 180 / 15 = 12. On frames
// steadily longer than that the pattern grows slower than real time.
constexpr int kTuringStepCap = 24, kCoralStepCap = 12;
// With one touch and one note this makes at most 26 deposits, well inside kMaxReactionDeposits.
// BuildReactionDeposits relies on that, as it does not check the bound when it writes.
constexpr int kMaxGrainDeposits = 24;
constexpr float kTouchPushStrength = 0.0034f, kTouchPushRadius = 0.068f;

// Seed lattice: cells per side, spot radius squared, V inside a spot.
struct SeedLattice {
    int cells;
    float radiusSquared;
    float value;
};
// The radii come to 0.03 and about 0.024 of the unit square, far below the cell widths of 1/6 and
// 1/5. A spot therefore reaches no further than the adjoining cells, which is as far as
// FillReactionSeed searches.
constexpr SeedLattice kTuringSeed{6, 9e-4f, 0.28f}, kCoralSeed{5, 6e-4f, 0.5f};

} // namespace

const std::array<gfx::RuntimeEffect::Result, kReactionEffectCount>& GetReactionEffects() {
    return Compiled().effects;
}

const std::string& ReactionCompileLog() {
    return Compiled().log;
}

// Turing's long side is about a third of the detail level but at least 64; Coral's is one and a
// half times it but at most 512. A detail of 512 gives 174 and 512.
FieldSize ReactionFieldSize(bool turing, int n, float deviceWidth, float deviceHeight) {
    const int longSide = turing ? std::max(int(0.34f * float(n)), 64) : std::min(int(1.5f * float(n)), 512);
    return qvskia::field::AspectFieldSize(longSide, turing ? 64 : 96, deviceWidth, deviceHeight);
}

// The fraction of a step left over is carried, so the average rate holds at any frame rate: Coral
// at 80 frames a second earns 2.25 steps a frame and runs a third one about every fourth frame. A
// negative dt counts as 0.
int ReactionStepCount(bool turing, float dt, float& carry) {
    const float rate = turing ? kTuringStepsPerSecond : kCoralStepsPerSecond;
    const int cap = turing ? kTuringStepCap : kCoralStepCap;
    const float d = rate * std::max(dt, 0.0f) + carry;
    const int k = std::min(int(d), cap);
    // A 0.1 second Turing frame earns 36 steps, runs 24 and carries 12. A one second frame would
    // leave 336, which is cut to 24, so a stall is followed by a short catch-up and not a long run
    // of capped frames.
    carry = std::min(d - float(k), float(cap));
    return k;
}

// U diffuses faster than V over the whole range (0.16 against 0.08, and 0.105 against at most
// 0.075), which Gray-Scott patterns depend on. Texture has no effect on Turing's rates; Step uses
// it for the flow speed instead.
ReactionRates ReactionRatesFor(bool turing, float structure, float texture) {
    const float x = qvskia::skin::Clamp01(structure), y = qvskia::skin::Clamp01(texture);
    if (turing)
        return {0.16f, 0.08f, 0.029f + 0.004f * x, 0.0565f + 0.002f * x};
    return {0.105f, 0.045f + 0.03f * y, 0.03f + 0.03f * x, 0.06f + 0.003f * x};
}

// Grains act differently in the two skins: in Coral they become deposits, in Turing they only
// raise the energy that Step turns into flow speed. Entries of out past the returned count are
// left as they were.
int BuildReactionDeposits(bool turing, const FrameContext& c, ReactionDepositState& state,
                          std::array<ReactionDeposit, kMaxReactionDeposits>& out) {
    const float h = c.delta;
    int count = 0;
    if (turing) {
        float sum = 0;
        for (const FrameParticle& g : c.particles)
            sum += std::min(g.amplitude, 1.0f);
        // Energy closes a share of the gap to its target each frame, 5% at 60 frames a second. The
        // cap of 1 on that share stops a long frame from overshooting. The target saturates once
        // the amplitudes sum to about 5.6.
        state.energy += (std::min(0.18f * sum, 1.0f) - state.energy) * std::min(3 * h, 1.0f);
    } else {
        for (const FrameParticle& g : c.particles) {
            if (count >= kMaxGrainDeposits)
                break;
            // Skipped before the counter moves, so near-silent grains use up neither a position
            // nor one of the 24 places.
            if (g.amplitude <= 0.02f)
                continue;
            // The counter gives each deposit its own hash input, so grains do not pile up on one
            // spot. Reset leaves it running.
            const float b = float(++state.depositCounter);
            const float x =
                std::clamp(SineHash(b * 1.37f * 12.9898f + 156.466f) * 0.5f + (g.pan * 0.5f + 0.5f) * 0.5f,
                           0.05f, 0.95f);
            const float y = std::clamp(SineHash(b * 1.91f * 78.233f + 38.9694f), 0.05f, 0.95f);
            // The factor 30 * h makes the amount a rate: a full grain adds 0.11 per frame at 30
            // frames a second and 0.055 at 60, the same total over a second. The touch below is
            // scaled likewise.
            out[std::size_t(count++)] = {x, y, std::min(g.amplitude, 1.0f) * 0.11f * 30 * h, 0.02f};
        }
    }
    const qvskia::field::FrameTouch touch = qvskia::field::TouchOf(c);
    if (touch.active)
        out[std::size_t(count++)] = {touch.x, touch.y,
                                     (touch.strength + 0.5f) * (turing ? 0.07f : 0.9f) * 30 * h,
                                     turing ? 0.03f : 0.033f};
    // A note is a single impulse, so its amount is not scaled by the frame time. Pitch 36 maps to
    // the left edge, 60 to the middle and 84 to the right edge before clamping. The height is
    // hashed from pitch and velocity, so the same note at the same velocity lands in the same
    // place.
    if (c.noteOnset) {
        const float P = c.onsetPitch, v = c.onsetVelocity;
        const float x = (P - 36) / 48;
        const float y = SineHash(P * 0.37f * 12.9898f + v * 1.7f * 78.233f) * 0.4f + 0.3f;
        if (turing)
            out[std::size_t(count++)] = {std::clamp(x, 0.06f, 0.94f), std::clamp(y, 0.14f, 0.86f),
                                         (0.6f * v + 1) * 0.3f, 0.0256f};
        else
            out[std::size_t(count++)] = {
                std::clamp(x, 0.05f, 0.95f), std::clamp(y, 0.15f, 0.85f),
                (float(std::min(c.onsetCount, 4)) * 0.25f + 0.8f) * (0.5f * v + 1) * 0.11f, 0.03f};
    }
    return count;
}

// The spots depend only on the lattice and fixed hash constants, so a given skin starts from the
// same layout at any field size and after each reset.
void FillReactionSeed(bool turing, int width, int height, std::vector<float>& texels) {
    using qvskia::field::LowBias32;
    const SeedLattice& lattice = turing ? kTuringSeed : kCoralSeed;
    const int e = lattice.cells;
    // The jittered point of each lattice cell, including the ring of cells around the unit square.
    std::vector<float> points(std::size_t((e + 2) * (e + 2) * 2));
    // The outer ring lets the search below visit all 3 x 3 cells around a texel without bounds
    // checks, since a texel in cell 0 also looks at cell -1.
    for (int r = -1; r <= e; ++r)
        for (int col = -1; col <= e; ++col) {
            // The offsets 17 and 31 keep the indices positive for the ring's -1 before they become
            // unsigned.
            const std::uint32_t H = LowBias32((std::uint32_t(col + 17) * 73856093u) ^
                                              LowBias32(std::uint32_t(r + 31) * 19349663u));
            // The low 24 bits divided by 2^24 give a value from 0 up to but not including 1, and
            // 24 bits fit a float exactly, so rounding cannot push the point out of its cell.
            const float jx = float(LowBias32(H) & 0xFFFFFFu) * (1.0f / 16777216.0f);
            const float jy = float(LowBias32(H ^ 0x9E3779B9u) & 0xFFFFFFu) * (1.0f / 16777216.0f);
            // Cells are stored row by row, two floats each, shifted by one for the ring. With 6
            // cells a side a row holds 8, so cell (0, 0) starts at (8 + 1) * 2 = 18.
            const std::size_t at = std::size_t(((r + 1) * (e + 2) + col + 1) * 2);
            points[at] = (float(col) + jx) / float(e);
            points[at + 1] = (float(r) + jy) / float(e);
        }
    texels.assign(std::size_t(width) * std::size_t(height) * 4, 0.0f);
    for (int i = 0; i < height; ++i) {
        const float y = float(i) / float(height);
        const int o = int(std::floor(float(e) * y));
        for (int j = 0; j < width; ++j) {
            const float x = float(j) / float(width);
            const int t = int(std::floor(float(e) * x));
            float v = 0;
            // The inner break leaves only the column loop; the test on v ends the row loop after a
            // hit. Overlapping spots therefore do not add up.
            for (int r = o - 1; r <= o + 1 && v == 0; ++r)
                for (int col = t - 1; col <= t + 1; ++col) {
                    const std::size_t at = std::size_t(((r + 1) * (e + 2) + col + 1) * 2);
                    const float dx = x - points[at], dy = y - points[at + 1];
                    if (dx * dx + dy * dy <= lattice.radiusSquared) {
                        v = lattice.value;
                        break;
                    }
                }
            float* texel = &texels[(std::size_t(i) * std::size_t(width) + std::size_t(j)) * 4];
            texel[0] = 1;
            texel[1] = v;
            texel[3] = 1;
        }
    }
}

TuringRenderer::TuringRenderer(bool turing) : turing_(turing) {
}

bool TuringRenderer::Prepare(gfx::Canvas* canvas, const gfx::Rect& rect, int sampleCount) {
    // Written as negated comparisons so that a NaN edge is refused along with an empty or inverted
    // rect.
    if (canvas == nullptr || !(rect.right > rect.left) || !(rect.bottom > rect.top))
        return false;
    const gfx::Rect device = qvskia::field::DeviceRect(*canvas, rect);
    return EnsureField(canvas->GetSurface(), device.Width(), device.Height(), sampleCount);
}

// Makes field_ and fieldNext_ match the current context and wanted size, and returns at once when
// they already do.
bool TuringRenderer::EnsureField(gfx::Surface* source, float dw, float dh, int sampleCount) {
    const auto id = source != nullptr ? reinterpret_cast<std::uintptr_t>(source->Context()) : 0;
    // Surfaces belong to the context they were made on, so a change of context drops both. Their
    // contents cannot be carried over, hence the new seed.
    if (id != contextId_) {
        field_.reset();
        fieldNext_.reset();
        contextId_ = id;
        needsSeed_ = true;
    }
    const FieldSize size = ReactionFieldSize(turing_, sampleCount, dw, dh);
    if (field_ && size.width == width_ && size.height == height_)
        return true;
    // The new surfaces stay in locals until all has succeeded, so a failed allocation or resample
    // leaves the old pair and its size intact for another attempt.
    SurfaceRef a, b;
    qvskia::skin::MakeF16Surface(a, source, size.width, size.height);
    qvskia::skin::MakeF16Surface(b, source, size.width, size.height);
    if (!a || !b)
        return Fail("Reaction-diffusion F16 field allocation failed");
    // A field that is about to be seeded again is not worth resampling. The second surface is left
    // unfilled, as a pass writes it before a swap makes it current.
    if (field_ && !needsSeed_) {
        // A new aspect or detail keeps the pattern: the old field is resampled into the new one.
        const int oldWidth = width_, oldHeight = height_;
        const auto& effect = GetReactionEffects()[kResample].effect;
        if (!effect)
            return Fail(ReactionCompileLog());
        gfx::RuntimeEffectBuilder builder(effect);
        qvskia::field::SetSurfaceChild(builder, "src", *field_, 1);
        builder.SetUniform("size", gfx::Point{float(size.width), float(size.height)});
        builder.SetUniform("oldSize", gfx::Point{float(oldWidth), float(oldHeight)});
        if (!qvskia::field::DrawEffectIntoSurface(*a, builder))
            return Fail("Reaction-diffusion pass binding failed");
    }
    field_ = std::move(a);
    fieldNext_ = std::move(b);
    width_ = size.width;
    height_ = size.height;
    return true;
}

// Needs the surfaces that EnsureField makes. Rows are width * 16 bytes, four 32-bit floats a
// texel. The flag is cleared only after the upload succeeds, so a failed seed is tried again on
// the next Step or Draw.
bool TuringRenderer::Seed() {
    FillReactionSeed(turing_, width_, height_, seedTexels_);
    if (!field_->WritePixels(gfx::ImageInfo::Make(width_, height_, gfx::ColorType::kRGBA_F32),
                             seedTexels_.data(), std::size_t(width_) * 16))
        return Fail("Reaction-diffusion seed allocation failed");
    needsSeed_ = false;
    return true;
}

// Callers must pass *fieldNext_ as the target, because the swap at the end presents that surface
// as the result. A failed pass returns before the swap, leaving the last good field current.
bool TuringRenderer::RunPass(int effect, gfx::Surface& target, const Binder& binder) {
    const auto& compiled = GetReactionEffects()[std::size_t(effect)].effect;
    if (!compiled)
        return Fail(ReactionCompileLog());
    gfx::RuntimeEffectBuilder builder(compiled);
    // The reaction needs exact neighbouring texels and so samples nearest; the flow reads at
    // positions between texels.
    qvskia::field::SetSurfaceChild(builder, "src", *field_, effect == kReaction ? 0 : 1);
    builder.SetUniform("size", gfx::Point{float(width_), float(height_)});
    if (binder)
        binder(builder);
    if (!qvskia::field::DrawEffectIntoSurface(target, builder))
        return Fail("Reaction-diffusion pass binding failed");
    field_.swap(fieldNext_);
    return true;
}

bool TuringRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (!Prepare(canvas, rect, frame.detail))
        return false;
    if (needsSeed_ && !Seed())
        return false;
    const FrameContext& c = frame.context;
    const VisualFrameInput& input = frame.input;
    // Read before BuildReactionDeposits updates the energy, so the flow follows the previous
    // frame's value. The speed runs from 0.02 to 0.103 a second, for energy and texture both at 0
    // and both at 1.
    const float advect =
        (qvskia::skin::Clamp01(input.cloudTexture) * 0.028f + 0.02f + depositState_.energy * 0.055f) *
        c.delta;

    // The whole array is uploaded whatever the count, so old entries are cleared first.
    deposits_.fill({});
    const int count = BuildReactionDeposits(turing_, c, depositState_, deposits_);
    if (count > 0 && !RunPass(kDeposit, *fieldNext_, [&](gfx::RuntimeEffectBuilder& b) {
            b.SetUniform("count", count);
            b.SetUniform("turing", turing_ ? 1 : 0);
            // Copies the structs as raw memory, so ReactionDeposit must stay four floats in the
            // order the shader reads them: x, y, amount, radius.
            b.SetUniform("deposits", deposits_.data(), sizeof deposits_);
        }))
        return false;

    if (turing_) {
        const qvskia::field::FrameTouch touch = qvskia::field::TouchOf(c);
        if (!RunPass(kAdvect, *fieldNext_, [&](gfx::RuntimeEffectBuilder& b) {
                b.SetUniform("time", float(frame.Time()));
                b.SetUniform("advect", advect);
                b.SetUniform("touchStrength", touch.active ? kTouchPushStrength : 0.0f);
                b.SetUniform("touchUV", gfx::Point{touch.x, touch.y});
                b.SetUniform("touchVel", gfx::Point{touch.dx, touch.dy});
                b.SetUniform("touchRadius", kTouchPushRadius);
            }))
            return false;
    }

    const ReactionRates rates = ReactionRatesFor(turing_, input.resonatorStructure, input.cloudTexture);
    lastSteps_ = ReactionStepCount(turing_, c.delta, stepCarry_);
    const Binder bindRates = [&](gfx::RuntimeEffectBuilder& b) {
        b.SetUniform("du", rates.du);
        b.SetUniform("dv", rates.dv);
        b.SetUniform("feed", rates.feed);
        b.SetUniform("kill", rates.kill);
    };
    // fieldNext_ is dereferenced anew for each step, because the swap in RunPass has just
    // exchanged the two surfaces.
    for (int i = 0; i < lastSteps_; ++i)
        if (!RunPass(kReaction, *fieldNext_, bindRates))
            return false;
    return true;
}

// Prepares the field itself, so it works without a Step before it and then shows the bare seed. It
// never advances the simulation.
bool TuringRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (!Prepare(canvas, rect, frame.detail))
        return false;
    if (needsSeed_ && !Seed())
        return false;
    return Present(*canvas, rect, frame.input);
}

bool TuringRenderer::Present(gfx::Canvas& canvas, const gfx::Rect& rect, const VisualFrameInput& input) {
    const auto& effect = GetReactionEffects()[turing_ ? kTuringPresent : kCoralPresent].effect;
    if (!effect)
        return Fail("Reaction-diffusion presentation compilation failed");
    const float brightness = qvskia::skin::Clamp01(input.resonatorBrightness);
    gfx::RuntimeEffectBuilder b(effect);
    qvskia::field::SetSurfaceChild(b, "src", *field_, 1);
    b.SetUniform("size", gfx::Point{float(width_), float(height_)});
    b.SetUniform("viewSize", gfx::Point{rect.Width(), rect.Height()});
    b.SetUniform("brightness", brightness);
    b.SetUniform("bloom", qvskia::skin::Clamp01(input.bloom) * 0.12f + 0.04f);
    // Higher brightness lowers the threshold and so spreads the ink: 0.2 at brightness 0, 0.16 at
    // 0.5 and 0.12 at 1.
    b.SetUniform("threshold", (1.25f - 0.5f * brightness) * 0.16f);
    std::shared_ptr<gfx::Shader> shader = b.MakeShader();
    if (!shader)
        return Fail("Reaction-diffusion presentation binding failed");
    // kSrc replaces what lies beneath instead of blending with it; both present shaders output an
    // alpha of 1.
    qvskia::field::PresentInRoundedRect(canvas, rect, std::move(shader), gfx::BlendMode::kSrc);
    return true;
}

// Returns four floats a texel, row by row, so U is at 4 * i and V at 4 * i + 1. Before the first
// successful Prepare there is no field and the result is empty.
std::vector<float> TuringRenderer::ReadField() {
    std::vector<float> texels(std::size_t(width_) * std::size_t(height_) * 4);
    if (!field_ || !field_->ReadPixels(gfx::ImageInfo::Make(width_, height_, gfx::ColorType::kRGBA_F32),
                                       texels.data(), std::size_t(width_) * 16))
        texels.clear();
    return texels;
}

// Serves both the Coral and the Turing slot of the maker table; any skin number other than 27 gets
// the Coral behaviour.
std::unique_ptr<SkinRenderer> MakeTuringRenderer(const SkinMakeArgs& args) {
    return std::make_unique<TuringRenderer>(args.skin == 27);
}
