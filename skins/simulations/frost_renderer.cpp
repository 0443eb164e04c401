/*
 * Grows frost as branches on the CPU and keeps the resulting ice in a floating-point GPU field of
 * density and age. In Step, FrostCrystals advances its branches and emits line segments; an update
 * pass then ages, melts and wipes the field into the second surface, the two are swapped, and the
 * segments are drawn into the new field as a mesh. Draw only presents the field with background,
 * glow and smudges. The crystals' grid is a coarse copy of where frost lies, so clearing or wiping
 * has to touch both grid and field.
 */
#include "skins/simulations/frost_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"
#include "skins/simulations/ink_pass_sources.h"

#include "gfx/paint.h"
#include "gfx/vertices.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using qvskia::field::FieldSize;
using qvskia::skin::Clamp01;

constexpr float kPi = 3.14159265f;
constexpr float kLifeThreshold = 0.12f;
constexpr float kCrossAge = 1.1f;        // a branch may cross frost younger than this
constexpr float kYoungBranchAge = 0.35f; // a branch this young grows through anything
constexpr float kEdgeSpeedFactor = 0.35f;
constexpr float kSpeedPerGrowth = 0.03f; // unit lengths a second
constexpr float kWipeRadius = 0.035f;
constexpr float kTapTravel = 0.015f;
constexpr float kTapSmudgeRadius = 0.045f;
constexpr float kSproutRadius = 0.12f;
constexpr float kNeedleAngle = 0.9599311f; // 55 degrees
constexpr float kSparklePitch = 18.0f;     // field pixels between sparkles along a branch

// Field texel: red density 0..1, green age in seconds (1,000 = never frosted).
const char* const kClearSource = R"(
float4 main(float2 p) { return float4(0.0, 1000.0, 0.0, 0.0); }
)";

// Melting starts at an age of 4 s, reaches half the rate at 14 s and the full rate at 24 s. The
// wipe clears a capsule from the finger's previous point to its current one, so fast drags leave
// no gaps. Its radius 0.035 is the same as kWipeRadius, which clears the grid; change both
// together.
const char* const kUpdateSource = R"(
uniform shader src;   // the field, nearest
uniform float2 size;  // field, texels
uniform float dt;     // frame step, seconds
uniform float rate;   // melt rate, density a second once fully melting
uniform float moving; // 1 while a touch drags
uniform float2 touch; // finger, unit
uniform float2 delta; // finger's last move, unit
float4 main(float2 p) {
  float4 c = src.eval(p);
  float age = min(c.g + dt, 1000.0);
  float density = c.r - rate * smoothstep(4.0, 24.0, age) * dt;
  if (moving > 0.5) {
    float2 uv = p / size;
    float2 b = touch;
    float2 a = b - delta;
    float2 ab = b - a;
    float t = clamp(dot(uv - a, ab) / max(dot(ab, ab), 1e-12), 0.0, 1.0);
    float2 d = (uv - (a + t * ab)) * float2(size.x / size.y, 1.0);
    if (length(d) < 0.035) density = 0.0;
  }
  density = clamp(density, 0.0, 1.0);
  if (isnan(density) || isinf(density)) { density = 0.0; age = 1000.0; }
  if (isnan(age) || isinf(age)) age = 1000.0;
  return float4(density, age, 0.0, 0.0);
}
)";

// p: local mesh coordinates, x across the stroke -1..1, y the stroke's density.
const char* const kDepositSource = R"(
float4 main(float2 p) {
  float edge = 1.0 - smoothstep(0.55, 1.0, abs(p.x));
  float a = p.y * edge;
  return float4(a, 0.0, 0.0, a >= 0.01 ? 1.0 : 0.0);
}
)";

// Raises the density to the stroke's and makes the frost fresh (age 0).
const char* const kDepositBlenderSource = R"(
float4 main(float4 src, float4 dst) {
  return src.a > 0.5 ? float4(max(src.r, dst.r), 0.0, 0.0, 0.0) : dst;
}
)";

// Not a complete shader: it calls ink_accurate_sin, which BuildFrostPresentSource puts in front.
// The smudge array length must agree with kFrostSmudges, as Draw fills that many. A smudge fades
// in over 0.3 s, holds until 3 s and is gone at 8 s.
const char* const kPresentBody = R"(
uniform shader src;        // the field, linear
uniform float2 size;       // field, texels
uniform float2 viewSize;   // skin rect, pixels
uniform float2 fieldScale; // share of the field the view shows on each axis
uniform float now;         // frame time, seconds
uniform float4 smudges[8]; // x, y (unit), start time, radius
float frostHash(float2 v) { return fract(ink_accurate_sin(dot(v, float2(12.9898, 78.233))) * 43758.5453); }
float blob(float2 uv, float2 c, float r) { float2 d = uv - c; return clamp(exp(-dot(d, d) / (r * r)), 0.0, 1.0); }
float4 main(float2 p) {
  float2 uv = (p / viewSize - 0.5) * fieldScale + 0.5;
  float density = 0.0;
  float age = 1000.0;
  if (uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0) {
    float4 f = src.eval(uv * size);
    density = f.r;
    age = f.g;
  }
  float3 colour = mix(float3(0.72, 0.84, 0.78), float3(0.62, 0.74, 0.70),
                      smoothstep(0.0, 0.85, distance(uv, float2(0.5, 0.42))));
  colour = mix(colour, float3(0.24, 0.36, 0.36),
               0.55 * blob(uv, float2(0.18, 0.30) + 0.03 * float2(sin(0.021 * now + 0.6), cos(0.017 * now + 1.1)), 0.40));
  colour = mix(colour, float3(0.20, 0.32, 0.38),
               0.45 * blob(uv, float2(0.78, 0.60) + 0.035 * float2(sin(0.014 * now + 2.3), cos(0.026 * now + 0.4)), 0.36));
  colour = mix(colour, float3(0.88, 0.90, 0.80),
               0.45 * blob(uv, float2(0.30, 0.75) + 0.03 * float2(sin(0.019 * now + 3.7), cos(0.023 * now + 2.9)), 0.38));
  colour = mix(colour, float3(0.92, 0.88, 0.78),
               0.40 * blob(uv, float2(0.68, 0.18) + 0.032 * float2(sin(0.024 * now + 5.1), cos(0.016 * now + 0.9)), 0.34));
  float glow = density > 0.001 ? exp(-age / 1.4) : 0.0;
  float3 core = mix(float3(0.42, 0.52, 0.62), float3(1.0), clamp(3.0 * density, 0.0, 1.0));
  float3 ice = mix(core, float3(0.95, 0.97, 1.0), clamp(glow, 0.0, 1.0));
  colour = mix(colour, ice, clamp(2.0 * density, 0.0, 1.0)) + float3(0.95, 0.97, 1.0) * glow * 0.15;
  float2 asp = size / min(size.x, size.y);
  for (int i = 0; i < 8; i++) {
    float4 s = smudges[i];
    float a = now - s.z;
    if (a < 0.0 || a > 8.0) continue;
    float amp = clamp(a / 0.3, 0.0, 1.0) * (1.0 - smoothstep(3.0, 8.0, a)) * 0.5;
    if (amp <= 0.0001) continue;
    float2 d = (uv - s.xy) * asp;
    float angle = atan(d.y, d.x);
    float h1 = frostHash(s.xy);
    float h2 = frostHash(s.xy + float2(19.19, 7.7));
    float wobble = 1.0 + 0.25 * sin(3.0 * angle + 6.28318 * h1) + 0.15 * sin(5.0 * angle + 6.28318 * h2);
    float patch = 1.0 - smoothstep(0.6, 1.15, length(d) / max(0.001, s.w * wobble));
    if (patch > 0.0) colour += float3(0.92, 0.96, 1.0) * patch * amp * 0.5;
    int glints = min(4 + int(4.0 * h1), 8);
    for (int k = 0; k < 8; k++) {
      if (k >= glints) break;
      float2 q = s.xy + float2(3.1 * float(k) + 1.0, 5.7 * float(k) + 2.0);
      float2 g = s.xy * asp + float2(frostHash(q) * 2.0 - 1.0, frostHash(q + float2(9.3, 4.1)) * 2.0 - 1.0) * s.w * 0.55;
      float2 e = uv * asp - g;
      colour += float3(0.95, 0.97, 1.0) * exp(-dot(e, e) / max(1e-6, (0.12 * s.w) * (0.12 * s.w))) * amp * 0.8;
    }
  }
  return float4(1.0 - exp(-colour), 1.0);
}
)";

// These values index the array in GetFrostEffects, so both must keep the same order.
enum FrostEffect { kClear, kUpdate, kDeposit, kPresent, kFrostEffectCount };

// Compiled together on the first call and kept, failures included; the callers check the effect
// they need.
const std::array<gfx::RuntimeEffect::Result, kFrostEffectCount>& GetFrostEffects() {
    static const std::array<gfx::RuntimeEffect::Result, kFrostEffectCount> effects = {
        gfx::RuntimeEffect::MakeForShader(kClearSource), gfx::RuntimeEffect::MakeForShader(kUpdateSource),
        gfx::RuntimeEffect::MakeForShader(kDepositSource),
        gfx::RuntimeEffect::MakeForShader(BuildFrostPresentSource())};
    return effects;
}

const gfx::RuntimeEffect::Result& GetFrostDepositBlender() {
    static const gfx::RuntimeEffect::Result r = gfx::RuntimeEffect::MakeForBlender(kDepositBlenderSource);
    return r;
}

// The clamp matters at v = 1, which would otherwise give the index one past the last cell.
int CellOf(float v) {
    return std::clamp(int(float(kFrostGrid) * v), 0, kFrostGrid - 1);
}

} // namespace

// ---- crystals ----

float FrostCrystals::Random() {
    // A SplitMix64 step. Each call advances rng_, so adding, removing or reordering calls changes
    // all frost that follows.
    rng_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = rng_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 24 bits fit a float exactly, so the result is at least 0 and always below 1.
    return float(z >> 40) * (1.0f / 16777216.0f);
}

// The fixed seed makes the growth repeat after a reset for the same input. Grid cells hold the
// clock time at which they last froze, with 0 for empty; Grow advances the clock before stamping,
// so a stamp is above 0 once time has passed.
void FrostCrystals::Reset() {
    rng_ = kFrostSeed;
    branches_.clear();
    branches_.reserve(kMaxFrostBranches);
    grid_.fill(0);
    clock_ = 0;
    edgeTimer_ = Random() * 0.4f + 0.4f;
    for (int i = 0; i < kFrostEdgeCrawlers; ++i)
        SpawnEdgeCrawler();
}

int FrostCrystals::EdgeCount() const {
    return int(
        std::count_if(branches_.begin(), branches_.end(), [](const FrostBranch& b) { return b.edge; }));
}

// Starts a faint branch just inside a random side, heading inwards within 0.3 rad. With strength
// 0.4 and a life of 6 to 10 s it falls to kLifeThreshold after about 7 to 12 s.
void FrostCrystals::SpawnEdgeCrawler() {
    if (int(branches_.size()) >= kMaxFrostBranches)
        return;
    const int side = std::min(int(4 * Random()), 3);
    const float u = Random();
    FrostBranch b;
    switch (side) {
    case 0:
        b.x = u, b.y = 0.01f, b.direction = kPi / 2;
        break;
    case 1:
        b.x = u, b.y = 0.99f, b.direction = -kPi / 2;
        break;
    case 2:
        b.x = 0.01f, b.y = u, b.direction = 0;
        break;
    default:
        b.x = 0.99f, b.y = u, b.direction = kPi;
        break;
    }
    b.direction += Random() * 0.6f - 0.3f;
    b.life = Random() * 4 + 6;
    b.strength = 0.4f;
    b.brightness = 0.4f;
    b.strokeWidth = 1.0f;
    // Grow skips crawlers before its fork test; this interval would also keep them from forking.
    b.forkInterval = std::numeric_limits<float>::max();
    b.edge = true;
    branches_.push_back(b);
}

void FrostCrystals::AddBranch(float x, float y, float direction, float level, float lifeScale, int generation,
                              float brightness, bool forks) {
    // Drawn before the capacity check, so the random sequence advances equally whether or not the
    // branch fits.
    const float u1 = Random(), u2 = Random();
    if (int(branches_.size()) >= kMaxFrostBranches)
        return;
    FrostBranch b;
    b.x = x, b.y = y;
    b.direction = direction;
    b.life = (6 + 4 * u1) * lifeScale;
    b.strength = std::max(1 + 0.4f * (level - 0.5f), 0.2f);
    b.brightness = brightness;
    b.strokeWidth = brightness;
    b.generation = generation;
    // Main branches fork every 1.1 to 1.7 s, later generations every 0.5 to 0.85 s.
    b.forkInterval = generation == 0 ? 1.1f + 0.6f * u2 : 0.5f + 0.35f * u2;
    // With no time left a generation 1 branch never forks. Generation 0 ignores this window, as
    // the test in Grow shows.
    b.forkTimeLeft = forks ? 3.2f : 0.0f;
    branches_.push_back(b);
}

// Returns the angle towards the neighbour cell with the lowest stamp, which is an empty one if
// there is any, otherwise the longest frozen. On a tie the first in row order wins.
float FrostCrystals::DescentDirection(float x, float y) const {
    const int i = std::clamp(int(std::floor(kFrostGrid * x)), 0, kFrostGrid - 1);
    const int j = std::clamp(int(std::floor(kFrostGrid * y)), 0, kFrostGrid - 1);
    float best = std::numeric_limits<float>::infinity();
    int bi = 0, bj = 0;
    for (int dj = -1; dj <= 1; ++dj)
        for (int di = -1; di <= 1; ++di) {
            if ((di == 0 && dj == 0) || i + di < 0 || i + di >= kFrostGrid || j + dj < 0 ||
                j + dj >= kFrostGrid)
                continue;
            const float v = Cell(i + di, j + dj);
            if (v < best) {
                best = v;
                bi = di, bj = dj;
            }
        }
    return std::atan2(float(bj), float(bi));
}

// Scans the square of cells that covers the radius and measures to cell centres, so the point
// returned is a centre and not the exact place where a branch passed.
FrostCrystals::Nearest FrostCrystals::FindNearestFrost(float x, float y, float radius) const {
    Nearest best;
    const int n = std::max(int(std::ceil(kFrostGrid * radius)), 1);
    const int ci = int(kFrostGrid * x), cj = int(kFrostGrid * y);
    for (int j = cj - n; j <= cj + n; ++j)
        for (int i = ci - n; i <= ci + n; ++i) {
            if (i < 0 || j < 0 || i >= kFrostGrid || j >= kFrostGrid || !(Cell(i, j) > 0))
                continue;
            const float cx = (float(i) + 0.5f) / kFrostGrid, cy = (float(j) + 0.5f) / kFrostGrid;
            const float d = std::hypot(cx - x, cy - y);
            if (d <= radius && (!best.found || d < best.distance))
                best = {true, cx, cy, d};
        }
    return best;
}

// Near existing frost it sprouts two short-lived branches from the nearest frozen cell, heading
// for open ground. Elsewhere it starts a new crystal: one long main branch with a shorter
// companion on either side.
void FrostCrystals::SeedCrystal(float level, float x, float y) {
    const float b = Clamp01(level);
    const Nearest near = FindNearestFrost(x, y, kSproutRadius);
    if (near.found) {
        const float c = DescentDirection(near.x, near.y);
        for (int k = 0; k < 2; ++k) {
            // Each sprout strays by up to 0.5 rad from the open direction, so the pair seldom
            // overlaps.
            const float d = c + Uniform(-0.5f, 0.5f);
            AddBranch(near.x, near.y, d, b, 0.45f, 0, 1.0f, true);
        }
        return;
    }
    const float d = Uniform(0, 2 * kPi);
    AddBranch(x, y, d, b, 1, 0, 1, true);
    for (float s : {1.0f, -1.0f}) {
        // The offset is at right angles to the main direction, and the companion is turned towards
        // the same side, so the three branches spread apart instead of crossing.
        const float off = s * Uniform(0.006f, 0.011f);
        const float px = std::clamp(x - std::sin(d) * off, 0.01f, 0.99f);
        const float py = std::clamp(y + std::cos(d) * off, 0.01f, 0.99f);
        const float dir = d + s * Uniform(0.06f, 0.14f);
        AddBranch(px, py, dir, b, 0.65f, 1, 0.85f, false);
    }
}

// Empties the cells whose centres lie within the radius, so wiped ground no longer blocks
// branches. The search covers 3 cells either way, which limits how large a radius can take effect.
void FrostCrystals::ClearGridAround(float x, float y, float radius) {
    const int ci = int(kFrostGrid * x), cj = int(kFrostGrid * y);
    for (int j = cj - 3; j <= cj + 3; ++j)
        for (int i = ci - 3; i <= ci + 3; ++i) {
            if (i < 0 || j < 0 || i >= kFrostGrid || j >= kFrostGrid)
                continue;
            if (std::hypot((float(i) + 0.5f) / kFrostGrid - x, (float(j) + 0.5f) / kFrostGrid - y) < radius)
                SetCell(i, j, 0);
        }
}

// Moves every living branch by one step and writes the lines covered to out, replacing its old
// content. Branches end through age, by leaving the unit square or by running into older frost.
void FrostCrystals::Grow(float dt, float growth, std::vector<FrostSegment>& out) {
    clock_ += dt;
    edgeTimer_ -= dt;
    if (edgeTimer_ <= 0) {
        // Crawlers are refilled at most two at a time, every 0.4 to 0.8 s, so a thinned-out edge
        // recovers gradually.
        int edges = EdgeCount();
        for (int spawned = 0; edges < kFrostEdgeCrawlers && spawned < 2; ++spawned, ++edges)
            SpawnEdgeCrawler();
        edgeTimer_ = Random() * 0.4f + 0.4f;
    }
    out.clear();
    const float speed = growth * kSpeedPerGrowth;
    // Runs backwards because remove fills the gap with the last entry, which has been handled
    // already or is a child added in this step. Children therefore first move in the next step.
    for (int i = int(branches_.size()) - 1; i >= 0; --i) {
        FrostBranch& b = branches_[std::size_t(i)];
        b.age += dt;
        // After this call b refers to another branch or to a removed one, so each use is followed
        // at once by continue.
        const auto remove = [&] {
            branches_[std::size_t(i)] = branches_.back();
            branches_.pop_back();
        };
        // Vitality decays exponentially: strength 1 with a life of 8 s reaches 0.12 after about 17
        // s.
        if (std::exp(-b.age / b.life) * b.strength <= kLifeThreshold) {
            remove();
            continue;
        }
        b.direction += Random() * 0.024f - 0.012f;
        const float s = b.edge ? speed * kEdgeSpeedFactor : speed;
        const float nx = b.x + std::cos(b.direction) * s * dt, ny = b.y + std::sin(b.direction) * s * dt;
        // Written as a negated test so that a NaN position also removes the branch.
        if (!(nx >= 0 && nx <= 1 && ny >= 0 && ny <= 1)) {
            remove();
            continue;
        }
        // A branch goes on if it is younger than 0.35 s, if the cell is empty, or if the cell
        // froze at most 1.1 s ago. At clock 20 a stamp of 19.5 lets it pass and a stamp of 15 ends
        // it. The age allowance is needed because a branch stamps its own cell and usually stays
        // in it for several steps.
        const float t = Cell(CellOf(nx), CellOf(ny));
        if (!(b.age < kYoungBranchAge || t <= 0 || clock_ - t <= kCrossAge)) {
            remove();
            continue;
        }
        // When the list is full the branch still moves and stamps the grid; just its line is not
        // drawn.
        if (int(out.size()) < kMaxFrostSegments)
            out.push_back({b.x, b.y, nx, ny, b.strokeWidth, b.generation});
        SetCell(CellOf(nx), CellOf(ny), clock_);
        b.x = nx, b.y = ny;
        if (b.edge)
            continue;
        b.forkTimeLeft -= dt;
        b.timeSinceFork += dt;
        // Generations 0 and 1 can fork, so a branch is never beyond generation 2. Generation 0
        // forks for its whole life, generation 1 only while its window lasts.
        if (b.generation < 2 && (b.generation == 0 || b.forkTimeLeft > 0) &&
            b.timeSinceFork >= b.forkInterval && int(branches_.size()) < kMaxFrostBranches) {
            const float side = Random() >= 0.5f ? -1.0f : 1.0f;
            FrostBranch child = b;
            // The child leaves at 60 degrees, give or take 12, to the side drawn above.
            child.direction += side * (Random() * 0.41887903f - 0.20943952f + 1.0471976f);
            child.age = 0;
            child.life *= 0.6f;
            child.strength *= 0.83f;
            child.brightness *= 0.83f;
            child.strokeWidth *= 0.82f;
            child.generation += 1;
            child.timeSinceFork = 0;
            child.forkInterval = Random() * 0.35f + 0.5f;
            child.forkTimeLeft = 3.2f;
            child.edge = false;
            FrostBranch& parent = branches_[std::size_t(i)];
            parent.timeSinceFork = 0;
            parent.forkInterval = parent.generation == 0 ? Random() * 0.6f + 1.1f : Random() * 0.35f + 0.5f;
            branches_.push_back(child); // after the parent is done with: push_back may move it
        }
    }
    if (int(branches_.size()) > kMaxFrostBranches)
        branches_.resize(kMaxFrostBranches);
}

// ---- mesh ----

FieldSize FrostFieldSize(int n, float deviceWidth, float deviceHeight) {
    // Steps by threshold: any detail from 256 to 383 gives a long side of 2048.
    const int longSide = n >= 384 ? 2816 : n >= 256 ? 2048 : n >= 192 ? 1536 : 1024;
    return qvskia::field::AspectFieldSize(longSide, 256, deviceWidth, deviceHeight);
}

// Turns each segment into up to five quads: the stroke, two side needles and two sparkle needles.
// Positions stay in unit coordinates, which DrawDeposits scales to the field; u runs across the
// stroke and v carries the density.
void BuildFrostDepositMesh(const std::vector<FrostSegment>& segments, int width, int height,
                           std::vector<FrostVertex>& out) {
    out.clear();
    const float m = float(std::min(width, height)), M = float(std::max(width, height));
    // Lengths and angles are worked out in a space where the short side is 1, then divided by ax
    // and ay to return to unit coordinates. A field of 2048 by 1024 has ax = 2 and ay = 1; without
    // this, strokes would be stretched along the long side.
    const float ax = float(width) / m, ay = float(height) / m, s = M / 1024;
    // Asked before each quad, so the list never exceeds kMaxFrostVertices and never ends in the
    // middle of one.
    const auto room = [&] { return int(out.size()) + 6 <= kMaxFrostVertices; };
    const auto quad = [&](FrostVertex a, FrostVertex b, FrostVertex c, FrostVertex d) {
        // Triangles (a, b, c) and (b, d, c).
        out.push_back(a), out.push_back(b), out.push_back(c);
        out.push_back(b), out.push_back(d), out.push_back(c);
    };
    const std::size_t count = std::min<std::size_t>(segments.size(), kMaxFrostSegments);
    for (std::size_t k = 0; k < count; ++k) {
        const FrostSegment& g = segments[k];
        float dx = (g.x1 - g.x0) * ax, dy = (g.y1 - g.y0) * ay;
        const float len = std::hypot(dx, dy);
        // A segment of almost no length gets a fixed direction, which avoids dividing by zero.
        if (len <= 1e-6f)
            dx = 0, dy = 1;
        else
            dx /= len, dy /= len;
        // A stroke width of 1 gives (1.6 + 2.4) * 1.4 = 5.6, times s; h is half of that in
        // 1024ths, about 0.0027 when s is 1.
        const float T = std::max(1.6f * g.strokeWidth + 2.4f, 1.8f) * 1.4f * s;
        const float h = T / 2048;
        const float ox = h * -dy / ax, oy = h * dx / ay;
        if (!room())
            break;
        // The stroke narrows to 55% of its width and density at the growing end.
        quad({g.x0 + ox, g.y0 + oy, 1, 1}, {g.x0 - ox, g.y0 - oy, -1, 1},
             {g.x1 + 0.55f * ox, g.y1 + 0.55f * oy, 1, 0.55f},
             {g.x1 - 0.55f * ox, g.y1 - 0.55f * oy, -1, 0.55f});
        // Direction of a needle for side sign sign: back from the growth, 55 degrees off it (aspect space).
        const auto needle = [&](float sign, float length, float& nx, float& ny) {
            const float c = std::cos(sign * kNeedleAngle), sn = std::sin(sign * kNeedleAngle);
            nx = -(dx * c - dy * sn);
            ny = -(dx * sn + dy * c);
            nx *= length, ny *= length;
        };
        // The youngest generation gets no side needles. Each one is a parallelogram along the
        // segment, with density 0.38 at the stroke fading to 0 at the tips.
        if (g.generation < 2) {
            for (float sign : {1.0f, -1.0f}) {
                if (!room())
                    break;
                float nx, ny;
                needle(sign, 2.4f * T / 1024, nx, ny);
                nx /= ax, ny /= ay;
                quad({g.x0, g.y0, 0, 0.38f}, {g.x0 + nx, g.y0 + ny, 1, 0}, {g.x1, g.y1, 0, 0.38f},
                     {g.x1 + nx, g.y1 + ny, 1, 0});
            }
        }
        // Measures how far a point lies along the growth direction. A sparkle is added when the
        // two ends fall into different intervals of 18, as with 35 and 37, so its spacing does not
        // depend on the step length.
        const auto along = [&](float px, float py) { return (ax * px * dx + ay * py * dy) * M; };
        if (std::floor(along(g.x0, g.y0) / kSparklePitch) != std::floor(along(g.x1, g.y1) / kSparklePitch)) {
            for (float sign : {1.0f, -1.0f}) {
                if (!room())
                    break;
                float nx, ny;
                needle(sign, 3 * T / 1024, nx, ny);
                // The lower bound keeps the normal below finite for a needle of no length.
                const float nl = std::max(std::hypot(nx, ny), 1e-12f);
                const float half = 0.3f * T / 1024;
                const float wx = -ny / nl * half / ax, wy = nx / nl * half / ay;
                const float tx = g.x1 + nx / ax, ty = g.y1 + ny / ay;
                // The needle starts at the growing end and tapers to 15% of its width.
                quad({g.x1 + wx, g.y1 + wy, 1, 0.5f}, {g.x1 - wx, g.y1 - wy, -1, 0.5f},
                     {tx + 0.15f * wx, ty + 0.15f * wy, 1, 0.275f},
                     {tx - 0.15f * wx, ty - 0.15f * wy, -1, 0.275f});
            }
        }
    }
}

// The sine helper must come first, because the body calls it.
std::string BuildFrostPresentSource() {
    return std::string(InkAccurateSineSource()) + kPresentBody;
}

// ---- renderer ----

FrostRenderer::FrostRenderer() {
    // The vectors are reused from step to step, and these capacities match the limits in Grow and
    // BuildFrostDepositMesh, so normal stepping needs no reallocation.
    segments_.reserve(kMaxFrostSegments);
    vertices_.reserve(kMaxFrostVertices);
    meshPositions_.reserve(kMaxFrostVertices);
    meshTexCoords_.reserve(kMaxFrostVertices);
}

// There is no canvas here, so the field is just marked; the next Step or Draw clears it. The
// surfaces themselves are kept.
void FrostRenderer::Reset() {
    needsClear_ = true;
    crystals_.Reset();
    growthLevel_ = 0;
    smudges_.fill(FrostSmudge{});
    wasTouching_ = false;
    strokeValid_ = false;
    strokeTravel_ = 0;
}

// A ring buffer: when all entries are in use, the oldest smudge is overwritten.
void FrostRenderer::AddSmudge(float x, float y, float time, float radius) {
    smudges_[std::size_t(smudgeIndex_)] = {x, y, time, radius};
    smudgeIndex_ = (smudgeIndex_ + 1) % kFrostSmudges;
}

// Must succeed before anything touches field_, so Step and Draw both call it first. It also
// records the device rect that Draw needs for the aspect ratio.
bool FrostRenderer::Prepare(gfx::Canvas* canvas, const gfx::Rect& rect, int sampleCount) {
    if (canvas == nullptr || rect.IsEmpty())
        return false;
    device_ = qvskia::field::DeviceRect(*canvas, rect);
    return EnsureTargets(canvas->GetSurface(), device_.Width(), device_.Height(), sampleCount);
}

bool FrostRenderer::EnsureTargets(gfx::Surface* source, float dw, float dh, int n) {
    const auto id = source != nullptr ? reinterpret_cast<std::uintptr_t>(source->Context()) : 0;
    // Surfaces belong to the graphics context that made them, so a change of context drops both
    // and forgets the requested size.
    if (id != contextId_) {
        field_.reset();
        fieldNext_.reset();
        contextId_ = id;
        requested_ = {};
    }
    const FieldSize size = FrostFieldSize(n, dw, dh);
    // Compares with the size asked for, not the size made. After the fallback below the two
    // differ, and comparing the made size would allocate again on every frame.
    if (field_ && size == requested_)
        return true;
    std::shared_ptr<gfx::Surface> a, b;
    FieldSize made = size;
    qvskia::skin::MakeF16Surface(a, source, made.width, made.height);
    qvskia::skin::MakeF16Surface(b, source, made.width, made.height);
    // At the top detail a failed allocation is tried again with a long side of 2048 instead of
    // 2816.
    if ((!a || !b) && n >= 384) {
        made = qvskia::field::AspectFieldSize(2048, 256, dw, dh);
        qvskia::skin::MakeF16Surface(a, source, made.width, made.height);
        qvskia::skin::MakeF16Surface(b, source, made.width, made.height);
    }
    if (!a || !b)
        return Fail("Frost floating crystal allocation failed");
    // Members change only once both surfaces exist. The new field holds no frost yet, so it is
    // marked for clearing and the crystals are reset to match.
    field_ = std::move(a);
    fieldNext_ = std::move(b);
    requested_ = size;
    width_ = made.width;
    height_ = made.height;
    needsClear_ = true;
    crystals_.Reset();
    return true;
}

// The update pass samples field_, so its target must be the other surface. The clear pass has no
// uniforms and ignores the melt rate.
bool FrostRenderer::RunFieldPass(int pass, gfx::Surface& target, const FrameContext& c, float meltRate) {
    const auto& effect = GetFrostEffects()[std::size_t(pass)].effect;
    if (!effect)
        return Fail("Frost shader compilation failed, pass " + std::to_string(pass));
    gfx::RuntimeEffectBuilder b(effect);
    if (pass == kUpdate) {
        const qvskia::field::FrameTouch touch = qvskia::field::TouchOf(c);
        qvskia::field::SetSurfaceChild(b, "src", *field_, 0);
        b.SetUniform("size", gfx::Point{float(width_), float(height_)});
        b.SetUniform("dt", c.delta);
        b.SetUniform("rate", meltRate);
        b.SetUniform("moving", touch.active && std::hypot(touch.dx, touch.dy) > 0.0001f ? 1.0f : 0.0f);
        b.SetUniform("touch", gfx::Point{touch.x, touch.y});
        b.SetUniform("delta", gfx::Point{touch.dx, touch.dy});
    }
    if (!qvskia::field::DrawEffectIntoSurface(target, b))
        return Fail("Frost field shader binding failed");
    return true;
}

// The order matters: growth first, then ageing and wiping of the old field, then the new strokes.
// Strokes drawn before the update would be aged and wiped in the same step.
bool FrostRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (!Prepare(canvas, rect, frame.detail))
        return false;
    const FrameContext& c = frame.context;
    const VisualFrameInput& input = frame.input;
    const qvskia::field::FrameTouch touch = qvskia::field::TouchOf(c);
    const float now = float(frame.Time());

    // A new press starts a fresh travel count, and so does the first step after a reset.
    if (!strokeValid_ || touch.pressCount != lastPressCount_) {
        lastPressCount_ = touch.pressCount;
        strokeValid_ = true;
        strokeTravel_ = 0;
    }
    if (touch.active) {
        strokeTravel_ += std::hypot(touch.dx, touch.dy);
        // Remembered while the finger is down, because the smudge of a tap is placed after
        // release.
        lastTouchX_ = touch.x;
        lastTouchY_ = touch.y;
    } else if (wasTouching_ && strokeTravel_ < kTapTravel) {
        AddSmudge(lastTouchX_, lastTouchY_, now, kTapSmudgeRadius);
    }
    wasTouching_ = touch.active;

    if (needsClear_) {
        if (!RunFieldPass(kClear, *field_, c, 0))
            return false;
        needsClear_ = false;
    }

    float held = 0;
    if (input.notesValid) {
        const int n = std::clamp(input.noteCount, 0, 16);
        for (int i = 0; i < n; ++i)
            held += std::max(input.notes[std::size_t(i)].value, 0.0f);
    }
    // Growth follows the held notes with a 2 s time constant. It ranges from 0.15 in silence to 1,
    // and freeze halves it.
    growthLevel_ += (1 - std::exp(-0.5f * c.delta)) * (std::min(held, 1.0f) - growthLevel_);
    float growth = 0.85f * growthLevel_ + 0.15f;
    if (input.freeze)
        growth *= 0.5f;
    crystals_.Grow(c.delta, growth, segments_);

    // Runs after Grow, so the branches seeded here first move in the next step.
    if (c.noteOnset) {
        // The counter goes into the hash, so a repeated pitch does not land on the same spot.
        const float k = float(++noteSprouts_);
        const float f = std::floor(now / 1.5f);
        const auto hash = [](float v) {
            const float s = std::sin(v) * 43758.547f;
            return s - std::floor(s);
        };
        const float x =
            std::clamp(hash((c.onsetPitch * 3.7f + 0.01f * k) * 12.9898f + f * 1.9f * 78.233f), 0.05f, 0.95f);
        const float y = std::clamp(hash((c.onsetPitch * 5.1f + 0.017f * k) * 78.233f + f * 2.3f * 12.9898f),
                                   0.05f, 0.95f);
        crystals_.SeedCrystal(c.onsetVelocity, x, y);
        AddSmudge(x, y, now, Clamp01(c.onsetVelocity) * 0.02f + 0.04f);
    }

    // The same threshold as for the shader's moving uniform, so field and grid are wiped in the
    // same steps.
    const bool moving = touch.active && std::hypot(touch.dx, touch.dy) > 0.0001f;
    // Between 0.002 and 0.024 of density a second, depending on damping; freeze stops the melting,
    // though the frost still ages.
    const float melt = input.freeze ? 0.0f : Clamp01(input.resonatorDamping) * 0.022f + 0.002f;
    if (!RunFieldPass(kUpdate, *fieldNext_, c, melt))
        return false;
    // From here on field_ is the updated surface, which the grid wipe and the deposits below refer
    // to.
    field_.swap(fieldNext_);
    if (moving)
        crystals_.ClearGridAround(touch.x, touch.y, kWipeRadius);

    BuildFrostDepositMesh(segments_, width_, height_, vertices_);
    return DrawDeposits();
}

bool FrostRenderer::DrawDeposits() {
    // Nothing to draw counts as success, for example when no branch moved.
    if (vertices_.empty())
        return true;
    const auto& effect = GetFrostEffects()[kDeposit].effect;
    const auto& blender = GetFrostDepositBlender().effect;
    if (!effect || !blender)
        return Fail("Frost deposit shader/blender compilation failed");
    meshPositions_.clear();
    meshTexCoords_.clear();
    for (const FrostVertex& v : vertices_) {
        meshPositions_.push_back({float(width_) * v.x, float(height_) * v.y});
        // These are not image coordinates: the deposit shader receives them as its point p, with
        // the position across the stroke and the density.
        meshTexCoords_.push_back({v.u, v.v});
    }
    const auto mesh = gfx::Vertices::MakeCopy(gfx::Vertices::Mode::kTriangles, int(meshPositions_.size()),
                                              meshPositions_.data(), meshTexCoords_.data());
    if (!mesh)
        return Fail("Frost deposit mesh allocation failed");
    std::shared_ptr<gfx::Shader> shader = gfx::RuntimeEffectBuilder(effect).MakeShader();
    if (!shader)
        return Fail("Frost deposit binding failed");
    gfx::Paint paint;
    paint.SetShader(std::move(shader));
    // The blender keeps the larger density, so overlapping strokes do not add up, and sets the age
    // to 0. Pixels where the stroke is too faint keep their old value.
    paint.SetBlender(gfx::RuntimeEffectBuilder(blender).MakeBlender());
    field_->GetCanvas()->DrawVertices(mesh.get(), gfx::BlendMode::kModulate, paint);
    return true;
}

bool FrostRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (!Prepare(canvas, rect, frame.detail))
        return false;
    // Needed when Draw comes before the first Step, or after Prepare has replaced the surfaces.
    if (needsClear_) {
        if (!RunFieldPass(kClear, *field_, frame.context, 0))
            return false;
        needsClear_ = false;
    }
    const auto& effect = GetFrostEffects()[kPresent].effect;
    if (!effect)
        return Fail(GetFrostEffects()[kPresent].errorText);
    // The view shows a centred part of the field, so frost is cropped and not stretched. With a
    // field aspect of 2 and a view aspect of 1.5, it shows 0.75 of the width and the full height.
    const float a = float(width_) / float(height_);
    const float b = device_.Width() / std::max(device_.Height(), 1.0f);
    gfx::RuntimeEffectBuilder builder(effect);
    qvskia::field::SetSurfaceChild(builder, "src", *field_, 1);
    builder.SetUniform("size", gfx::Point{float(width_), float(height_)});
    builder.SetUniform("viewSize", gfx::Point{rect.Width(), rect.Height()});
    builder.SetUniform("fieldScale", a > b ? gfx::Point{b / a, 1} : gfx::Point{1, a / b});
    builder.SetUniform("now", float(frame.Time()));
    // Four floats per smudge, in the order the shader's float4 expects: x, y, start time, radius.
    float smudges[kFrostSmudges * 4];
    for (int i = 0; i < kFrostSmudges; ++i) {
        const FrostSmudge& s = smudges_[std::size_t(i)];
        smudges[i * 4 + 0] = s.x, smudges[i * 4 + 1] = s.y, smudges[i * 4 + 2] = s.start,
                        smudges[i * 4 + 3] = s.radius;
    }
    builder.SetUniform("smudges", smudges);
    std::shared_ptr<gfx::Shader> shader = builder.MakeShader();
    if (!shader)
        return Fail("Frost present binding failed");
    qvskia::field::PresentInRoundedRect(*canvas, rect, std::move(shader), gfx::BlendMode::kSrc);
    return true;
}

// Returns four floats per texel, row by row, density first and age second. An empty vector means
// there was no field or the read failed.
std::vector<float> FrostRenderer::ReadField() {
    std::vector<float> texels(std::size_t(width_) * std::size_t(height_) * 4);
    if (!field_ || !field_->ReadPixels(gfx::ImageInfo::Make(width_, height_, gfx::ColorType::kRGBA_F32),
                                       texels.data(), std::size_t(width_) * 16))
        texels.clear();
    return texels;
}

std::unique_ptr<SkinRenderer> MakeFrostRenderer(const SkinMakeArgs&) {
    return std::make_unique<FrostRenderer>();
}
