/*
 * Draws the basins of Newton's method for five moving roots as ink and wash on paper. A step turns
 * pointer, notes and clock into root motion, shock rings and colours, fits the ink range with a
 * CPU probe, and runs two passes: a field pass with wash in rgb and ink in alpha, and a flow pass
 * that carries the old wash along. Drawing combines the live ink with the carried wash. Springs
 * give offsets from an orbit, so roots return when a push ends. Several CPU constants are repeated
 * as literals in the shaders and must change together.
 */
#include "skins/fractal/newton_basins_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fr = qvskia::fractal;

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kPlaneHalf = 1.6f; // the field shows -1.6..1.6 on both axes
constexpr int kNewtonSteps = 34;
// Both appear again as literals in the shaders. A squared distance of 1e-7 is about 0.0003 plane
// units; the bias keeps a reciprocal finite when a point sits on a root.
constexpr float kConverged2 = 1e-7f, kInverseBias = 1e-12f;
constexpr int kProbeSide = 20, kMinProbeRecords = 24;
constexpr float kBorderAdaptSeconds = 2.5f;

constexpr float kTapSeconds = 0.26f, kTapTravel = 0.035f;
constexpr float kLevelSeconds = 0.8f;
// The kick, drag and collision springs are under-damped, so roots overshoot a little: critical
// values would be about 10.2, 12.6 and 5.3 against 7, 9 and 3.5.
constexpr float kKickTargetSeconds = 5, kKickStiffness = 26, kKickDamping = 7, kKickLimit = 0.34f;
constexpr float kDragStiffness = 40, kDragDamping = 9;
constexpr float kCollideStiffness = 7, kCollideDamping = 3.5f, kCollidePull = 0.6f;
constexpr float kEnergyFallSeconds = 2.2f, kEnergyRiseSeconds = 0.5f, kFlashSeconds = 1.3f;
// Smaller than kMeetDistance, so keeping roots apart cannot stop two of them from meeting.
constexpr float kSeparation = 0.07f;
constexpr float kMeetDistance = 0.16f, kApproachSeconds = 6, kCoolSeconds = 3, kRestrikeSeconds = 8;
constexpr float kCollisionPush = 1.1f;
// Must equal the 2.2 in RingEnvelope; a shorter life would cut rings off before they have faded.
constexpr float kRingLife = 2.2f;
constexpr float kNearStrikeSeconds = 0.12f;

// Field, flow and present constants.
constexpr float kFieldChurn = 0.012f;
constexpr float kGrainCells = 220;

constexpr float kBaseHues[kNewtonColourModes][kNewtonRootCount] = {
    {355, 210, 40, 160, 280}, {200, 30, 350, 100, 250}, {218, 224, 212, 230, 208}};

// The paper grain: a sine hash and its smoothstep-weighted value noise.
const char* const kNoiseSource = R"(
float Hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float ValueNoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = p - i;
    vec2 w = f * f * (3.0 - 2.0 * f);
    float a = Hash(i), b = Hash(i + vec2(1.0, 0.0)), c = Hash(i + vec2(0.0, 1.0)), d = Hash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}
)";

// PlaneAt puts y upwards, so the top edge is y = +1.6. Inverse is the complex reciprocal, the
// conjugate over the squared length. RingEnvelope falls as a square, from 1 at birth to 0.25 at
// 1.1 s and 0 at 2.2 s; callers skip negative ages, for which it would exceed 1.
const char* const kCommonSource = R"(
uniform float u_edge;        // field side, pixels
uniform float u_scale;       // half the plane window, plane units
uniform float4 u_shocks[8];  // rings: x, y, age in seconds (negative: not started), amplitude
vec2 PlaneAt(vec2 uv) { return vec2(uv.x - 0.5, 0.5 - uv.y) * 2.0 * u_scale; }
vec2 Inverse(vec2 w) { return vec2(w.x, -w.y) / (dot(w, w) + 1e-12); }
float RingEnvelope(float age) { float e = max(0.0, 1.0 - age / 2.2); return e * e; }
)";

// For a polynomial given by its roots, P'/P is the sum of 1 / (z - root), so a Newton step
// subtracts the reciprocal of that sum and no coefficients are needed. Near a root the error
// squares at each step, so the smooth count takes off log2 of log(d2) / log(1e-7): d2 = 1e-14
// gives a ratio of 2 and one count less. Points that do not converge keep border = 1, the ink at
// its densest. Alpha holds ink strength, not opacity. Rings widen by 0.55 units a second.
const char* const kFieldSource = R"(
uniform float u_time;            // frame time, seconds
uniform float u_maxIter;         // Newton step cap
uniform float u_borderLo;        // smoothed count where the ink starts
uniform float u_borderSpan;      // counts over which it reaches full strength
uniform float u_churnAmp;        // seed jitter under the shock rings, plane units
uniform float4 u_rootPosEnergy[5]; // root x, y, brightness
uniform float4 u_rootColor[5];     // root wash colour, linear
float4 main(float2 coord) {
    vec2 uv = coord / u_edge;
    vec2 P = PlaneAt(uv);
    float shock = 0.0;
    for (int i = 0; i < 8; ++i) {
        vec4 ring = u_shocks[i];
        if (ring.z >= 0.0) {
            float dr = length(P - ring.xy) - 0.55 * ring.z;
            shock += ring.w * RingEnvelope(ring.z) * exp(-dr * dr / 0.006);
        }
    }
    vec2 z = P;
    if (u_churnAmp > 0.0 && shock > 1e-3)
        z += vec2(sin(6.3 * u_time + 37.0 * P.y), cos(5.1 * u_time + 41.0 * P.x)) * u_churnAmp * min(shock, 1.5);
    int maxI = int(u_maxIter);
    float count = u_maxIter;
    bool converged = false;
    float d2 = 1e9;
    for (int i = 0; i < 64; ++i) {
        if (i >= maxI) break;
        vec2 s = vec2(0.0);
        for (int k = 0; k < 5; ++k) s += Inverse(z - u_rootPosEnergy[k].xy);
        z -= Inverse(s);
        d2 = 1e9;
        for (int k = 0; k < 5; ++k) { vec2 d = z - u_rootPosEnergy[k].xy; d2 = min(d2, dot(d, d)); }
        if (d2 < 1e-7) { count = float(i); converged = true; break; }
    }
    float best = 1e9, second = 1e9;
    int k1 = 0, k2 = 1;
    for (int k = 0; k < 5; ++k) {
        vec2 d = z - u_rootPosEnergy[k].xy;
        float q = dot(d, d);
        if (q < best) { second = best; k2 = k1; best = q; k1 = k; }
        else if (q < second) { second = q; k2 = k; }
    }
    vec3 c1 = u_rootColor[k1].rgb;
    float e1 = u_rootPosEnergy[k1].z, e2 = u_rootPosEnergy[k2].z;
    vec2 r1 = u_rootPosEnergy[k1].xy;
    float border = 1.0;
    if (converged) {
        float sm = count - clamp(log2(max(1.0, log(max(d2, 1e-30)) / log(1e-7))), 0.0, 1.0);
        border = clamp((sm - u_borderLo) / max(1e-3, u_borderSpan), 0.0, 1.0);
    }
    vec3 paper = vec3(0.93, 0.905, 0.85);
    float washAmt = 0.24 + 0.44 * e1;
    vec3 wash = paper * mix(vec3(1.0), c1, washAmt * (0.8 + 0.2 * exp(-length(P - r1))));
    float ink = pow(smoothstep(0.30, 0.95, border), 1.3);
    float strength = clamp(ink * (0.55 + 0.35 * max(e1, e2) + 0.6 * shock), 0.0, 0.92);
    float d = (Hash(P * 271.3 + vec2(u_time)) * 2.0 - 1.0) * 0.004;
    return float4(clamp(wash + d, 0.0, 1.0), clamp(strength + 0.5 * d, 0.0, 0.92));
}
)";

// Each pixel looks back along the flow and takes the wash found there. A Newton step is
// subtracted, so +n points away from the root. velocity.y changes sign because uv runs downwards,
// and dividing by 2 * u_scale turns plane units into uv. The sharpened value is held between the
// least and greatest of the five taps, since the output is fed back frame after frame and
// overshoot would build up. Alpha carries the paper grain along with the wash.
const char* const kFlowSource = R"(
uniform shader field;
uniform shader history;
uniform float u_dt;         // step, seconds
uniform float u_persist;    // share of the advected history kept
uniform float u_towardAmt;  // flow away from the basin's root, plane units a second
uniform float u_alongAmt;   // flow along the borders
uniform float u_maxSpeed;   // speed cap, plane units a second
uniform float u_wakeAmt;    // push of the shock rings
uniform float u_inkBleed;   // share of the ink mixed into the fresh wash
uniform float u_unsharpAmt; // sharpening of the advected history
uniform float u_texel;      // one field texel, uv
uniform float u_grainCells; // paper grain cells across the field
uniform float4 u_rootPos[5]; // root x, y
vec4 HistoryAt(vec2 uv) { return history.eval(clamp(uv, 0.0, 1.0) * u_edge); }
float4 main(float2 coord) {
    vec2 uv = coord / u_edge;
    vec2 P = PlaneAt(uv);
    vec2 s = vec2(0.0);
    for (int k = 0; k < 5; ++k) s += Inverse(P - u_rootPos[k].xy);
    vec2 step = Inverse(s);
    vec2 velocity = vec2(0.0);
    float len = length(step);
    if (len > 1e-6) {
        vec2 n = step / (len + 1e-5);
        velocity = n * u_towardAmt + vec2(-n.y, n.x) * u_alongAmt;
    }
    for (int i = 0; i < 8; ++i) {
        vec4 ring = u_shocks[i];
        if (ring.z >= 0.0) {
            vec2 d = P - ring.xy;
            float dl = max(length(d), 1e-4);
            float dr = length(d) - 0.55 * ring.z;
            velocity += d / dl * u_wakeAmt * ring.w * RingEnvelope(ring.z) * exp(-dr * dr / 0.02);
        }
    }
    float speed = length(velocity);
    if (speed > u_maxSpeed) velocity *= u_maxSpeed / speed;
    vec2 upstream = uv - vec2(velocity.x, -velocity.y) / (2.0 * u_scale) * u_dt;
    vec4 h = HistoryAt(upstream);
    vec4 h1 = HistoryAt(upstream + vec2(u_texel, 0.0)), h2 = HistoryAt(upstream - vec2(u_texel, 0.0));
    vec4 h3 = HistoryAt(upstream + vec2(0.0, u_texel)), h4 = HistoryAt(upstream - vec2(0.0, u_texel));
    vec3 lo = min(min(min(h.rgb, h1.rgb), min(h2.rgb, h3.rgb)), h4.rgb);
    vec3 hi = max(max(max(h.rgb, h1.rgb), max(h2.rgb, h3.rgb)), h4.rgb);
    vec3 sharp = clamp(h.rgb + u_unsharpAmt * (h.rgb - 0.25 * (h1.rgb + h2.rgb + h3.rgb + h4.rgb)), lo, hi);
    vec4 f = field.eval(coord);
    vec3 fresh = mix(f.rgb, vec3(0.10, 0.11, 0.16), f.a * u_inkBleed);
    float grain = mix(ValueNoise(uv * u_grainCells), h.a, u_persist);
    return float4(mix(fresh, sharp, u_persist), grain);
}
)";

// The wash comes from the history but the ink from the live field, so borders follow the roots
// without the lag of the wash. The nine ink taps weigh 4, 2 and 1 and add up to 4 + 8 + 4 = 16,
// hence the division. Grain is 60 % carried with the flow and 40 % fixed to the paper.
const char* const kPresentSource = R"(
uniform shader field;
uniform shader history;
uniform float4 u_rect;        // left, top, width, height of the skin rect, canvas pixels
uniform float u_edge;         // field side, pixels
uniform float2 u_fieldScale;  // cover crop
uniform float u_blurTexel;    // ink blur tap spacing, uv
uniform float u_grainCells;   // paper grain cells across the field
uniform float u_grainDepth;   // grain contrast
uniform float u_grainEdgeGain; // extra grain where the wash changes
float InkAt(vec2 uv) { return field.eval(clamp(uv, 0.0, 1.0) * u_edge).a; }
float4 main(float2 coord) {
    vec2 uv = ((coord - u_rect.xy) / u_rect.zw - 0.5) * u_fieldScale + 0.5;
    vec4 flow = history.eval(clamp(uv, 0.0, 1.0) * u_edge);
    vec3 wash = flow.rgb;
    float g = 0.6 * flow.a + 0.4 * ValueNoise(uv * 3.7 * u_grainCells + vec2(11.7, 5.3));
    float lum = dot(vec3(0.299, 0.587, 0.114), wash);
    float strength = u_grainDepth * min(1.0, 0.75 * smoothstep(0.03, 0.45, clamp((0.9063 - lum) / 0.9063, 0.0, 1.0)) +
                                             0.6 * clamp(fwidth(lum) * u_grainEdgeGain, 0.0, 1.0));
    wash *= 1.0 - strength * (g - 0.5);
    float e = u_blurTexel;
    float ink = 4.0 * InkAt(uv);
    ink += 2.0 * (InkAt(uv + vec2(e, 0.0)) + InkAt(uv - vec2(e, 0.0)) + InkAt(uv + vec2(0.0, e)) + InkAt(uv - vec2(0.0, e)));
    ink += InkAt(uv + vec2(e, e)) + InkAt(uv + vec2(-e, e)) + InkAt(uv + vec2(e, -e)) + InkAt(uv - vec2(e, e));
    return float4(mix(wash, vec3(0.10, 0.11, 0.16), ink / 16.0), 1.0);
}
)";

float Distance2(gfx::Point a, gfx::Point b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// std::clamp would pass a NaN through; here a non-finite value, even plus infinity, becomes lo.
float Clamp(float v, float lo, float hi) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : lo;
}

// One spring step toward goal, per component.
void SpringStep(gfx::Point& value, gfx::Point& velocity, gfx::Point goal, float stiffness, float damping,
                float t) {
    // Position uses the velocity just updated, which behaves better than the reverse order but
    // still needs a short t, so callers pass the capped step.
    velocity.x += ((goal.x - value.x) * stiffness - velocity.x * damping) * t;
    velocity.y += ((goal.y - value.y) * stiffness - velocity.y * damping) * t;
    value.x += velocity.x * t;
    value.y += velocity.y * t;
}

// The three-sine wobble the radius and the resting glow share.
float Wobble(float seed, float clock) {
    // The weights add up to 1, so the result stays in -1..1.
    return 0.3f * std::sin(0.37f * clock + 1.7f * seed) + 0.6f * std::sin(0.9f * clock + seed) +
           0.1f * std::sin(3.1f * seed + 1.6f * clock);
}

gfx::Point OrbitPoint(const NewtonRoot& r, float phaseClock) {
    // baseRadius is 0.45 to 0.85 and the wobble adds up to 0.3 either way, so the low clamp can
    // act. With an epicycle of at most 0.15 the orbit stays within about 1.3 of the centre, inside
    // the window of 1.6.
    const float radius =
        std::clamp(r.baseRadius + 0.3f * Wobble(r.radiusSeed, 0.12f * phaseClock), 0.3f, 1.152f);
    return {radius * std::cos(r.orbitPhase) + r.epicycleRadius * std::cos(r.epicyclePhase),
            radius * std::sin(r.orbitPhase) + r.epicycleRadius * std::sin(r.epicyclePhase)};
}

} // namespace

float NewtonBaseHue(int mode, int root) {
    return kBaseHues[std::clamp(mode, 0, kNewtonColourModes - 1)][std::clamp(root, 0, kNewtonRootCount - 1)];
}

std::array<float, 3> NewtonHueColour(float hueDegrees) {
    constexpr float kChroma = 0.38f, kLift = 0.31f;
    // fmod keeps the sign, so a negative hue gains a turn below; a non-finite one counts as 0.
    float h = std::isfinite(hueDegrees) ? std::fmod(hueDegrees, 360.0f) : 0.0f;
    if (h < 0)
        h += 360;
    // Hue 210 is 3.5 sixths of a turn, so c = 0.38 * (1 - |1.5 - 1|) = 0.19 and the colour is
    // (0.31, 0.50, 0.69). The lift keeps channels within 0.31..0.69.
    const float c = kChroma * (1 - std::fabs(std::fmod(h / 60, 2.0f) - 1));
    std::array<float, 3> rgb;
    if (h < 60)
        rgb = {kChroma, c, 0};
    else if (h < 120)
        rgb = {c, kChroma, 0};
    else if (h < 180)
        rgb = {0, kChroma, c};
    else if (h < 240)
        rgb = {0, c, kChroma};
    else if (h < 300)
        rgb = {c, 0, kChroma};
    else
        rgb = {kChroma, 0, c};
    for (float& v : rgb)
        v += kLift;
    return rgb;
}

const fr::FractalEffect& GetNewtonFieldEffect() {
    static const fr::FractalEffect effect =
        qvskia::skin::CompileShaderEffect((std::string(kNoiseSource) + kCommonSource + kFieldSource).c_str());
    return effect;
}

const fr::FractalEffect& GetNewtonFlowEffect() {
    static const fr::FractalEffect effect =
        qvskia::skin::CompileShaderEffect((std::string(kNoiseSource) + kCommonSource + kFlowSource).c_str());
    return effect;
}

// Leaves out kCommonSource because the present text declares u_edge itself, and a second
// declaration would not compile.
const fr::FractalEffect& GetNewtonPresentEffect() {
    static const fr::FractalEffect effect =
        qvskia::skin::CompileShaderEffect((std::string(kNoiseSource) + kPresentSource).c_str());
    return effect;
}

NewtonBasinsRenderer::NewtonBasinsRenderer(std::uint32_t seed) : prng_(seed) {
    probe_.reserve(std::size_t(kProbeSide * kProbeSide));
    for (int k = 0; k < kNewtonRootCount; ++k) {
        NewtonRoot& r = roots_[std::size_t(k)];
        r.orbitPhase = kTwoPi * float(k) / kNewtonRootCount + (Draw01() - 0.5f) * 0.4f;
        r.orbitSpeed = (0.05f + 0.08f * Draw01()) * (Draw01() < 0.5f ? -1.0f : 1.0f);
        r.baseRadius = 0.45f + 0.4f * Draw01();
        r.radiusSeed = kTwoPi * Draw01();
        r.glowSeed = kTwoPi * Draw01();
        r.flickerPhase = kTwoPi * Draw01();
        r.epicyclePhase = kTwoPi * Draw01();
        r.epicycleSpeed = (0.2f + 0.3f * Draw01()) * (Draw01() < 0.5f ? -1.0f : 1.0f);
        r.epicycleRadius = 0.05f + 0.1f * Draw01();
        r.orbit = OrbitPoint(r, 0);
        r.position = r.orbit;
        r.brightness = 0.14f;
        hues_[std::size_t(k)] = NewtonBaseHue(0, k);
    }
    nextCollision_ = 15 + 25 * Draw01();
    // Runs after the loop because the probe needs the positions of all roots.
    AdaptIterationRange(-1);
}

// The state steps by an odd constant, so it visits all 2^32 values before repeating; the shifts
// and multiplications mix it. Keeping the top 24 bits and dividing by 2^24 is exact in a float and
// stays below 1.
float NewtonBasinsRenderer::Draw01() {
    prng_ += 1831565813u;
    std::uint32_t z = prng_;
    z = (z ^ (z >> 15)) * (z | 1u);
    z ^= z + (z ^ (z >> 7)) * (z | 61u);
    return float((z ^ (z >> 14)) >> 8) / 16777216.0f;
}

// Slots are reused in turn, so a new ring replaces the oldest entry even if that one is still
// visible. A negative age delays the start.
void NewtonBasinsRenderer::AddRing(gfx::Point at, float age, float amplitude) {
    rings_[std::size_t(nextRing_)] = {at.x, at.y, age, amplitude};
    nextRing_ = (nextRing_ + 1) % kNewtonRingCount;
}

// Passing -1 excludes no root, and a tie keeps the lower index.
int NewtonBasinsRenderer::NearestRoot(gfx::Point p, int except) const {
    int best = -1;
    float bestD = 0;
    for (int k = 0; k < kNewtonRootCount; ++k) {
        if (k == except)
            continue;
        const float d = Distance2(roots_[std::size_t(k)].position, p);
        if (best < 0 || d < bestD) {
            best = k;
            bestD = d;
        }
    }
    return best;
}

void NewtonBasinsRenderer::StartCollision(int a, int b) {
    collisionStart_ = clock_;
    collision_ = NewtonCollision::kApproaching;
    collisionA_ = a;
    collisionB_ = b;
}

void NewtonBasinsRenderer::Strike(int k, float pitch, float level, int count) {
    // The remainder of a negative slot is negative or zero, so most such notes are dropped here.
    if (k < 0 || k >= kNewtonRootCount)
        return;
    NewtonRoot& r = roots_[std::size_t(k)];
    // clock_ moves on after the strikes of a frame, so the second note of a chord has a gap of 0
    // and counts as near, with a smaller kick and a fainter ring.
    const float gap = clock_ - lastStrikeTime_;
    lastStrikeTime_ = clock_;
    const float v = Clamp(level, 0, 1);
    const bool near = gap < kNearStrikeSeconds;
    // A single note at full level gives 1.3 * 0.075 = 0.0975 plane units, or 0.0416 when near.
    const float m =
        (1 + 0.15f * float(std::max(count, 1) - 1)) * (0.6f + 0.7f * v) * (near ? 0.032f : 0.075f);
    const float psi = kTwoPi * Draw01();
    r.kickTarget.x = std::clamp(r.kickTarget.x + m * std::cos(psi), -kKickLimit, kKickLimit);
    r.kickTarget.y = std::clamp(r.kickTarget.y + m * std::sin(psi), -kKickLimit, kKickLimit);
    const float p = std::isfinite(pitch) ? pitch : 0.0f;
    // The place within the octave sets the hue drift: pitch 60 gives -0.5 and 66 gives 0.
    r.hueDriftTarget = std::fmod(p, 12.0f) / 12.0f - 0.5f;
    AddRing(r.position, 0, (0.4f + 0.6f * v) * (near ? 0.3f : 0.6f));
    // A hard note starts a collision with the nearest other root, but not while one is running or
    // within 8 s of the last.
    if (!near && v >= 0.85f && collision_ == NewtonCollision::kIdle &&
        clock_ - lastCollision_ > kRestrikeSeconds)
        StartCollision(k, NearestRoot(r.position, k));
}

void NewtonBasinsRenderer::StepPointer(const SkinRenderFrame& frame, float aspect) {
    const VisualPointer& in = frame.pointer;
    const bool down = in.flag != 0;
    const float a = std::isfinite(aspect) && aspect > 0 ? aspect : 1.0f;
    // The min factors mirror the present pass's cover crop, so the point lies under the pointer.
    // In a 2:1 rect touchY = 0 gives 0.5 * 0.5 * 3.2 = 0.8. The clamp to -1..2 lets a drag leave
    // the rect.
    const gfx::Point plane{(Clamp(in.touchX, -1, 2) - 0.5f) * std::min(a, 1.0f) * 2 * kPlaneHalf,
                           -(Clamp(in.touchY, -1, 2) - 0.5f) * std::min(1 / a, 1.0f) * 2 * kPlaneHalf};
    if (!down) {
        if (wasDown_) {
            if (frame.time - pressTime_ < kTapSeconds && pressTravel_ < kTapTravel)
                colourMode_ = (colourMode_ + 1) % kNewtonColourModes;
            // With no dragged root the drag goal becomes zero, and the spring brings the root back
            // to its orbit.
            dragged_ = -1;
        }
    } else if (in.pressCount == lastPressCount_) {
        if (wasDown_) {
            // Travel is the length of the path, so moving out and back does not pass for a tap.
            pressTravel_ += std::hypot(Clamp(in.touchDX, -2, 2), Clamp(in.touchDY, -2, 2));
            if (dragged_ >= 0)
                dragTarget_ = plane;
        }
    } else {
        // A new count starts a new press even if no release was seen. The nearest root is grabbed
        // at any distance.
        lastPressCount_ = in.pressCount;
        pressTime_ = frame.time;
        pressTravel_ = 0;
        dragged_ = NearestRoot(plane, -1);
        dragTarget_ = plane;
    }
    wasDown_ = down;
}

// Rebuilds each position as orbit plus three spring offsets, so no push is written into the
// position for good. Within the loop a partner with a lower index has already moved this frame,
// and one with a higher index has not.
void NewtonBasinsRenderer::StepRoots(float t, const std::array<float, kNewtonRootCount>& levels,
                                     float speed) {
    const float clockC = 0.12f * clock_;
    for (int k = 0; k < kNewtonRootCount; ++k) {
        NewtonRoot& r = roots_[std::size_t(k)];
        r.orbitPhase += r.orbitSpeed * speed * t;
        r.epicyclePhase += r.epicycleSpeed * speed * t;
        r.orbit = OrbitPoint(r, phaseClock_);

        // The target itself fades, so repeated strikes pile up to the limit and then die away over
        // seconds.
        r.kickTarget.x *= std::exp(-t / kKickTargetSeconds);
        r.kickTarget.y *= std::exp(-t / kKickTargetSeconds);
        SpringStep(r.kick, r.kickVelocity, r.kickTarget, kKickStiffness, kKickDamping, t);

        gfx::Point dragGoal{};
        // The goal leaves out orbit and kick, so orbit, kick and drag together land on the
        // pointer.
        if (k == dragged_)
            dragGoal = {dragTarget_.x - (r.orbit.x + r.kick.x), dragTarget_.y - (r.orbit.y + r.kick.y)};
        SpringStep(r.drag, r.dragVelocity, dragGoal, kDragStiffness, kDragDamping, t);

        gfx::Point collideGoal{};
        if (collision_ == NewtonCollision::kApproaching && (k == collisionA_ || k == collisionB_)) {
            const NewtonRoot& partner = roots_[std::size_t(k == collisionA_ ? collisionB_ : collisionA_)];
            collideGoal = {kCollidePull * (partner.position.x - r.position.x),
                           kCollidePull * (partner.position.y - r.position.y)};
        }
        SpringStep(r.collision, r.collisionVelocity, collideGoal, kCollideStiffness, kCollideDamping, t);

        r.position = {r.orbit.x + r.kick.x + r.drag.x + r.collision.x,
                      r.orbit.y + r.kick.y + r.drag.y + r.collision.y};
        r.hueDrift += (r.hueDriftTarget - r.hueDrift) * std::min(1.6f * t, 1.0f);
        const float target = levels[std::size_t(k)];
        const float tau = target > r.energy ? kEnergyRiseSeconds : kEnergyFallSeconds;
        r.energy += (target - r.energy) * std::min(t / tau, 1.0f);
        r.flash *= std::exp(-t / kFlashSeconds);
        const float flicker = (0.92f + 0.08f * std::sin(1.3f * clock_ + r.flickerPhase)) * r.energy;
        const float resting = 0.14f + 0.08f * Wobble(r.glowSeed, clockC);
        // The stronger of played and resting glow counts, so silent roots stay visible at 0.06 to
        // 0.22; a fresh flash adds about 0.5.
        r.brightness = std::clamp(std::max(flicker, resting) + 0.5f * r.flash, 0.04f, 1.0f);
    }

    // Both roots of a close pair move by half the shortfall: at d = 0.05 push is 0.2 and each
    // moves 0.01. Coincident roots are left alone, as they give no direction and d would divide by
    // zero. Only positions change, and the next step rebuilds them.
    for (int i = 0; i < kNewtonRootCount; ++i) {
        for (int j = i + 1; j < kNewtonRootCount; ++j) {
            gfx::Point& a = roots_[std::size_t(i)].position;
            gfx::Point& b = roots_[std::size_t(j)].position;
            const float d = std::sqrt(Distance2(a, b));
            if (d > 1e-6f && d < kSeparation) {
                const float push = (kSeparation - d) / 2 / d;
                const float ux = (a.x - b.x) * push, uy = (a.y - b.y) * push;
                a = {a.x + ux, a.y + uy};
                b = {b.x - ux, b.y - uy};
            }
        }
    }
}

void NewtonBasinsRenderer::ResolveCollision(float) {
    if (collision_ == NewtonCollision::kApproaching) {
        NewtonRoot& a = roots_[std::size_t(collisionA_)];
        NewtonRoot& b = roots_[std::size_t(collisionB_)];
        const float d = std::sqrt(Distance2(a.position, b.position));
        // The time limit ends an approach whose roots do not meet, so the state cannot stick here.
        if (d < kMeetDistance || clock_ - collisionStart_ >= kApproachSeconds) {
            gfx::Point u{1, 0};
            if (d > 1e-5f)
                u = {(a.position.x - b.position.x) / d, (a.position.y - b.position.y) / d};
            a.collisionVelocity = {a.collisionVelocity.x + kCollisionPush * u.x,
                                   a.collisionVelocity.y + kCollisionPush * u.y};
            b.collisionVelocity = {b.collisionVelocity.x - kCollisionPush * u.x,
                                   b.collisionVelocity.y - kCollisionPush * u.y};
            a.flash = b.flash = 1;
            AddRing(a.position, 0, 1.15f);
            AddRing(b.position, 0, 1.15f);
            // The age of -0.16 makes the middle ring follow the other two by about 0.16 s.
            AddRing({0.5f * (a.position.x + b.position.x), 0.5f * (a.position.y + b.position.y)}, -0.16f,
                    0.7f);
            collisionCount_ += 1;
            lastCollision_ = clock_;
            collision_ = NewtonCollision::kCooling;
        }
    } else if (collision_ == NewtonCollision::kCooling && clock_ - lastCollision_ >= kCoolSeconds) {
        collision_ = NewtonCollision::kIdle;
        // Set when cooling ends, which also replaces a time overtaken by a collision that a note
        // started.
        nextCollision_ = clock_ + 15 + 25 * Draw01();
    }
}

// Strikes come before the roots step, so a kick begins to act in the same frame. Roots move before
// ResolveCollision measures them, and the probe runs after both so that it sees the final
// positions.
void NewtonBasinsRenderer::Step(const SkinRenderFrame& frame, float aspect) {
    const float t = fr::CappedStep(frame.step);
    StepPointer(frame, aspect);
    for (const NoteOnset& onset : frame.onsets)
        Strike(onset.slot % kNewtonRootCount, onset.pitch, onset.velocity, std::max(onset.count, 1));

    std::array<float, kNewtonRootCount> levels{};
    const int count = std::clamp(frame.notes.count, 0, ActiveNoteList::kEntries);
    float sum = 0;
    for (int i = 0; i < count; ++i) {
        const ActiveNote& note = frame.notes.notes[i];
        const float v = Clamp(note.value, 0, 1);
        // Slots 0 to 3 drive their own roots; root 4 takes the mean of all notes, so 0.4 and 0.8
        // give it 0.6.
        if (note.slot >= 0 && note.slot < 4)
            levels[std::size_t(note.slot)] = v;
        sum += v;
    }
    levels[4] = count > 0 ? sum / float(count) : 0.0f;
    clock_ += t;
    float total = 0;
    for (float v : levels)
        total += v;
    level_ += (total / kNewtonRootCount - level_) * std::min(t / kLevelSeconds, 1.0f);
    // Runs from 0.55 in silence to 2.45. Adding up speed * t lets the tempo change without a jump
    // in phase.
    const float speed = 0.55f + 1.9f * Clamp(level_, 0, 1);
    phaseClock_ += speed * t;

    if (collision_ == NewtonCollision::kIdle && clock_ >= nextCollision_) {
        const int a = std::min(int(std::floor(5 * Draw01())), 4);
        // The offset is 1 to 4, so b differs from a: a = 3 with offset 4 gives 7 % 5 = 2.
        const int b = (a + 1 + std::min(int(std::floor(4 * Draw01())), 3)) % kNewtonRootCount;
        StartCollision(a, b);
    }
    StepRoots(t, levels, speed);
    ResolveCollision(t);

    for (NewtonRing& ring : rings_) {
        // Free slots hold -1; a delayed ring starts at -0.16 and so still ages.
        if (ring.age > -0.999f) {
            ring.age += t;
            if (ring.age > kRingLife)
                ring.age = -1;
        }
    }
    AdaptIterationRange(t);
    for (int k = 0; k < kNewtonRootCount; ++k) {
        const float target = 28 * roots_[std::size_t(k)].hueDrift + NewtonBaseHue(colourMode_, k);
        // Takes the short way round: from 10 to 355 the difference of 345 becomes -15.
        float diff = std::fmod(target - hues_[std::size_t(k)], 360.0f);
        if (diff > 180)
            diff -= 360;
        else if (diff < -180)
            diff += 360;
        hues_[std::size_t(k)] += diff * std::min(1.6f * t, 1.0f);
    }
}

// Runs the field shader's Newton loop on a 20 x 20 grid to find at which count the ink starts and
// over how many it ramps. It leaves out the churn, so rings do not disturb the range.
void NewtonBasinsRenderer::AdaptIterationRange(float t) {
    probe_.clear();
    const float logConverged = std::log(kConverged2);
    for (int j = 0; j < kProbeSide; ++j) {
        for (int i = 0; i < kProbeSide; ++i) {
            float zx = ((float(i) + 0.5f) / kProbeSide - 0.5f) * 2 * kPlaneHalf;
            float zy = ((float(j) + 0.5f) / kProbeSide - 0.5f) * 2 * kPlaneHalf;
            for (int n = 0; n < kNewtonSteps; ++n) {
                float sx = 0, sy = 0;
                for (const NewtonRoot& r : roots_) {
                    const float wx = zx - r.position.x, wy = zy - r.position.y;
                    const float m = wx * wx + wy * wy + kInverseBias;
                    sx += wx / m;
                    sy -= wy / m;
                }
                const float m = sx * sx + sy * sy + kInverseBias;
                zx -= sx / m;
                zy += sy / m;
                float d2 = 1e30f;
                for (const NewtonRoot& r : roots_)
                    d2 = std::min(d2, Distance2({zx, zy}, r.position));
                if (d2 < kConverged2) {
                    const float ratio = std::log(std::max(d2, 1e-30f)) / logConverged;
                    probe_.push_back(float(n) - std::clamp(std::log2(std::max(ratio, 1.0f)), 0.0f, 1.0f));
                    break;
                }
            }
        }
    }
    const std::size_t n = probe_.size();
    // Too few converged samples keep the old range; this also guards n - 1 against zero.
    if (n < std::size_t(kMinProbeRecords))
        return;
    // Two percentiles are read, so the whole list is sorted: with 400 samples they lie at 119 and
    // 393.
    std::sort(probe_.begin(), probe_.end());
    const float lo = std::clamp(probe_[std::size_t(std::floor(0.3f * float(n - 1)))], 1.5f, 8.0f);
    // With a low of 3 and a span of 10, the shader's ink would start at count 6 and reach its full
    // value at 12.5.
    const float span = std::clamp(probe_[std::size_t(std::floor(0.985f * float(n - 1)))] - lo, 8.0f, 22.0f);
    const float k = t >= 0 ? 1 - std::exp(-t / kBorderAdaptSeconds) : 1.0f;
    borderLow_ += (lo - borderLow_) * k;
    borderSpan_ += (span - borderSpan_) * k;
}

std::string NewtonBasinsRenderer::DescribeStatus() const {
    const bool ready = surfaces_.Ready();
    return "field: " + GetNewtonFieldEffect().errorText + "; flow: " + GetNewtonFlowEffect().errorText +
           "; present: " + GetNewtonPresentEffect().errorText +
           "; targets=" + (ready ? "ready" : "not allocated");
}

bool NewtonBasinsRenderer::EffectsReady() const {
    return GetNewtonFieldEffect().effect && GetNewtonFlowEffect().effect && GetNewtonPresentEffect().effect;
}

// Lays out four floats per root to match the float4 arrays; root 3 starts at float 12. The flow
// pass gets the same positions and reads just xy.
void NewtonBasinsRenderer::PackRoots() {
    for (int k = 0; k < kNewtonRootCount; ++k) {
        const NewtonRoot& r = roots_[std::size_t(k)];
        const std::array<float, 3> colour = NewtonHueColour(hues_[std::size_t(k)]);
        float* pe = &rootPosEnergy_[std::size_t(k) * 4];
        float* pc = &rootColour_[std::size_t(k) * 4];
        pe[0] = r.position.x, pe[1] = r.position.y, pe[2] = r.brightness, pe[3] = 0;
        pc[0] = colour[0], pc[1] = colour[1], pc[2] = colour[2], pc[3] = 0;
    }
}

bool NewtonBasinsRenderer::RunPasses(const SkinRenderFrame& frame) {
    PackRoots();
    gfx::RuntimeEffectBuilder field(GetNewtonFieldEffect().effect);
    field.SetUniform("u_edge", float(surfaces_.edge));
    field.SetUniform("u_time", float(frame.time));
    field.SetUniform("u_scale", kPlaneHalf);
    field.SetUniform("u_maxIter", float(kNewtonSteps));
    field.SetUniform("u_borderLo", borderLow_);
    field.SetUniform("u_borderSpan", borderSpan_);
    field.SetUniform("u_churnAmp", kFieldChurn);
    field.SetUniform("u_rootPosEnergy", rootPosEnergy_.data(), sizeof rootPosEnergy_);
    field.SetUniform("u_rootColor", rootColour_.data(), sizeof rootColour_);
    field.SetUniform("u_shocks", rings_.data(), sizeof rings_);
    if (!fr::FillSurface(*surfaces_.field, field))
        return false;

    const float t = fr::CappedStep(frame.step);
    const float e = Clamp(level_, 0, 1);
    // The same speed formula as in the model step, so the wash flows faster as the roots do.
    const float s = 0.55f + 1.9f * e;
    gfx::RuntimeEffectBuilder flow(GetNewtonFlowEffect().effect);
    flow.SetChild("field", fr::MakeSurfaceShader(*surfaces_.field));
    flow.SetChild("history", fr::MakeSurfaceShader(surfaces_.Current()));
    flow.SetUniform("u_edge", float(surfaces_.edge));
    flow.SetUniform("u_dt", t);
    // A new history surface has nothing worth keeping, so its share is 0 and the wash is all
    // fresh. Otherwise, at t = 1/60 s and in silence, exp(-0.0556) keeps about 0.95.
    flow.SetUniform("u_persist", fresh_ ? 0.0f : std::exp(-t / (0.3f + 0.3f * e)));
    flow.SetUniform("u_scale", kPlaneHalf);
    flow.SetUniform("u_towardAmt", 0.055f * s);
    flow.SetUniform("u_alongAmt", 0.075f * s);
    flow.SetUniform("u_maxSpeed", 0.35f);
    flow.SetUniform("u_wakeAmt", 0.5f);
    flow.SetUniform("u_inkBleed", 0.3f);
    flow.SetUniform("u_unsharpAmt", 0.6f);
    flow.SetUniform("u_texel", 1.0f / float(surfaces_.edge));
    flow.SetUniform("u_grainCells", kGrainCells);
    flow.SetUniform("u_rootPos", rootPosEnergy_.data(), sizeof rootPosEnergy_);
    flow.SetUniform("u_shocks", rings_.data(), sizeof rings_);
    if (!fr::FillSurface(surfaces_.Next(), flow))
        return false;
    // Flipping and clearing fresh_ wait for success, so a failed pass leaves the old history and
    // the flag as they were.
    surfaces_.Flip();
    fresh_ = false;
    return true;
}

bool NewtonBasinsRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (canvas == nullptr || !fr::HasArea(rect) || !EffectsReady())
        return Fail(DescribeStatus());
    const SkinRenderFrame f = fr::RenderFrameOf(frame);
    bool remade = false;
    if (!surfaces_.Ensure(canvas, fr::FieldEdgeFor(f.detailSize, fr::DeviceLongSide(*canvas, rect)), remade))
        return Fail(DescribeStatus());
    fresh_ = fresh_ || remade;
    Step(f, rect.Width() / rect.Height());
    return RunPasses(f) || Fail(DescribeStatus());
}

bool NewtonBasinsRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (canvas == nullptr || !fr::HasArea(rect) || !EffectsReady())
        return Fail(DescribeStatus());
    SkinRenderFrame f = fr::RenderFrameOf(frame);
    bool remade = false;
    if (!surfaces_.Ensure(canvas, fr::FieldEdgeFor(f.detailSize, fr::DeviceLongSide(*canvas, rect)), remade))
        return Fail(DescribeStatus());
    fresh_ = fresh_ || remade;
    if (remade) {
        // No time passes in this redraw; with fresh_ set, the new history is filled from the field
        // alone.
        f.step = 0;
        if (!RunPasses(f))
            return Fail(DescribeStatus());
    }
    const float w = rect.Width(), h = rect.Height();
    const float rectUniform[4] = {rect.left, rect.top, w, h};
    gfx::RuntimeEffectBuilder b(GetNewtonPresentEffect().effect);
    b.SetChild("field", fr::MakeSurfaceShader(*surfaces_.field));
    b.SetChild("history", fr::MakeSurfaceShader(surfaces_.Current()));
    b.SetUniform("u_rect", rectUniform);
    b.SetUniform("u_edge", float(surfaces_.edge));
    // Cover crop: a 2:1 rect gives (1, 0.5), the middle half of the field's height. StepPointer
    // uses the same factors.
    b.SetUniform("u_fieldScale", gfx::Point{std::min(w / h, 1.0f), std::min(h / w, 1.0f)});
    b.SetUniform("u_blurTexel", 0.8f / float(surfaces_.edge));
    b.SetUniform("u_grainCells", kGrainCells);
    b.SetUniform("u_grainDepth", 0.16f);
    b.SetUniform("u_grainEdgeGain", 12.0f);
    return fr::FillRect(*canvas, rect, b) || Fail(DescribeStatus());
}

// The random seed makes orbits and collision times differ between instances.
std::unique_ptr<SkinRenderer> MakeNewtonBasinsRenderer(const SkinMakeArgs& args) {
    return std::make_unique<NewtonBasinsRenderer>(args.entropy.randomWord());
}
