/*
 * Advances a fractal scene from notes, onsets and pointer input, then renders it at reduced size
 * and steadies it over time. A step updates the model, marches the scene twice with one shared
 * sub-pixel offset, first for colour and then for hit points, and blends the colour into an
 * accumulated image where the stored hit points show the same surface. Drawing tone-maps the last
 * finished accumulation onto the canvas and leaves the model as it is. Hit and history surfaces
 * come in pairs that swap roles after a successful step. The saved rotation, distance and jitter
 * must describe the stored history, so they change last.
 */
#include "skins/fractal/obsidian_bloom_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include "gfx/paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fr = qvskia::fractal;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2 * kPi;

// The clip's bounding sphere (radius^2 1.9, wider than the march's 1.52) seen at focal 0.9.
constexpr float kClipRadius2 = 1.8999865f, kClipSlope = 1.2405599f;
// Widens the clip square by a few pixels, which covers the integer centre of an odd-sized target
// and a jitter of less than half a pixel.
constexpr int kClipMargin = 6;

// Seconds. A pulse ends at age 4, where its envelope has already sunk to about exp(-4 / 1.5) =
// 0.07, so the cut is small.
constexpr float kPulseLife = 4, kPulseAttack = 0.045f, kPulseDecay = 1.5f;
// Time constants in seconds for Follow. Both values rise faster than they fall, and energy reacts
// sooner than level.
constexpr float kEnergyRise = 0.2f, kEnergyFall = 1.6f, kLevelRise = 0.4f, kLevelFall = 4.0f;
// The first two are time constants in seconds, for measuring the drag speed and for letting the
// spin run down. The last is the speed in radians per second under which a spin is set to zero.
constexpr float kSpinFollow = 0.08f, kSpinDecay = 1.1f, kSpinStop = 0.01f;
// A press counts as a tap when its path is shorter than this travel and it lasts less than this
// many seconds.
constexpr float kTapTravel = 0.02f, kTapSeconds = 0.3f;
constexpr float kPaletteFade = 0.35f, kYawRate = 0.1f;
// A valid history pixel keeps 85% of its old colour per step. The tolerance is a distance in
// object space, so it doesn't depend on the target size.
constexpr float kHistoryBlend = 0.15f, kPositionTolerance = 0.035f;

// Hue offset, hue scale and saturation of each palette.
constexpr float kPalettes[kObsidianPaletteCount][3] = {
    {0.09f, 0.05f, 0.45f}, {0.58f, 0.06f, 0.28f}, {0.055f, 0.04f, 0.62f}};

// The offsets stay within half a pixel on both axes, so a jittered sample never leaves its own
// pixel.
constexpr gfx::Point kJitter[kObsidianJitterCount] = {
    {0, -0.1667f},     {-0.25f, 0.1667f},   {0.25f, -0.3889f}, {-0.375f, -0.0556f},
    {0.125f, 0.2778f}, {-0.125f, -0.2778f}, {0.375f, 0.0556f}, {-0.4375f, 0.3889f}};

// u_rot is read column by column, so R written row by row arrives as its transpose (view to object).
const char* const kMarchSource = R"(
uniform float3x3 u_rot;        // view to object rotation
uniform float2 u_res;          // target size, pixels
uniform float2 u_jitter;       // sub-pixel offset of this frame, pixels
uniform float u_dist;          // camera distance from the bulb's centre
uniform float u_time;          // clock, seconds
uniform float u_energy;        // warmth of the recesses, 0.15..1
uniform float u_level;         // light on the body, 0..1
uniform float u_hitOnly;       // 1: write the object-space hit point instead of colour
uniform float4 u_glowColorGain; // glow colour and nodule gain
uniform float4 u_pulseDirAge[4]; // nodule direction and envelope (negative: none)
uniform float4 u_pulseColAmp[4]; // nodule colour and amplitude
const vec3 kAlbedo = vec3(0.50, 0.472, 0.438);
const vec3 kRim = vec3(1.00, 0.97, 0.90);
const vec3 kBackA = vec3(0.070, 0.068, 0.062);
const vec3 kBackB = vec3(0.018, 0.017, 0.016);
float Estimate(vec3 point, out float trap) {
    vec3 P = point.xzy;
    vec3 w = P;
    float m = dot(w, w);
    float dz = 1.0;
    trap = 1e9;
    for (int i = 0; i < 9; ++i) {
        trap = min(trap, sqrt(m));
        dz = 8.0 * pow(m, 3.5) * dz + 1.0;
        float x = w.x, y = w.y, z = w.z;
        float x2 = x * x, y2 = y * y, z2 = z * z;
        float x4 = x2 * x2, y4 = y2 * y2, z4 = z2 * z2;
        float k3 = x2 + z2;
        float k2 = inversesqrt(max(k3 * k3 * k3 * k3 * k3 * k3 * k3, 1e-24));
        float k1 = x4 + y4 + z4 - 6.0 * y2 * z2 - 6.0 * x2 * y2 + 2.0 * z2 * x2;
        float k4 = x2 - y2 + z2;
        w.x = P.x + 64.0 * x * y * z * (x2 - z2) * k4 * (x4 - 6.0 * x2 * z2 + z4) * k1 * k2;
        w.y = P.y - 16.0 * y2 * k3 * k4 * k4 + k1 * k1;
        w.z = P.z - 8.0 * y * k4 * (x4 * x4 - 28.0 * x4 * x2 * z2 + 70.0 * x4 * z4 - 28.0 * x2 * z2 * z4 + z4 * z4) * k1 * k2;
        m = dot(w, w);
        if (m > 4.0) break;
    }
    return 0.25 * log(max(m, 1e-18)) * sqrt(m) / dz;
}
float Estimate(vec3 point) { float t; return Estimate(point, t); }
float4 main(float2 coord) {
    vec2 pixel = coord + u_jitter;
    vec2 cuv = (pixel - 0.5 * u_res) / u_res.y;
    cuv.y = -cuv.y;
    vec3 viewDir = normalize(vec3(cuv, -0.9));
    vec3 ro = u_rot * vec3(0.0, 0.0, u_dist);
    vec3 rd = u_rot * viewDir;
    vec3 colour = mix(kBackB, kBackA, exp(-2.2 * dot(cuv, cuv)));
    vec4 hitOut = vec4(0.0);
    float b = dot(ro, rd);
    float disc = b * b - (dot(ro, ro) - 1.52);
    if (disc > 0.0) {
        float root = sqrt(disc);
        float t = max(-b - root, 0.0);
        float tExit = -b + root;
        float minD = 1e9, trap = 1e9, d = 1e9;
        bool hit = false;
        for (int i = 0; i < 56; ++i) {
            d = Estimate(ro + rd * t, trap);
            minD = min(minD, d);
            float eps = 0.0011 + 1.6 * t / (u_res.y * 0.9);
            if (d < 3.0 * eps) {
                for (int j = 0; j < 3; ++j) {
                    if (d < eps) break;
                    t += d;
                    d = Estimate(ro + rd * t, trap);
                }
                hit = true;
                break;
            }
            t += 0.9 * d;
            if (t > tExit) break;
        }
        if (hit) {
            vec3 p = ro + rd * t;
            vec3 n = normalize(vec3(1, -1, -1) * Estimate(p + 0.0008 * vec3(1, -1, -1)) +
                               vec3(-1, -1, 1) * Estimate(p + 0.0008 * vec3(-1, -1, 1)) +
                               vec3(-1, 1, -1) * Estimate(p + 0.0008 * vec3(-1, 1, -1)) +
                               vec3(1, 1, 1) * Estimate(p + 0.0008 * vec3(1, 1, 1)));
            float ao;
            if (t <= u_dist) {
                float sum = 0.0, weight = 1.0;
                for (int i = 0; i < 5; ++i) {
                    float h = 0.012 + 0.05 * float(i);
                    sum += (h - Estimate(p + n * h)) * weight;
                    weight *= 0.72;
                }
                ao = clamp(1.0 - 2.1 * sum, 0.0, 1.0);
            } else {
                float sum = 0.0, weight = 1.0;
                for (int i = 0; i < 3; ++i) {
                    float h = 0.014 + 0.075 * float(i);
                    sum += (h - Estimate(p + n * h)) * weight;
                    weight *= 0.62;
                }
                ao = clamp(1.0 - 2.4 * sum, 0.0, 1.0) * mix(0.55, 1.0, smoothstep(0.0, 0.75, trap));
            }
            vec3 nV = n * u_rot;
            vec3 vV = -viewDir;
            vec3 key = normalize(vec3(-0.55, 0.65, 0.52));
            vec3 fill = normalize(vec3(0.60, -0.30, 0.35));
            float dif = max(dot(nV, key), 0.0);
            float fil = max(dot(nV, fill), 0.0);
            float f = 1.0 - max(dot(nV, vV), 0.0);
            float fres = f * f * f;
            float spec = pow(max(dot(nV, normalize(key + vV)), 0.0), 24.0) * 0.25;
            float lit = mix(0.06, 1.0, u_level);
            colour = kAlbedo * (0.08 + 0.75 * dif + 0.35 * fil) * ao * lit + spec * ao * lit +
                     kRim * fres * 0.35 * (0.5 + 0.5 * u_level);
            float crev = 1.0 - smoothstep(0.15, 0.85, trap);
            colour += u_glowColorGain.rgb * (0.5 * (1.0 - ao) * crev + 0.15 * fres * crev) * 0.45 *
                      (0.10 + 0.90 * u_energy);
            vec3 pd = normalize(p);
            vec3 nodules = vec3(0.0);
            for (int i = 0; i < 4; ++i) {
                float env = u_pulseDirAge[i].w;
                if (env > 0.0) {
                    float c2 = 2.0 - 2.0 * dot(pd, u_pulseDirAge[i].xyz);
                    nodules += u_pulseColAmp[i].rgb * exp(-5.0 * c2) * env * u_pulseColAmp[i].w;
                }
            }
            colour += nodules * u_glowColorGain.w * (0.55 + 0.45 * (1.0 - ao));
            hitOut = vec4(p, 1.0);
        } else {
            colour += u_glowColorGain.rgb * exp(-22.0 * minD) * 0.10 * 0.45 * (0.2 + 0.8 * u_energy);
        }
    }
    return u_hitOnly > 0.5 ? hitOut : vec4(colour, 1.0);
}
)";

// The bulb turns, so a hit pixel finds its history by projecting its object-space point through
// last frame's camera, with the same 0.9 focal length as the march. Last frame sampled at coord +
// jitter, hence the old jitter is subtracted to get back to the pixel that stored the point.
// History is rejected when the point lies too near the camera plane, falls off the target or
// doesn't match the old hit point, which happens when a surface was hidden before. A background
// pixel doesn't move and needs a miss at the same place.
const char* const kReprojectSource = R"(
uniform shader color;   // this frame's image, alpha = coverage
uniform shader hit;     // this frame's object-space hit points, w = 1 on a hit
uniform shader history; // the accumulated image
uniform shader oldHit;  // last frame's hit points
uniform float3x3 u_prevRotT; // last frame's object to view rotation
uniform float2 u_res;        // target size, pixels
uniform float2 u_prevJitter; // last frame's jitter, pixels
uniform float u_prevDist;    // last frame's camera distance
uniform float u_alpha;       // share of the new image blended into the history
uniform float u_posTol;      // largest hit-point drift that still counts as the same surface
float4 main(float2 coord) {
    vec2 uv = coord / u_res;
    vec4 cur = color.eval(coord);
    vec4 ch = hit.eval(coord);
    bool valid = false;
    vec2 uvPrev = uv;
    if (ch.w > 0.5) {
        vec3 q = u_prevRotT * ch.xyz;
        float denom = u_prevDist - q.z;
        if (denom > 0.05) {
            vec2 screen = vec2(q.x, -q.y) * 0.9 / denom * u_res.y + 0.5 * u_res - u_prevJitter;
            uvPrev = screen / u_res;
            if (all(greaterThan(uvPrev, vec2(0.001))) && all(lessThan(uvPrev, vec2(0.999)))) {
                vec4 old = oldHit.eval(uvPrev * u_res);
                valid = old.w > 0.5 && length(old.xyz - ch.xyz) < u_posTol;
            }
        }
    } else {
        valid = oldHit.eval(coord).w < 0.5;
    }
    vec3 rgb = cur.rgb;
    if (valid) {
        vec4 h = history.eval(uvPrev * u_res);
        if (h.a > 0.5) rgb = mix(h.rgb, cur.rgb, u_alpha);
    }
    return float4(rgb, cur.a);
}
)";

// Rebuilds the march's backdrop with the same colours and falloff, so pixels left transparent
// outside the march's clip join without a seam. The exponential curve then compresses bright
// values: a colour of 1 becomes 1 - exp(-1.75) = 0.83, while 2 would give 0.97 and is held at
// 0.94.
const char* const kPresentSource = R"(
uniform shader source; // the history, alpha = coverage
uniform float4 u_rect; // left, top, width, height of the skin rect, canvas pixels
uniform float2 u_res;  // history size, pixels
uniform float aspect;  // width / height of the history
float4 main(float2 coord) {
    vec2 uv = (coord - u_rect.xy) / u_rect.zw;
    vec4 s = source.eval(clamp(uv, 0.0, 1.0) * u_res);
    vec2 cuv = (uv - 0.5) * vec2(aspect, 1.0);
    vec3 bg = mix(vec3(0.018, 0.017, 0.016), vec3(0.070, 0.068, 0.062), exp(-2.2 * dot(cuv, cuv)));
    vec3 colour = s.rgb + bg * (1.0 - s.a);
    return float4(min(1.0 - exp(-1.75 * colour), vec3(0.94)), 1.0);
}
)";

// Rounds towards minus infinity, so negative input wraps upwards: -0.25 gives 0.75.
float Fract(float v) {
    return v - std::floor(v);
}

// Exponential approach that gives the same result for one long step as for several short ones with
// the same target. With rise 0.2 and t 0.2, a value of 0 heading for 1 reaches 0.63. It never
// overshoots for t >= 0, and t = 0 leaves the value unchanged.
float Follow(float value, float target, float t, float rise, float fall) {
    const float tau = target > value ? rise : fall;
    return value + (1 - std::exp(-t / tau)) * (target - value);
}

// Row-major product a * b: applied to a column vector, b acts first.
Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                m[std::size_t(r * 3 + c)] += a[std::size_t(r * 3 + k)] * b[std::size_t(k * 3 + c)];
    return m;
}

// For a rotation the transpose is also the inverse, which Reproject relies on.
Matrix3 Transpose(const Matrix3& a) {
    return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]};
}

} // namespace

// Hue wraps, so 1.25 equals 0.25, and a non-finite hue counts as 0. The sectors are worked out at
// full brightness and scaled by v at the end.
std::array<float, 3> HsvToRgb(float hue, float s, float v) {
    const float h = Fract(std::isfinite(hue) ? hue : 0.0f) * 6;
    // A tiny negative hue can make Fract round up to exactly 1, which gives h = 6. Capping the
    // sector at 5 leaves f = 1 and q = p, the same colour as hue 0.
    const int k = std::min(int(std::floor(h)), 5);
    const float f = h - float(k);
    const float p = 1 - s, q = 1 - f * s, t = 1 - (1 - f) * s;
    std::array<float, 3> rgb;
    switch (k) {
    case 0:
        rgb = {1, t, p};
        break;
    case 1:
        rgb = {q, 1, p};
        break;
    case 2:
        rgb = {p, 1, t};
        break;
    case 3:
        rgb = {p, q, 1};
        break;
    case 4:
        rgb = {t, p, 1};
        break;
    default:
        rgb = {1, p, q};
        break;
    }
    for (float& c : rgb)
        c *= v;
    return rgb;
}

// The second modulo makes negative frames valid too: -1 gives -1 + 8 = 7, the last entry.
gfx::Point ObsidianJitter(int frame) {
    return kJitter[std::size_t(((frame % kObsidianJitterCount) + kObsidianJitterCount) %
                               kObsidianJitterCount)];
}

// A 1000 by 100 device area gives 450 by 64, because 45 is under the minimum. The axes are handled
// separately, so the aspect ratio can change.
std::array<int, 2> ObsidianRenderSize(float deviceWidth, float deviceHeight) {
    const auto side = [](float v) {
        // The clamp comes before the conversion to int so that a huge size can't overflow it. A
        // non-finite size becomes 0 and then the minimum.
        const float scaled =
            std::isfinite(v) ? std::clamp(std::fabs(v) * kObsidianRenderScale, 0.0f, 8192.0f) : 0;
        return std::max(kObsidianMinRenderSize, int(std::lround(scaled)));
    };
    return {side(deviceWidth), side(deviceHeight)};
}

int ObsidianClipHalfSize(float distance, int height) {
    const float excess = distance * distance - kClipRadius2;
    // Written as a negated comparison so that a NaN distance also returns -1.
    if (!(excess > 0.001f))
        return -1;
    return int(std::ceil(kClipSlope / std::sqrt(excess) * float(height))) + kClipMargin;
}

// The local static compiles once and keeps the result even when it is a failure, so later calls
// return the same error text. The shader steps along the ray by 0.9 of the estimated distance,
// refines a near hit up to three times, and takes the normal from four samples around the point.
// Hits beyond the bulb's centre get a cheaper three-sample occlusion instead of five.
const fr::FractalEffect& GetObsidianMarchEffect() {
    static const fr::FractalEffect effect = qvskia::skin::CompileShaderEffect(kMarchSource);
    return effect;
}

const fr::FractalEffect& GetObsidianReprojectEffect() {
    static const fr::FractalEffect effect = qvskia::skin::CompileShaderEffect(kReprojectSource);
    return effect;
}

const fr::FractalEffect& GetObsidianPresentEffect() {
    static const fr::FractalEffect effect = qvskia::skin::CompileShaderEffect(kPresentSource);
    return effect;
}

// Keeps the allocated surfaces. With historyValid_ false, the next Reproject takes the new image
// whole, so the old pictures left in them don't show through.
void ObsidianBloomRenderer::Reset() {
    model_ = Model{};
    frameCounter_ = 0;
    historyValid_ = false;
    previousRotation_ = model_.rotation;
    previousDistance_ = model_.distance;
    previousJitter_ = {};
}

// Works on the model alone and needs no canvas. The order matters: the clock moves first because
// pulses are stamped with it, level is updated before the distance that depends on it, and the
// rotation is built last from the final angles.
void ObsidianBloomRenderer::Step(const SkinRenderFrame& frame) {
    Model& m = model_;
    // A negative or non-finite step counts as 0, so the clock never runs backwards and the
    // exponentials below stay in range.
    const float t = std::isfinite(frame.step) ? std::max(frame.step, 0.0f) : 0.0f;
    m.clock += t;
    // Keeps the loop inside the fixed note array whatever count arrives.
    const int count = std::clamp(frame.notes.count, 0, ActiveNoteList::kEntries);
    float sum = 0;
    for (int i = 0; i < count; ++i) {
        const float level = frame.notes.notes[i].value;
        sum += std::isfinite(level) ? std::clamp(level, 0.0f, 1.2f) : 0.0f;
    }
    // The light saturates at a summed level of 2.2, for example two notes at 1.1. One note at its
    // cap of 1.2 reaches about 0.55.
    const float target = std::min(sum / 2.2f, 1.0f);

    if (frame.onsetFlag != 0 && std::isfinite(frame.onsetPitch)) {
        const float pitch = frame.onsetPitch;
        const float strength = std::isfinite(frame.onsetStrength) ? frame.onsetStrength : 0.0f;
        // Further onsets in the same frame add 15% each: three at strength 0.6 give 1.3 * 0.6 =
        // 0.78. The lower bound keeps a faint onset visible.
        const float amplitude =
            std::clamp((1 + 0.15f * float(std::max(frame.onsetCount, 1) - 1)) * strength, 0.2f, 1.0f);
        // Seeds a sine hash with pitch and clock, so placement looks random yet repeats for the
        // same input, and a repeated note usually lands elsewhere.
        const float x = 7.919f * pitch + 13.37f * m.clock;
        // An even spread of z together with an even spread of angle covers the sphere evenly,
        // without crowding the poles.
        const float z = 2 * Fract(std::sin(12.9898f * x) * 43758.547f) - 1;
        float phi = kTwoPi * Fract(std::sin(78.233f * x + 11.13f) * 24634.635f);
        // Pulls the angle halfway to the nearest multiple of 45 degrees, so 50 degrees becomes
        // 47.5. The nodules gather around eight directions without lining up exactly.
        const float snapped = std::round(phi / (kPi / 4)) * (kPi / 4);
        phi += 0.5f * (snapped - phi);
        const float r = std::sqrt(std::max(1 - z * z, 0.0f));
        // Reuses the slot with the earliest start. Untouched slots start at -1e9 and so are taken
        // first; a fifth onset within four seconds replaces a pulse that is still glowing.
        Pulse* oldest = &m.pulses[0];
        for (Pulse& p : m.pulses)
            if (p.start < oldest->start)
                oldest = &p;
        oldest->start = m.clock;
        // r is the radius of the circle at height z, which makes the direction a unit vector. The
        // shader's distance term 2 - 2 * dot depends on that length.
        oldest->direction[0] = r * std::cos(phi);
        oldest->direction[1] = r * std::sin(phi);
        oldest->direction[2] = z;
        oldest->amplitude = amplitude;
        // Maps pitches 36 to 96 onto 0 to 1, so 66 gives 0.5; pitches outside hold the end values.
        oldest->hue = std::clamp((pitch - 36) / 60, 0.0f, 1.0f);
        // Moves the overall glow a little towards the new hue, and just on onsets, so a single
        // note shifts it slightly. The floor on t lets it move even in a step of zero length.
        m.glowHue += (1 - std::exp(-std::max(t, 0.001f) / 1.2f)) * (oldest->hue - m.glowHue);
    }
    m.energy = Follow(m.energy, target, t, kEnergyRise, kEnergyFall);
    m.level = Follow(m.level, target, t, kLevelRise, kLevelFall);

    const VisualPointer& in = frame.pointer;
    const float dx = std::isfinite(in.touchDX) ? std::clamp(in.touchDX, -2.0f, 2.0f) : 0.0f;
    const float dy = std::isfinite(in.touchDY) ? std::clamp(in.touchDY, -2.0f, 2.0f) : 0.0f;
    // A changed press count marks a new press, even if no released frame was seen in between. It
    // stops a running spin, so touching the bulb catches it.
    if (in.flag != 0 && in.pressCount != m.pressCount) {
        m.pressCount = in.pressCount;
        m.pressActive = true;
        m.pressTime = frame.time;
        m.spinYaw = m.spinPitch = 0;
        m.pressTravel = 0;
    } else if (in.flag != 0 && m.pressActive) {
        // The drag turns the bulb directly and isn't scaled by the step, since dx and dy are
        // already movements for this frame.
        m.yawOffset -= 3 * dx;
        m.pitchOffset -= 2 * dy;
        // Adds up path length, not net displacement, so a drag that circles back to its start
        // isn't taken for a tap.
        m.pressTravel += std::hypot(dx, dy);
        // Avoids dividing by zero on an empty step. The speed is smoothed over several frames, so
        // one jerky sample doesn't decide the spin after release.
        const float d = std::max(t, 0.001f);
        const float k = 1 - std::exp(-t / kSpinFollow);
        m.spinYaw += k * (-3 * dx / d - m.spinYaw);
        m.spinPitch += k * (-2 * dy / d - m.spinPitch);
    } else if (in.flag == 0) {
        if (m.pressActive) {
            m.pressActive = false;
            // Measured in frame.time, not the model clock, so the tap limit doesn't depend on the
            // length of the steps.
            if (m.pressTravel < kTapTravel && frame.time - m.pressTime < kTapSeconds) {
                m.previousPalette = m.palette;
                m.palette = (m.palette + 1) % kObsidianPaletteCount;
                // Restarts the fade at the old palette. The spin is cleared as well, so the small
                // motion of a tap doesn't set the bulb turning.
                m.paletteBlend = 0;
                m.spinYaw = m.spinPitch = 0;
            }
        }
        // After release the measured speed carries on and falls to 37% every 1.1 seconds.
        if (m.spinYaw != 0 || m.spinPitch != 0) {
            m.yawOffset += m.spinYaw * t;
            m.pitchOffset += m.spinPitch * t;
            const float decay = std::exp(-t / kSpinDecay);
            m.spinYaw *= decay;
            m.spinPitch *= decay;
            // Exponential decay wouldn't end in useful time by itself, so each axis is stopped
            // once it is slow enough.
            if (std::fabs(m.spinYaw) < kSpinStop)
                m.spinYaw = 0;
            if (std::fabs(m.spinPitch) < kSpinStop)
                m.spinPitch = 0;
        }
    }
    m.paletteBlend = std::min(m.paletteBlend + t / kPaletteFade, 1.0f);
    m.yawPhase += kYawRate * t;
    // The target lies between 2.5 and 3.3: louder sound brings the camera up to 0.6 nearer, and a
    // slow sine adds 0.1 either way. Easing from the initial 3.2 stays in that range, well outside
    // the clip sphere's radius of about 1.38.
    m.distance += (1 - std::exp(-t / 0.9f)) *
                  (3.2f - 0.6f * m.level + 0.1f * std::sin(kTwoPi * 0.23f * m.clock) - m.distance);

    const float yaw = m.yawPhase + m.yawOffset;
    const float pitch = 0.35f * std::sin(kTwoPi * 0.045f * m.clock) + m.pitchOffset;
    const float tilt = 0.14f * std::sin(kTwoPi * 0.031f * m.clock);
    const float cp = std::cos(pitch), sp = std::sin(pitch), cy = std::cos(yaw), sy = std::sin(yaw);
    const float ct = std::cos(tilt), st = std::sin(tilt);
    const Matrix3 x{1, 0, 0, 0, cp, sp, 0, -sp, cp};
    const Matrix3 y{cy, 0, -sy, 0, 1, 0, sy, 0, cy};
    const Matrix3 z{ct, st, 0, -st, ct, 0, 0, 0, 1};
    // As an object to view rotation this applies yaw first, then pitch, then tilt, so yaw turns
    // the bulb about its own axis however far it is pitched.
    m.rotation = Multiply(Multiply(z, x), y);
}

std::array<float, 3> ObsidianBloomRenderer::PaletteColour(float hue, float f) const {
    const auto colour = [&](int i) {
        const float* p = kPalettes[std::clamp(i, 0, kObsidianPaletteCount - 1)];
        return HsvToRgb(Fract(p[0] + p[1] * hue), f * p[2], 1);
    };
    const auto a = colour(model_.previousPalette), b = colour(model_.palette);
    const float blend = std::clamp(model_.paletteBlend, 0.0f, 1.0f);
    return {a[0] + (b[0] - a[0]) * blend, a[1] + (b[1] - a[1]) * blend, a[2] + (b[2] - a[2]) * blend};
}

// Serves as the message for the failure paths. Asking for the error texts compiles effects that
// haven't been used yet.
std::string ObsidianBloomRenderer::DescribeStatus() const {
    return "field: " + GetObsidianMarchEffect().errorText +
           "; reprojection: " + GetObsidianReprojectEffect().errorText +
           "; present: " + GetObsidianPresentEffect().errorText +
           "; targets=" + (TargetsReady() ? "ready" : "not allocated");
}

bool ObsidianBloomRenderer::EffectsReady() const {
    return GetObsidianMarchEffect().effect && GetObsidianReprojectEffect().effect &&
           GetObsidianPresentEffect().effect;
}

bool ObsidianBloomRenderer::TargetsReady() const {
    return colour_ && hit_[0] && hit_[1] && history_[0] && history_[1];
}

// Sizes the targets from the rect in device pixels, so a scaled canvas changes the march
// resolution. Matching sizes return at once; otherwise all five surfaces are replaced together,
// because the shaders address them with one shared size.
bool ObsidianBloomRenderer::EnsureTargets(gfx::Canvas* canvas, const gfx::Rect& rect) {
    const gfx::Rect device = canvas->GetTotalMatrix().MapRect(rect);
    const auto [w, h] = ObsidianRenderSize(device.Width(), device.Height());
    if (w == width_ && h == height_ && TargetsReady())
        return true;
    colour_ = fr::MakeClearedSurface(canvas, w, h);
    for (int i = 0; i < 2; ++i) {
        hit_[std::size_t(i)] = fr::MakeClearedSurface(canvas, w, h);
        history_[std::size_t(i)] = fr::MakeClearedSurface(canvas, w, h);
    }
    if (!TargetsReady()) {
        // Real sizes are at least 64, so a stored 0 can't match and the next call tries the
        // allocation again.
        width_ = height_ = 0;
        return false;
    }
    width_ = w;
    height_ = h;
    // The new surfaces hold no earlier frame, so both indices start over and the history isn't
    // blended.
    writeIndex_ = lastWritten_ = 0;
    historyValid_ = false;
    return true;
}

// Pass 0 writes colour and pass 1 the hit points. Both need the same jitter and model state, or a
// pixel's colour and hit point would belong to different rays.
bool ObsidianBloomRenderer::March(int pass, gfx::Surface& target, gfx::Point jitter) {
    const Model& m = model_;
    const std::array<float, 3> glow = PaletteColour(m.glowHue, 1);
    std::array<float, 4 * kObsidianPulseCount> dirAge{}, colAmp{};
    for (int i = 0; i < kObsidianPulseCount; ++i) {
        const Pulse& p = m.pulses[std::size_t(i)];
        // Unused slots start at -1e9, which makes their age far greater than the pulse life, so
        // they need no separate flag.
        const float age = m.clock - p.start;
        const bool alive = age >= 0 && age < kPulseLife;
        const std::array<float, 3> c = PaletteColour(p.hue, 0.9f);
        float* da = &dirAge[std::size_t(i) * 4];
        float* ca = &colAmp[std::size_t(i) * 4];
        da[0] = p.direction[0], da[1] = p.direction[1], da[2] = p.direction[2];
        // A fast attack times a slower decay: at age 0.045 it is 0.632 * 0.970 = 0.61. The value
        // -1 makes the shader skip the slot.
        da[3] = alive ? (1 - std::exp(-age / kPulseAttack)) * std::exp(-age / kPulseDecay) : -1.0f;
        ca[0] = c[0], ca[1] = c[1], ca[2] = c[2], ca[3] = alive ? p.amplitude : 0.0f;
    }
    const float glowGain[4] = {glow[0], glow[1], glow[2], 0.7f};

    gfx::RuntimeEffectBuilder b(GetObsidianMarchEffect().effect);
    b.SetUniform("u_rot", m.rotation.data(), sizeof(float) * 9);
    b.SetUniform("u_res", gfx::Point{float(width_), float(height_)});
    b.SetUniform("u_jitter", jitter);
    b.SetUniform("u_dist", m.distance);
    b.SetUniform("u_time", m.clock);
    // The floor of 0.15 keeps a faint glow in the recesses during silence.
    b.SetUniform("u_energy", 0.15f + 0.85f * m.energy);
    b.SetUniform("u_level", m.level);
    b.SetUniform("u_hitOnly", float(pass));
    b.SetUniform("u_glowColorGain", glowGain);
    b.SetUniform("u_pulseDirAge", dirAge.data(), sizeof dirAge);
    b.SetUniform("u_pulseColAmp", colAmp.data(), sizeof colAmp);

    // Must come before the clip: pixels outside the square aren't drawn, and without clearing they
    // would keep data from an earlier frame.
    fr::ClearSurface(target);
    gfx::Canvas* canvas = target.GetCanvas();
    canvas->Save();
    const int k = ObsidianClipHalfSize(m.distance, height_);
    if (k >= 0) {
        // Limits the costly shader to the area the bulb can cover, cut to the target's bounds.
        // When the half-size is -1 the whole target is marched.
        const gfx::Rect square = gfx::Rect::MakeLTRB(float(width_ / 2 - k), float(height_ / 2 - k),
                                                     float(width_ / 2 + k), float(height_ / 2 + k));
        canvas->ClipRect(square.Intersect(gfx::Rect::MakeWH(float(width_), float(height_))), false);
    }
    const bool drawn = fr::FillSurface(target, b);
    canvas->Restore();
    return drawn;
}

// Reads the pair members at 1 - writeIndex_ and writes the history at writeIndex_, so no surface
// is source and target at once. Both march passes must have filled the current colour and hit
// surfaces first.
bool ObsidianBloomRenderer::Reproject() {
    gfx::RuntimeEffectBuilder b(GetObsidianReprojectEffect().effect);
    b.SetChild("color", fr::MakeSurfaceShaderSampled(*colour_, true));
    b.SetChild("hit", fr::MakeSurfaceShaderSampled(*hit_[std::size_t(writeIndex_)], true));
    b.SetChild("oldHit", fr::MakeSurfaceShaderSampled(*hit_[std::size_t(1 - writeIndex_)], true));
    b.SetChild("history", fr::MakeSurfaceShader(*history_[std::size_t(1 - writeIndex_)]));
    // The shader reads the array by columns, so passing the transpose gives it the object to view
    // rotation itself, the opposite of what u_rot receives in March.
    const Matrix3 previousT = Transpose(previousRotation_);
    b.SetUniform("u_prevRotT", previousT.data(), sizeof(float) * 9);
    b.SetUniform("u_res", gfx::Point{float(width_), float(height_)});
    b.SetUniform("u_prevJitter", previousJitter_);
    b.SetUniform("u_prevDist", previousDistance_);
    // A share of 1 takes the new image whole, whatever the old surfaces contain.
    b.SetUniform("u_alpha", historyValid_ ? kHistoryBlend : 1.0f);
    b.SetUniform("u_posTol", kPositionTolerance);
    return fr::FillSurface(*history_[std::size_t(writeIndex_)], b);
}

// Checks come before the model advances, so a step refused for lack of a canvas, area, effects or
// targets doesn't move the clock or use up a jitter position.
bool ObsidianBloomRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (canvas == nullptr || !fr::HasArea(rect) || !EffectsReady() || !EnsureTargets(canvas, rect))
        return Fail(DescribeStatus());
    Step(fr::RenderFrameOf(frame));
    jitter_ = ObsidianJitter(frameCounter_);
    frameCounter_ += 1;
    // The order is fixed because Reproject reads both marched surfaces. If one of the three fails,
    // the indices and saved camera stay as they were and still describe the last complete history.
    if (!March(0, *colour_, jitter_) || !March(1, *hit_[std::size_t(writeIndex_)], jitter_) || !Reproject())
        return Fail(DescribeStatus());
    historyValid_ = true;
    // Recorded before the swap below, since Draw has to read the surface just finished and not the
    // one to be written next.
    lastWritten_ = writeIndex_;
    previousRotation_ = model_.rotation;
    previousDistance_ = model_.distance;
    previousJitter_ = jitter_;
    writeIndex_ = 1 - writeIndex_;
    return true;
}

// Doesn't advance anything, so it can run repeatedly between steps and show the same picture. It
// checks the targets again because the canvas scale or rect may have changed since the step; new
// targets then hold no accumulated image until the next step.
bool ObsidianBloomRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame&) {
    if (canvas == nullptr || !fr::HasArea(rect) || !EffectsReady() || !EnsureTargets(canvas, rect))
        return Fail(DescribeStatus());
    const float rectUniform[4] = {rect.left, rect.top, rect.Width(), rect.Height()};
    gfx::RuntimeEffectBuilder b(GetObsidianPresentEffect().effect);
    b.SetChild("source", fr::MakeSurfaceShader(*history_[std::size_t(lastWritten_)]));
    b.SetUniform("u_rect", rectUniform);
    b.SetUniform("u_res", gfx::Point{float(width_), float(height_)});
    // Taken from the target size, not the rect, to match the backdrop coordinates of the march.
    // The height is at least 64 here, so the division is valid.
    b.SetUniform("aspect", float(width_) / float(height_));
    return fr::FillRect(*canvas, rect, b) || Fail(DescribeStatus());
}

std::unique_ptr<SkinRenderer> MakeObsidianBloomRenderer(const SkinMakeArgs&) {
    return std::make_unique<ObsidianBloomRenderer>();
}
