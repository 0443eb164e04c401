/*
 * Runs a fluid of thousands of droplets on the GPU and draws them as shaded discs. Each Step bins
 * the positions into a grid on the CPU, uploads it, runs the density, acceleration and integration
 * programs in that order, swaps the two state surfaces and reads the new positions back. Those
 * positions feed the next binning and give Draw its centres, so positions_ and state_ must
 * describe the same droplets. The state's floats travel as four byte values each in half-float
 * texels, and EnsureCapacity checks on each new context that this form survives the GPU unchanged.
 */
#include "skins/simulations/tidepool_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"
#include "skins/simulations/field_passes.h"

#include "gfx/paint.h"
#include "gfx/vertices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using qvskia::field::SineHash;

// The pass programs have the layout written into them: 256 droplets a row with strides of 4 and 2,
// and a 48 x 48 grid with 48 slots a cell. A change on one side must be made on the other.
constexpr int kStateColumns = 4 * kTidepoolRowDroplets; // x, y, vx, vy
constexpr int kPairColumns = 2 * kTidepoolRowDroplets;  // density, pressure or ax, ay
constexpr int kCells = kTidepoolGrid * kTidepoolGrid;
constexpr std::uint32_t kBackground = 0xFF090A0F;
constexpr double kOnsetRowHold = 0.6;
// A droplet is opaque within this share of its radius (the sphere program's edge ramp ends there).
constexpr float kSphereCore = 0.82f;
// Device pixels the hidden-droplet test keeps clear of both edges, for rounding in the raster.
constexpr float kCoverMargin = 0.5f;
// Device pixels past the rect that its anti-aliased rounded clip can still show.
constexpr float kClipBleed = 1.0f;
// Coverage cells per sphere radius.
constexpr float kCoverCellsPerRadius = 4.0f;

// The packed form: a float's four bytes as channel values 0..255, lowest byte in red.
const char* const kPackingPrelude = R"(
uint readUInt(float4 c) {
  uvec4 b = uvec4(c + 0.5);
  return b.r | (b.g << 8u) | (b.b << 16u) | (b.a << 24u);
}
float readFloat(float4 c) { return uintBitsToFloat(readUInt(c)); }
float4 writeFloat(float f) {
  uint b = floatBitsToUint(f);
  return float4(float(b & 255u), float((b >> 8u) & 255u), float((b >> 16u) & 255u), float(b >> 24u));
}
)";

// Children (all nearest): parts the droplets (four floats each, 256 a row), cells the neighbour grid,
// densities (density, pressure) and acceleration (x, y) two floats a droplet.
const char* const kPassHeader = R"(
uniform shader parts;
uniform shader cells;
uniform shader densities;
uniform shader acceleration;
uniform int count;           // droplets
uniform int impulseCount;    // impulses used
uniform float4 impulses[48]; // x, y, strength, radius (room units)
uniform float dt;            // step, seconds
uniform float time;          // frame time, seconds
uniform float touchForce;    // 0 without a touch
uniform float2 touch;        // finger, room units
uniform float2 touchDelta;   // finger's last move
const float h = 1.0 / 48.0;  // kernel radius
float2 texelOf(int i, int k, int stride) { return float2(float((i % 256) * stride + k) + 0.5, float(i / 256) + 0.5); }
float partF(int i, int k) { return readFloat(parts.eval(texelOf(i, k, 4))); }
float2 posOf(int i) { return float2(partF(i, 0), partF(i, 1)); }
float2 velOf(int i) { return float2(partF(i, 2), partF(i, 3)); }
float densityOf(int i) { return readFloat(densities.eval(texelOf(i, 0, 2))); }
float pressureOf(int i) { return readFloat(densities.eval(texelOf(i, 1, 2))); }
float2 accelerationOf(int i) {
  return float2(readFloat(acceleration.eval(texelOf(i, 0, 2))), readFloat(acceleration.eval(texelOf(i, 1, 2))));
}
ivec2 cellOf(float2 p) { return ivec2(min(float2(47.0), clamp(p, 0.0, 0.99999) * 48.0)); }
int neighbor(ivec2 c, int slot) {
  return int(readUInt(cells.eval(float2(float(slot) + 0.5, float(c.y * 48 + c.x) + 0.5)))) - 1;
}
float wallFill(float s) {
  if (s >= h) return 0.0;
  float t = clamp(s / h, 0.0, 1.0);
  return (4.5 / 3.14159265) * (acos(t) - t * sqrt(max(0.0, 1.0 - t * t)));
}
float2 ambientFlow(float2 p) {
  return 0.5 * float2(sin(12.0 * p.y + 0.8 * time) + 0.5 * sin(23.0 * p.y - 0.55 * time),
                      cos(11.0 * p.x - 0.7 * time) + 0.5 * cos(19.0 * p.x + 0.48 * time));
}
bool bad(float2 v) { return any(isnan(v)) || any(isinf(v)); }
)";

// Sums (1 - r^2 / h^2)^3 over the neighbours closer than h; a listed droplet meets itself at r = 0
// and so counts 1. Each wall adds a share that falls from 2.25 at the wall to nothing at distance
// h, which makes up for the side without droplets. The pressure is 5 (density - 4) and never
// negative: density 6 gives 10 and density 3 gives 0, so thin fluid does not pull together.
const char* const kDensityBody = R"(
float4 main(float2 p) {
  int column = int(p.x);
  int i = int(p.y) * 256 + column / 2;
  if (i >= count) return writeFloat(0.0);
  float2 pi = posOf(i);
  float h2 = h * h;
  float density = 0.0;
  NEIGHBOURS {
    if (r2 < h2) { float w = 1.0 - r2 / h2; density += w * w * w; }
  }}
  density += wallFill(pi.x) + wallFill(1.0 - pi.x) + wallFill(pi.y) + wallFill(1.0 - pi.y);
  return writeFloat(column % 2 == 0 ? density : max(0.0, 5.0 * (density - 4.0)));
}
)";

// A pair closer than 1e-6 is skipped, since d / r has no usable direction there, and the floor of
// 1e-4 keeps the divisions by density finite. Within 0.13 of a wall a push of 10 times the depth
// acts, 1.0 at x = 0.03. Impulses and touch stop at twice their radius, where the falloff is down
// to exp(-4), about 0.018. A result that is not finite becomes zero, so it cannot enter the state.
const char* const kAccelerationBody = R"(
float4 main(float2 p) {
  int column = int(p.x);
  int i = int(p.y) * 256 + column / 2;
  if (i >= count) return writeFloat(0.0);
  float2 pi = posOf(i);
  float2 vi = velOf(i);
  float densI = max(densityOf(i), 1e-4);
  float presI = pressureOf(i);
  float h2 = h * h;
  float2 pressure = float2(0.0);
  float2 viscosity = float2(0.0);
  NEIGHBOURS {
    if (j == i || r2 < 1e-12 || r2 >= h2) continue;
    float r = sqrt(r2);
    float k = 1.0 - r / h;
    float densJ = max(densityOf(j), 1e-4);
    // Pressure pushes the pair apart along d.
    pressure += (d / r) * ((presI + pressureOf(j)) * 0.5) * k * k / densJ;
    viscosity += (velOf(j) - vi) * k / densJ;
  }}
  float2 a = (pressure + 3.0 * viscosity) / densI + ambientFlow(pi) * 0.10;
  if (pi.x < 0.13) a.x += (0.13 - pi.x) * 10.0;
  if (pi.x > 0.87) a.x -= (pi.x - 0.87) * 10.0;
  if (pi.y < 0.13) a.y += (0.13 - pi.y) * 10.0;
  if (pi.y > 0.87) a.y -= (pi.y - 0.87) * 10.0;
  for (int k = 0; k < 48; k++) {
    if (k >= impulseCount) break;
    float4 m = impulses[k];
    float2 d = pi - m.xy;
    float rr = max(m.w * m.w, 1e-6);
    float d2 = dot(d, d);
    if (d2 < 4.0 * rr) {
      float2 dir = normalize(d + 1e-5);
      a += (dir * 0.8 + float2(-dir.y, dir.x) * 0.5) * m.z * exp(-d2 / rr);
    }
  }
  if (touchForce > 0.0) {
    float2 d = pi - touch;
    float rr = 0.18 * 0.18;
    float d2 = dot(d, d);
    if (d2 < 4.0 * rr) a += (touchDelta * 120.0 + normalize(d + 1e-5) * 0.3) * touchForce * exp(-d2 / rr);
  }
  if (bad(a)) a = float2(0.0);
  return writeFloat(column % 2 == 0 ? a.x : a.y);
}
)";

// Each column works out the whole droplet and writes one of its four values. A move is held to
// 0.85 h, about 0.0177 and less than a grid cell, by slowing the droplet itself. One that crosses
// the 0.01 margin is put back on it and turned round with 96% of its speed across the wall, so
// positions stay within 0.01 to 0.99; the range check in Step after the readback relies on this.
const char* const kIntegrateBody = R"(
float4 main(float2 p) {
  int column = int(p.x);
  int i = int(p.y) * 256 + column / 4;
  if (i >= count) return writeFloat(0.0);
  float2 pos = posOf(i);
  float2 v = (velOf(i) + accelerationOf(i) * dt) * 0.992;
  if (bad(v)) v = float2(0.0);
  float2 stepped = v * dt;
  float len = length(stepped);
  if (len > 0.85 * h) { v *= 0.85 * h / len; stepped = v * dt; }
  pos += stepped;
  if (pos.x < 0.01) { pos.x = 0.01; v.x = -v.x * 0.96; }
  if (pos.x > 0.99) { pos.x = 0.99; v.x = -v.x * 0.96; }
  if (pos.y < 0.01) { pos.y = 0.01; v.y = -v.y * 0.96; }
  if (pos.y > 0.99) { pos.y = 0.99; v.y = -v.y * 0.96; }
  int k = column % 4;
  return writeFloat(k == 0 ? pos.x : k == 1 ? pos.y : k == 2 ? v.x : v.y);
}
)";

// The density and acceleration passes also run once a droplet into a plain float target (a texel a
// droplet, 256 a row; see OnceADroplet), where the packed passes compute every value once for each of
// its columns. This pass writes the packed columns from it, bit for bit the same.
// pairs: the plain float values (x, y) of each droplet, nearest; writes them packed, two columns a droplet.
const char* const kSpreadPairsSource = R"(
uniform shader pairs;
uniform int count;
float4 main(float2 p) {
  int column = int(p.x);
  int i = int(p.y) * 256 + column / 2;
  if (i >= count) return writeFloat(0.0);
  float4 v = pairs.eval(float2(float(column / 2) + 0.5, floor(p.y) + 0.5));
  return writeFloat(column % 2 == 0 ? v.x : v.y);
}
)";

// p: atlas coordinates, a 4 x 4 cell a droplet, 128 cells a row.
const char* const kSphereBody = R"(
uniform shader parts;     // the droplets, nearest
uniform float brightness; // 0..1
float partF(int i, int k) {
  return readFloat(parts.eval(float2(float((i % 256) * 4 + k) + 0.5, float(i / 256) + 0.5)));
}
float4 main(float2 p) {
  float2 cell = floor(p * 0.25);
  float2 uv = p - (cell * 4.0 + 2.0);
  float r2 = dot(uv, uv);
  if (r2 > 1.0) return float4(0.0);
  int i = int(cell.y) * 128 + int(cell.x);
  float2 velocity = float2(partF(i, 2), partF(i, 3));
  float3 n = normalize(float3(uv.x, -uv.y, sqrt(max(0.0, 1.0 - r2))));
  float3 L = normalize(float3(-0.4, -0.6, 0.7));
  float diffuse = clamp(dot(n, L), 0.0, 1.0);
  float spec = pow(clamp(dot(reflect(-L, n), float3(0.0, 0.0, 1.0)), 0.0, 1.0), 24.0);
  float v = clamp(length(velocity) * 5.0, 0.0, 1.0);
  float3 base = mix(float3(0.16, 0.40, 0.82), float3(0.42, 0.74, 1.0), v) * (0.7 + 0.5 * brightness);
  float3 colour = base * (0.62 + 0.45 * diffuse) + float3(0.7, 0.85, 1.0) * spec;
  float t = clamp((sqrt(r2) - 1.0) / (0.82 - 1.0), 0.0, 1.0);
  float edge = t * t * (3.0 - 2.0 * t);
  return float4(colour * edge, edge);
}
)";

// The head of the walk over the droplets listed in the 3 x 3 cells around pi, each list read up to
// its first empty slot; the body sees j, d = pi - position of j and r2 = |d|^2, and closes with "}}".
const char* const kNeighbourLoop = R"(ivec2 c = cellOf(pi);
  for (int cell = 0; cell < 9; cell++) {
    ivec2 q = c + ivec2(cell % 3 - 1, cell / 3 - 1);
    if (q.x < 0 || q.y < 0 || q.x > 47 || q.y > 47) continue;
    for (int s = 0; s < 48; s++) {
      int j = neighbor(q, s);
      if (j < 0) break;
      float2 d = pi - posOf(j);
      float r2 = dot(d, d);)";

// Replaces every marker, its brace included, with the loop head, which leaves two blocks open;
// that is why the bodies close with two braces. The search ends because the inserted text does not
// contain the marker.
std::string WithNeighbourLoop(std::string body) {
    const std::string marker = "NEIGHBOURS {";
    for (std::size_t at = body.find(marker); at != std::string::npos; at = body.find(marker))
        body.replace(at, marker.size(), kNeighbourLoop);
    return body;
}

// A packed pass's body once a droplet: its index from the texel, its pair returned as plain floats.
std::string OnceADroplet(std::string body, const std::string& packedReturn, const std::string& plainReturn) {
    // Replaces the first match only. A text that is not found is left alone without an error, so
    // the strings searched for must match the pass bodies to the letter, spaces included, and
    // follow each edit made there.
    const auto swap = [&body](const std::string& from, const std::string& to) {
        const std::size_t at = body.find(from);
        if (at != std::string::npos)
            body.replace(at, from.size(), to);
    };
    swap("  int column = int(p.x);\n  int i = int(p.y) * 256 + column / 2;\n  if (i >= count) return "
         "writeFloat(0.0);",
         "  int i = int(p.y) * 256 + int(p.x);\n  if (i >= count) return float4(0.0);");
    swap(packedReturn, plainReturn);
    return body;
}

// These values index the sources array in GetTidepoolEffects, so both lists must keep the same
// order, with the count last.
enum TidepoolEffect {
    kDensityPass,
    kAccelerationPass,
    kIntegratePass,
    kSpherePass,
    kDensityOncePass,
    kAccelerationOncePass,
    kSpreadPairsPass,
    kTidepoolEffectCount
};

struct CompiledTidepool {
    std::array<gfx::RuntimeEffect::Result, kTidepoolEffectCount> effects;
    std::string log;
};

// Builds the programs on the first call and keeps them for the run, failures included. A failure
// is only logged here: RunPass, SpreadPairs and Draw report the log when they need the program,
// and EnsureCapacity falls back to the packed passes when a program of the once-a-droplet path is
// missing.
const CompiledTidepool& GetTidepoolEffects() {
    static const CompiledTidepool compiled = [] {
        const std::string pass = std::string(kPackingPrelude) + kPassHeader;
        const std::string sources[kTidepoolEffectCount] = {
            pass + WithNeighbourLoop(kDensityBody),
            pass + WithNeighbourLoop(kAccelerationBody),
            pass + kIntegrateBody,
            std::string(kPackingPrelude) + kSphereBody,
            pass + WithNeighbourLoop(OnceADroplet(
                       kDensityBody,
                       "return writeFloat(column % 2 == 0 ? density : max(0.0, 5.0 * (density - 4.0)));",
                       "return float4(density, max(0.0, 5.0 * (density - 4.0)), 0.0, 0.0);")),
            pass + WithNeighbourLoop(OnceADroplet(kAccelerationBody,
                                                  "return writeFloat(column % 2 == 0 ? a.x : a.y);",
                                                  "return float4(a, 0.0, 0.0);")),
            std::string(kPackingPrelude) + kSpreadPairsSource};
        CompiledTidepool c;
        for (int i = 0; i < kTidepoolEffectCount; ++i) {
            c.effects[std::size_t(i)] = gfx::RuntimeEffect::MakeForShader(sources[i]);
            if (!c.effects[std::size_t(i)].effect)
                c.log +=
                    "Tidepool pass " + std::to_string(i) + ": " + c.effects[std::size_t(i)].errorText + "\n";
        }
        return c;
    }();
    return compiled;
}

// Copies the bytes, since a value cast would convert the number and a pointer cast would break the
// aliasing rules.
std::uint32_t BitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
float FloatOf(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

std::string Format(const char* format, int index, std::uint32_t expected, std::uint32_t actual) {
    char text[160];
    std::snprintf(text, sizeof text, format, index, unsigned(expected), unsigned(actual));
    return text;
}

// The probe's identity and arithmetic programs (child `data`, the packed sentinels), compiled once.
const std::array<gfx::RuntimeEffect::Result, 2>& ProbeEffects() {
    // The second program's additions must match kAdded in TidepoolProbe: 0.25 to the first four
    // values, 1.0 to the fifth, 0.0000001 to the sixth, and the last two passed through.
    static const std::array<gfx::RuntimeEffect::Result, 2> effects = {
        gfx::RuntimeEffect::MakeForShader(std::string(kPackingPrelude) + R"(
uniform shader data;
float4 main(float2 p) { return writeFloat(readFloat(data.eval(p))); }
)"),
        gfx::RuntimeEffect::MakeForShader(std::string(kPackingPrelude) + R"(
uniform shader data;
float4 main(float2 p) {
  int i = int(p.x);
  float f = readFloat(data.eval(p));
  if (i < 4) f += 0.25; else if (i == 4) f += 1.0; else if (i == 5) f += 0.0000001;
  return writeFloat(f);
}
)")};
    return effects;
}

// Draws the program over b from a snapshot of a, reads b back and compares with expected.
// Empty on success, else the failure's text.
std::string ProbePass(const gfx::RuntimeEffect::Result& r, gfx::Surface& a, gfx::Surface& b,
                      const std::uint32_t (&expected)[8], const char* bindFailed, const char* readFailed,
                      const char* mismatch) {
    if (!r.effect)
        return r.errorText;
    gfx::RuntimeEffectBuilder builder(r.effect);
    qvskia::field::SetSurfaceChild(builder, "data", a, 0);
    if (!qvskia::field::DrawEffectIntoSurface(b, builder))
        return bindFailed;
    float texels[32];
    if (!b.ReadPixels(gfx::ImageInfo::Make(8, 1, gfx::ColorType::kRGBA_F32), texels, sizeof texels))
        return readFailed;
    // Compares bit patterns, not float values, so a change in the last bit or a lost sign of zero
    // counts as a mismatch.
    for (int i = 0; i < 8; ++i) {
        const float* t = &texels[i * 4];
        const std::uint32_t actual =
            ((std::uint32_t(t[3]) * 256 + std::uint32_t(t[2])) * 256 + std::uint32_t(t[1])) * 256 +
            std::uint32_t(t[0]);
        if (actual != expected[i])
            return Format(mismatch, i, expected[i], actual);
    }
    return {};
}

} // namespace

// Writes the float's bits as four whole numbers, lowest byte first, as writeFloat does in the
// shaders: 1.0 is 0x3F800000 and gives 0, 0, 128, 63. A half float holds every whole number up to
// 2048 exactly, so the bytes pass through an F16 surface without loss, where the float itself
// could be rounded.
void PackTidepoolFloat(float value, float* texel) {
    const std::uint32_t b = BitsOf(value);
    for (int k = 0; k < 4; ++k)
        texel[k] = float((b >> (8 * k)) & 255u);
}

float UnpackTidepoolFloat(const float* texel) {
    std::uint32_t b = 0;
    for (int k = 0; k < 4; ++k)
        b |= (std::uint32_t(std::clamp(texel[k], 0.0f, 255.0f)) & 255u) << (8 * k);
    return FloatOf(b);
}

// A detail of 192 already gives 14000 and 256 gives 20000. A change of count makes EnsureCapacity
// rebuild the surfaces, and the droplets start afresh.
int TidepoolDropletCount(int n) {
    return n < 192 ? 9000 : n < 256 ? 14000 : 20000;
}

// Checks the packed form on the context of base in two draws: first that values come back bit for
// bit, then that the GPU adds with 32-bit float results. The second draw reads the first one's
// output, so it means something only once the first has passed. status gets the failure's text, or
// kTidepoolProbePass on success.
bool TidepoolProbe(gfx::Surface* base, std::string& status) {
    static constexpr std::uint32_t kSentinels[8] = {0x3DFCD6E9, 0x3F606523, 0xC02119A8, 0x43341F97,
                                                    0xB4000000, 0x00000000, 0x80000000, 0x4640E680};
    std::shared_ptr<gfx::Surface> a, b;
    qvskia::skin::MakeF16Surface(a, base, 8, 1);
    qvskia::skin::MakeF16Surface(b, base, 8, 1);
    if (!a || !b) {
        status = "SPH packed F16 target allocation failed";
        return false;
    }
    float texels[32];
    for (int i = 0; i < 8; ++i)
        PackTidepoolFloat(FloatOf(kSentinels[i]), &texels[i * 4]);
    if (!a->WritePixels(gfx::ImageInfo::Make(8, 1, gfx::ColorType::kRGBA_F32), texels, sizeof texels)) {
        status = "SPH packed qualifier bitmap allocation failed";
        return false;
    }
    status = ProbePass(ProbeEffects()[0], *a, *b, kSentinels, "SPH packed qualifier binding failed",
                       "SPH packed qualifier raw read failed",
                       "SPH packed IEEE roundtrip FAIL scalar%d expected%08x actual%08x");
    if (!status.empty())
        return false;
    const float kAdded[8] = {0.25f, 0.25f, 0.25f, 0.25f, 1.0f, 0.0000001f, 0, 0};
    std::uint32_t sums[8];
    for (int i = 0; i < 8; ++i) {
        volatile float sum = FloatOf(kSentinels[i]) + kAdded[i]; // in float, as the GPU adds
        sums[i] = i < 6 ? BitsOf(sum) : kSentinels[i];
    }
    status =
        ProbePass(ProbeEffects()[1], *b, *a, sums, "SPH packed float32 arithmetic qualifier binding failed",
                  "SPH packed arithmetic raw read failed",
                  "SPH packed float32 arithmetic FAIL scalar%d expected%08x actual%08x");
    if (!status.empty())
        return false;
    status = kTidepoolProbePass;
    return true;
}

// Fills out with the frame's pushes in groups of x, y, strength and radius and returns how many
// are in use, grains first and then the onset, until the list is full. state carries the row and
// time of the last onset from frame to frame.
int BuildTidepoolImpulses(const FrameContext& c, TidepoolOnsetState& state,
                          std::array<float, kTidepoolImpulses * 4>& out) {
    out.fill(0);
    int count = 0;
    const auto add = [&](float x, float y, float strength, float radius) {
        if (count >= kTidepoolImpulses)
            return;
        float* m = &out[std::size_t(count++) * 4];
        m[0] = x, m[1] = y, m[2] = strength, m[3] = radius;
    };
    int accepted = 0;
    for (const FrameParticle& g : c.particles) {
        if (count >= kTidepoolImpulses)
            break;
        if (!(g.amplitude > 0.001f))
            continue;
        // Only audible grains are counted, and the count feeds the hash: the first of each frame
        // gets the same y, and its x differs only by the pan, which adds 0.25 x pan before the
        // clamp.
        const float n = float(++accepted);
        add(std::clamp(0.5f * SineHash(1.37f * 12.9898f * n + 156.466f) + 0.5f * (0.5f + 0.5f * g.pan), 0.05f,
                       0.95f),
            std::clamp(SineHash(1.91f * 78.233f * n + 38.9694f), 0.05f, 0.95f), g.amplitude * 1.6f, 0.1f);
    }
    if (c.noteOnset) {
        // Pitch 36 to 84 spans the width with 60 in the middle; the clamp keeps pitches beyond
        // that inside the room.
        const float centre = std::clamp((c.onsetPitch - 36) / 48, 0.05f, 0.95f);
        const float strength = (c.onsetVelocity * 0.6f + 0.9f) * 1.6f;
        const int k = std::min(c.onsetCount, 3);
        // An onset after a longer gap picks a new row from the time and pitch; a quicker one keeps
        // the row. The time of every onset is stored, so a long run stays on one row as long as
        // each single gap is short. The fmod keeps the hash's argument small enough for float
        // precision.
        if (c.elapsed - state.lastOnsetTime > kOnsetRowHold)
            state.onsetY = 0.25f + 0.5f * SineHash(float(std::fmod(c.elapsed, 97.0)) * 78.233f +
                                                   c.onsetPitch * 3.7f * 12.9898f);
        state.lastOnsetTime = c.elapsed;
        for (int j = 0; j < k; ++j) {
            // Three onsets go to centre - 0.05, centre and centre + 0.05; the test for k >= 2
            // avoids a division by zero for a single one.
            const float spread = k >= 2 ? (float(j) / float(k - 1) - 0.5f) * 0.1f : 0.0f;
            add(std::clamp(centre + spread, 0.05f, 0.95f), state.onsetY, strength, 0.12f);
        }
    }
    return count;
}

// Lists each droplet's index in the cell under it, one texture row a cell and one texel a slot, as
// neighbor() in the shaders reads it. Droplets are taken in index order; past kTidepoolSlots in a
// cell a droplet is counted but not listed, so others do not feel it, though it still moves.
void BinTidepoolDroplets(const float* positions, int n, std::vector<int>& cellCounts,
                         std::vector<float>& grid) {
    cellCounts.assign(kCells, 0);
    grid.assign(std::size_t(kTidepoolSlots) * kCells * 4, 0.0f);
    const auto cellOf = [](float v) {
        // Must pick the same cell as cellOf in the shaders: 0.5 gives 24, and 1.0 gives 47, not
        // 48.
        return std::min(47, int(std::clamp(v, 0.0f, 0.99999f) * kTidepoolGrid));
    };
    for (int i = 0; i < n; ++i) {
        const int cell = cellOf(positions[2 * i + 1]) * kTidepoolGrid + cellOf(positions[2 * i]);
        const int slot = cellCounts[std::size_t(cell)]++;
        // The index is stored plus one, as an integer's bits, so an all-zero texel means an empty
        // slot; neighbor() takes the one off and returns -1 there, which ends the walk over the
        // cell.
        if (slot < kTidepoolSlots)
            PackTidepoolFloat(FloatOf(std::uint32_t(i + 1)),
                              &grid[(std::size_t(cell) * kTidepoolSlots + std::size_t(slot)) * 4]);
    }
}

// Marks the discs that cannot show because discs painted later cover them. It works on a coarse
// grid and errs towards drawing: a disc is hidden only if every cell it reaches is covered, and a
// cell inside the bounds is covered only when it lies wholly in the core of one later disc.
// covered is scratch space; hidden gets one entry a disc, 1 for hidden. The result holds only if
// the caller paints in index order.
void FindHiddenTidepoolDroplets(const float* centres, int n, float radius, float core,
                                const gfx::Rect& bounds, std::vector<std::uint8_t>& covered,
                                std::vector<std::uint8_t>& hidden) {
    hidden.assign(std::size_t(std::max(n, 0)), 0);
    // Without a usable radius, core or bounds nothing is hidden and all discs are drawn; the
    // negated tests catch NaN too.
    if (n <= 0 || !(radius > 0) || !(core > 0) || bounds.IsEmpty())
        return;
    const float cell = std::max(radius / kCoverCellsPerRadius, 1.0f);
    // The grid reaches a radius past the bounds, so discs at the edge find cells too.
    const float left = bounds.left - radius - cell, top = bounds.top - radius - cell;
    const int columns = int((bounds.Width() + 2 * (radius + cell)) / cell) + 1;
    const int rows = int((bounds.Height() + 2 * (radius + cell)) / cell) + 1;
    covered.assign(std::size_t(columns) * std::size_t(rows), 0);
    // Cells wholly outside the bounds never show, so they count as covered from the start.
    for (int cy = 0; cy < rows; ++cy) {
        for (int cx = 0; cx < columns; ++cx) {
            const float x0 = left + float(cx) * cell, y0 = top + float(cy) * cell;
            if (x0 + cell <= bounds.left || x0 >= bounds.right || y0 + cell <= bounds.top ||
                y0 >= bounds.bottom)
                covered[std::size_t(cy) * std::size_t(columns) + std::size_t(cx)] = 1;
        }
    }
    const float r2 = radius * radius, c2 = core * core;
    // From the last disc, which lies on top, down to the first, so that only discs painted later
    // have added cover when a disc is tested.
    for (int i = n - 1; i >= 0; --i) {
        const float x = centres[2 * i] - left, y = centres[2 * i + 1] - top;
        // Off the grid (or not finite): drawn.
        if (!(x - radius >= 0 && y - radius >= 0 && x + radius < float(columns) * cell &&
              y + radius < float(rows) * cell))
            continue;
        const int x0 = int(std::floor((x - radius) / cell)), x1 = int(std::floor((x + radius) / cell));
        const int y0 = int(std::floor((y - radius) / cell)), y1 = int(std::floor((y + radius) / cell));
        if (!(x0 >= 0 && y0 >= 0 && x1 < columns && y1 < rows))
            continue;
        bool exposed = false;
        for (int cy = y0; cy <= y1 && !exposed; ++cy) {
            for (int cx = x0; cx <= x1; ++cx) {
                // The cell's point nearest the centre decides whether the disc reaches it.
                const float nx = std::clamp(x, float(cx) * cell, float(cx + 1) * cell) - x;
                const float ny = std::clamp(y, float(cy) * cell, float(cy + 1) * cell) - y;
                if (nx * nx + ny * ny < r2 &&
                    covered[std::size_t(cy) * std::size_t(columns) + std::size_t(cx)] == 0) {
                    exposed = true;
                    break;
                }
            }
        }
        if (!exposed) {
            hidden[std::size_t(i)] = 1;
            continue;
        }
        // Cells wholly inside this droplet's core: their farthest corner is within it.
        for (int cy = y0; cy <= y1; ++cy) {
            for (int cx = x0; cx <= x1; ++cx) {
                const float fx = std::max(std::abs(float(cx) * cell - x), std::abs(float(cx + 1) * cell - x));
                const float fy = std::max(std::abs(float(cy) * cell - y), std::abs(float(cy + 1) * cell - y));
                if (fx * fx + fy * fy <= c2)
                    covered[std::size_t(cy) * std::size_t(columns) + std::size_t(cx)] = 1;
            }
        }
    }
}

TidepoolRenderer::TidepoolRenderer(int countOverride) : countOverride_(countOverride) {
}

// Gets the surfaces and buffers ready for n droplets on the canvas's context, and returns early
// when they already fit. Surfaces belong to one GPU context, so a new context drops them, repeats
// the probe and asks for a new seed. qualified_ is set only after the probe passes, so a failed
// probe runs again on the next call.
bool TidepoolRenderer::EnsureCapacity(gfx::Surface* source, int n) {
    const auto id = source != nullptr ? reinterpret_cast<std::uintptr_t>(source->Context()) : 0;
    if (id != contextId_) {
        state_.reset(), nextState_.reset(), densities_.reset(), acceleration_.reset(), pairs_.reset();
        contextId_ = id;
        needsSeed_ = true;
        qualified_ = false;
    }
    if (!qualified_) {
        if (!TidepoolProbe(source, probeText_))
            return Fail(probeText_);
        qualified_ = true;
    }
    if (state_ && n == count_)
        return true;
    // Rounded up: 9000 droplets take 36 rows, the last one partly used.
    const int rows = (n + kTidepoolRowDroplets - 1) / kTidepoolRowDroplets;
    // All four are made before the members change, so a failed allocation leaves the earlier
    // surfaces in place.
    std::shared_ptr<gfx::Surface> made[4];
    qvskia::skin::MakeF16Surface(made[0], source, kStateColumns, rows);
    qvskia::skin::MakeF16Surface(made[1], source, kStateColumns, rows);
    qvskia::skin::MakeF16Surface(made[2], source, kPairColumns, rows);
    qvskia::skin::MakeF16Surface(made[3], source, kPairColumns, rows);
    for (const auto& s : made)
        if (!s)
            return Fail("Tidepool packed F16 state allocation failed");
    state_ = made[0], nextState_ = made[1], densities_ = made[2], acceleration_ = made[3];
    // Without plain float targets the packed passes do the work themselves.
    pairs_ =
        source != nullptr
            ? source->MakeSurface(gfx::ImageInfo::Make(kTidepoolRowDroplets, rows, gfx::ColorType::kRGBA_F32))
            : nullptr;
    // The plain path needs all three programs; without one of them pairs_ is dropped, and a null
    // pairs_ is what makes Step choose the packed passes.
    const auto& once = GetTidepoolEffects().effects;
    if (!once[kDensityOncePass].effect || !once[kAccelerationOncePass].effect ||
        !once[kSpreadPairsPass].effect)
        pairs_.reset();
    count_ = n;
    rows_ = rows;
    grid_.assign(std::size_t(kTidepoolSlots) * kCells * 4, 0.0f);
    seed_.assign(std::size_t(kStateColumns) * std::size_t(rows) * 4, 0.0f);
    // 4096 floats a row are 256 droplets x 4 values x 4 channels; Step reads back rows of
    // kStateColumns x 16 bytes, which must come to the same size.
    readback_.assign(std::size_t(rows) * 4096, 0.0f);
    positions_.assign(std::size_t(2 * n), 0.0f);
    spherePositions_.reserve(std::size_t(6 * n));
    sphereTexCoords_.reserve(std::size_t(6 * n));
    needsSeed_ = true;
    return true;
}

// Puts the droplets at rest at the positions in placed_ where it has them, else at places hashed
// from the index, so the start repeats. The positions go to positions_ as well as into the texels,
// so the first binning, or a Draw before the next step, agrees with state_.
bool TidepoolRenderer::Seed() {
    std::fill(seed_.begin(), seed_.end(), 0.0f);
    for (int i = 0; i < count_; ++i) {
        const auto hashed = [](int n) {
            return 0.04f + 0.92f * qvskia::field::UnitOf24(qvskia::field::LowBias32(std::uint32_t(n)));
        };
        const bool placed = std::size_t(2 * i + 1) < placed_.size();
        const float x = placed ? placed_[std::size_t(2 * i)] : hashed(2 * i + 1);
        const float y = placed ? placed_[std::size_t(2 * i + 1)] : hashed(2 * i + 7);
        positions_[std::size_t(2 * i)] = x;
        positions_[std::size_t(2 * i + 1)] = y;
        // Four texels a droplet and four channels a texel: droplet 300 is row 1, place 44, so it
        // starts at (1024 + 176) x 4 = 4800.
        float* texel = &seed_[(std::size_t(i / kTidepoolRowDroplets) * kStateColumns +
                               std::size_t(i % kTidepoolRowDroplets) * 4) *
                              4];
        PackTidepoolFloat(x, texel);
        PackTidepoolFloat(y, texel + 4);
        PackTidepoolFloat(0, texel + 8);
        PackTidepoolFloat(0, texel + 12);
    }
    if (!state_->WritePixels(gfx::ImageInfo::Make(kStateColumns, rows_, gfx::ColorType::kRGBA_F32),
                             seed_.data(), std::size_t(kStateColumns) * 16))
        return Fail("Tidepool CPU bin/seed allocation failed");
    // Cleared only after the upload, so a failed one is tried again.
    needsSeed_ = false;
    return true;
}

// Runs one of the programs that share kPassHeader, which is why each pass gets the same children
// and uniforms, used or not. cells_, impulses_ and impulseCount_ must already be this step's when
// it is called.
bool TidepoolRenderer::RunPass(int pass, gfx::Surface& target, const FrameContext& c) {
    const auto& effect = GetTidepoolEffects().effects[std::size_t(pass)].effect;
    if (!effect)
        return Fail(GetTidepoolEffects().log);
    const qvskia::field::FrameTouch touch = qvskia::field::TouchOf(c);
    gfx::RuntimeEffectBuilder b(effect);
    qvskia::field::SetSurfaceChild(b, "parts", *state_, 0);
    b.SetChild("cells", qvskia::skin::MakeClampedImageShader(cells_, 0));
    qvskia::field::SetSurfaceChild(b, "densities", *densities_, 0);
    qvskia::field::SetSurfaceChild(b, "acceleration", *acceleration_, 0);
    b.SetUniform("count", count_);
    b.SetUniform("impulseCount", impulseCount_);
    b.SetUniform("impulses", impulses_.data(), sizeof impulses_);
    // The fluid moves on by at most 1/60 s: a longer frame slows it down and does not enlarge the
    // step.
    b.SetUniform("dt", std::min(c.delta, 1 / 60.0f));
    b.SetUniform("time", float(c.elapsed));
    // The 0.5 keeps the force above zero for a light touch; the acceleration program takes zero as
    // no touch.
    b.SetUniform("touchForce", touch.active ? touch.strength + 0.5f : 0.0f);
    b.SetUniform("touch", gfx::Point{touch.x, touch.y});
    b.SetUniform("touchDelta", gfx::Point{touch.dx, touch.dy});
    if (!qvskia::field::DrawEffectIntoSurface(target, b))
        return Fail("Tidepool compute shader binding failed");
    return true;
}

// Packs the plain values just written to pairs_ into target. pairs_ serves both the density and
// the acceleration pass, so its values must be spread before the next pass overwrites them.
bool TidepoolRenderer::SpreadPairs(gfx::Surface& target) {
    const auto& effect = GetTidepoolEffects().effects[kSpreadPairsPass].effect;
    if (!effect)
        return Fail(GetTidepoolEffects().log);
    gfx::RuntimeEffectBuilder b(effect);
    qvskia::field::SetSurfaceChild(b, "pairs", *pairs_, 0);
    b.SetUniform("count", count_);
    if (!qvskia::field::DrawEffectIntoSurface(target, b))
        return Fail("Tidepool compute shader binding failed");
    return true;
}

bool TidepoolRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (canvas == nullptr || rect.IsEmpty())
        return false;
    const int n = countOverride_ > 0 ? countOverride_ : TidepoolDropletCount(frame.detail);
    if (!EnsureCapacity(canvas->GetSurface(), n))
        return false;
    if (needsSeed_ && !Seed())
        return false;
    const FrameContext& c = frame.context;
    impulseCount_ = BuildTidepoolImpulses(c, onsets_, impulses_);
    // Uses the positions of the last readback or seed, which are the ones in state_, so the lists
    // fit the droplets the passes will read.
    BinTidepoolDroplets(positions_.data(), count_, cellCounts_, grid_);
    cells_ = qvskia::skin::UploadF32Texture(state_.get(), {kTidepoolSlots, kCells, grid_.data()}, nullptr);
    if (!cells_)
        return Fail("Tidepool packed grid upload failed");
    // A droplet's push depends on its neighbours' densities, so those must be complete before the
    // acceleration pass starts. The chain stops at the first pass that fails.
    const bool stepped =
        pairs_ ? RunPass(kDensityOncePass, *pairs_, c) && SpreadPairs(*densities_) &&
                     RunPass(kAccelerationOncePass, *pairs_, c) && SpreadPairs(*acceleration_)
               : RunPass(kDensityPass, *densities_, c) && RunPass(kAccelerationPass, *acceleration_, c);
    // Integration reads state_ and writes nextState_, since each of a droplet's columns needs all
    // the old values. The swap waits for success, so a failed pass leaves state_ as it was.
    if (!stepped || !RunPass(kIntegratePass, *nextState_, c))
        return false;
    state_.swap(nextState_);
    if (!state_->ReadPixels(gfx::ImageInfo::Make(kStateColumns, rows_, gfx::ColorType::kRGBA_F32),
                            readback_.data(), std::size_t(kStateColumns) * 16))
        return Fail("Tidepool packed position readback failed");
    for (int i = 0; i < count_; ++i) {
        const float* texel = &readback_[(std::size_t(i / kTidepoolRowDroplets) * kStateColumns +
                                         std::size_t(i % kTidepoolRowDroplets) * 4) *
                                        4];
        const float x = UnpackTidepoolFloat(texel), y = UnpackTidepoolFloat(texel + 4);
        // Written as a positive test so that NaN, which fails every comparison, is caught as well.
        if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1))
            return Fail("Tidepool decoded position is nonfinite/outside source box");
        positions_[std::size_t(2 * i)] = x;
        positions_[std::size_t(2 * i + 1)] = y;
    }
    ++steps_;
    return true;
}

// Paints the droplets as one batch of squares, two triangles each, from which the shader cuts and
// shades the discs. The centres come from positions_, while the shader reads the velocity that
// tints a droplet from state_.
bool TidepoolRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (canvas == nullptr || rect.IsEmpty() || !state_)
        return false;
    if (needsSeed_ && !Seed())
        return false;
    const auto& effect = GetTidepoolEffects().effects[kSpherePass].effect;
    if (!effect)
        return Fail(GetTidepoolEffects().log);
    const gfx::Rect device = qvskia::field::DeviceRect(*canvas, rect);
    // A disc is 36 device pixels across, but at most 7.5% and at least 1% of the height: 36 pixels
    // at a height of 1200, and 30 at 400, where the upper limit acts.
    const float k = std::max(std::min(36 / std::max(device.Height(), 1.0f), 0.075f), 0.01f);
    const float r = k * rect.Height() * 0.5f;
    spherePositions_.clear();
    sphereTexCoords_.clear();
    // Most of the room's droplets lie under others; those that change no pixel stay out of the batch.
    const gfx::Matrix& toDevice = canvas->GetTotalMatrix();
    // Zero for a matrix with more than scale and translation, which switches the hidden-droplet
    // test off below. The smaller axis scale gives the larger margins.
    const float scale = toDevice.IsScaleTranslate() ? std::min(std::abs(toDevice[gfx::Matrix::kScaleX]),
                                                               std::abs(toDevice[gfx::Matrix::kScaleY]))
                                                    : 0.0f;
    sphereCentres_.resize(std::size_t(2 * count_));
    for (int i = 0; i < count_; ++i) {
        sphereCentres_[std::size_t(2 * i)] = rect.left + positions_[std::size_t(2 * i)] * rect.Width();
        sphereCentres_[std::size_t(2 * i + 1)] =
            rect.top + positions_[std::size_t(2 * i + 1)] * rect.Height();
    }
    if (scale > 0) {
        const float margin = kCoverMargin / scale;
        // The anti-aliased clip shows a little past the rect's edge.
        const gfx::Rect shown =
            gfx::Rect::MakeLTRB(rect.left - kClipBleed / scale, rect.top - kClipBleed / scale,
                                rect.right + kClipBleed / scale, rect.bottom + kClipBleed / scale);
        // The margin is added to the reach and taken from the core, so rounding errs on the side
        // of drawing; at a scale of 2 it is 0.25 canvas units.
        FindHiddenTidepoolDroplets(sphereCentres_.data(), count_, r + margin, kSphereCore * r - margin, shown,
                                   coverage_, hidden_);
    } else {
        hidden_.assign(std::size_t(count_), 0);
    }
    // The index order must stay, since the hidden test counts on a later droplet painting over an
    // earlier one.
    for (int i = 0; i < count_; ++i) {
        if (hidden_[std::size_t(i)] != 0)
            continue;
        const float px = sphereCentres_[std::size_t(2 * i)];
        const float py = sphereCentres_[std::size_t(2 * i + 1)];
        // The texture coordinates carry the droplet's index: droplet 130 gets the cell at column
        // 2, row 1 with its centre at (10, 6), and the shader divides by 4 to find 130 again. The
        // square reaches one unit from the centre of a four-unit cell, so it stays clear of the
        // neighbouring cells.
        const float cx = float((i % 128) * 4 + 2), cy = float((i / 128) * 4 + 2);
        const gfx::Point corners[6][2] = {
            {{px - r, py - r}, {cx - 1, cy - 1}}, {{px + r, py - r}, {cx + 1, cy - 1}},
            {{px - r, py + r}, {cx - 1, cy + 1}}, {{px + r, py - r}, {cx + 1, cy - 1}},
            {{px + r, py + r}, {cx + 1, cy + 1}}, {{px - r, py + r}, {cx - 1, cy + 1}}};
        for (const auto& v : corners) {
            spherePositions_.push_back(v[0]);
            sphereTexCoords_.push_back(v[1]);
        }
    }
    const auto mesh = gfx::Vertices::MakeCopy(gfx::Vertices::Mode::kTriangles, int(spherePositions_.size()),
                                              spherePositions_.data(), sphereTexCoords_.data());
    if (!mesh)
        return Fail("Tidepool sphere batch allocation failed");
    gfx::RuntimeEffectBuilder b(effect);
    qvskia::field::SetSurfaceChild(b, "parts", *state_, 0);
    b.SetUniform("brightness", qvskia::skin::Clamp01(frame.input.resonatorBrightness));
    std::shared_ptr<gfx::Shader> shader = b.MakeShader();
    if (!shader)
        return Fail("Tidepool sphere shader binding failed");
    gfx::Paint paint;
    paint.SetShader(std::move(shader));
    gfx::Paint fill;
    fill.SetColor(gfx::Color(kBackground));
    fill.SetAntiAlias(true);
    // The early returns all lie before this Save, so it is always matched by the Restore.
    canvas->Save();
    canvas->ClipRRect(gfx::RRect::MakeRectXY(rect, qvskia::field::kSkinCorner, qvskia::field::kSkinCorner),
                      true);
    canvas->DrawRect(rect, fill);
    canvas->DrawVertices(mesh.get(), gfx::BlendMode::kModulate, paint);
    canvas->Restore();
    return true;
}

std::unique_ptr<SkinRenderer> MakeTidepoolRenderer(const SkinMakeArgs&) {
    return std::make_unique<TidepoolRenderer>();
}
