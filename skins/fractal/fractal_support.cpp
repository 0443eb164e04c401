/*
 * Supplies the steps from which a fractal skin builds a frame: choosing a field size, allocating
 * and filling surfaces, easing note energy, and mapping the square field onto the skin rect.
 * DeviceLongSide feeds FieldEdgeFor, whose result sizes FieldWithHistory and goes again to
 * SetPresentUniforms, which sets the uniforms that kPresentGlsl reads. Nothing here is remembered
 * between calls; surfaces, energy and palettes belong to the caller.
 */
#include "skins/fractal/fractal_support.h"

#include "skins/framework/skin_gpu_helpers.h"
#include "skins/simulations/field_passes.h"

#include "gfx/paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qvskia::fractal {

namespace {

constexpr float kStepCap = 0.05f;
constexpr float kLevelCap = 1.2f, kEnergyCap = 1.6f;
// After this long at a constant target about 63 percent of the gap is closed.
constexpr float kEnergySeconds = 4.5f;
constexpr int kMinLargeEdge = 1024, kMaxLargeEdge = 2816;

} // namespace

std::shared_ptr<gfx::Surface> MakeCompatibleSurface(gfx::Canvas* destination, int width, int height) {
    std::shared_ptr<gfx::Surface> surface;
    qvskia::skin::MakeF16Surface(surface, destination != nullptr ? destination->GetSurface() : nullptr, width,
                                 height);
    return surface;
}

std::shared_ptr<gfx::Surface> MakeClearedSurface(gfx::Canvas* destination, int width, int height) {
    std::shared_ptr<gfx::Surface> surface = MakeCompatibleSurface(destination, width, height);
    if (surface)
        ClearSurface(*surface);
    return surface;
}

void ClearSurface(gfx::Surface& surface) {
    // kSrc overwrites the pixels; blending transparent black over them would leave the old content
    // in place.
    surface.GetCanvas()->DrawColor(0x00000000u, gfx::BlendMode::kSrc);
}

std::shared_ptr<gfx::Shader> MakeSurfaceShaderSampled(gfx::Surface& surface, bool nearest) {
    return qvskia::skin::MakeClampedImageShader(surface.MakeImageSnapshot(), nearest ? 0 : 1);
}

std::shared_ptr<gfx::Shader> MakeSurfaceShader(gfx::Surface& surface) {
    return MakeSurfaceShaderSampled(surface, false);
}

bool FillSurface(gfx::Surface& surface, const gfx::RuntimeEffectBuilder& builder) {
    return qvskia::field::DrawEffectIntoSurface(surface, builder);
}

bool FillRect(gfx::Canvas& canvas, const gfx::Rect& rect, const gfx::RuntimeEffectBuilder& builder) {
    return qvskia::field::FillRectWithEffect(canvas, rect, builder);
}

// The three surfaces are replaced together, so a change of edge drops the history. Only the pair
// is cleared: the field holds nothing usable until it is filled, while the pair can be read as an
// empty layer at once.
bool FieldWithHistory::Ensure(gfx::Canvas* destination, int side, bool& remade) {
    remade = false;
    if (side == edge && Ready())
        return true;
    field = MakeCompatibleSurface(destination, side, side);
    pair[0] = MakeClearedSurface(destination, side, side);
    pair[1] = MakeClearedSurface(destination, side, side);
    current = 0;
    if (!Ready()) {
        // A partial failure leaves Ready() false, so the next call tries all three again.
        edge = 0;
        return false;
    }
    edge = side;
    remade = true;
    return true;
}

// Comparisons with NaN are false, so a rect with a NaN edge counts as empty.
bool HasArea(const gfx::Rect& rect) {
    return rect.right > rect.left && rect.bottom > rect.top;
}

int FieldEdgeFor(int detail, float deviceLongSide) {
    if (detail < 192)
        return 256;
    if (detail < 256)
        return 384;
    if (detail < 384)
        return 640;
    // A non-finite side becomes 0 and ends at the minimum of 1024. At detail 384 or more, 1500.4
    // gives 1500 and 4000 gives 2816.
    const float side = std::isfinite(deviceLongSide) ? std::round(deviceLongSide) : 0.0f;
    // The inner clamp works in float because converting an out-of-range float to int is undefined.
    return std::clamp(int(std::clamp(side, 0.0f, float(kMaxLargeEdge))), kMinLargeEdge, kMaxLargeEdge);
}

int IterationCapFor(int detail) {
    if (detail < 192)
        return 56;
    if (detail < 256)
        return 96;
    if (detail < 384)
        return 128;
    return 192;
}

float DeviceLongSide(const gfx::Canvas& canvas, const gfx::Rect& rect) {
    const gfx::Rect device = qvskia::field::DeviceRect(canvas, rect);
    // A mirroring matrix may yield negative extents, hence the absolute values.
    return std::max(std::fabs(device.Width()), std::fabs(device.Height()));
}

// After a stall of 0.2 s the models advance by 0.05 s only; a negative or non-finite step holds
// them still.
float CappedStep(float step) {
    return std::isfinite(step) ? std::clamp(step, 0.0f, kStepCap) : 0.0f;
}

float NoteEnergyTarget(const ActiveNoteList& notes) {
    const int count = std::clamp(notes.count, 0, ActiveNoteList::kEntries);
    float sum = 0;
    for (int i = 0; i < count; ++i) {
        const float level = notes.notes[i].value;
        // One NaN level would spoil the whole sum, so it counts as silence. Levels 1.5, 0.3 and
        // 0.4 add up to 1.9, which the final cap lowers to 1.6.
        sum += std::isfinite(level) ? std::clamp(level, 0.0f, kLevelCap) : 0.0f;
    }
    return std::min(sum, kEnergyCap);
}

// The exponential makes the result independent of frame rate: two steps of t/2 land where one step
// of t does. With t = 0.05, energy 0 and target 1.6 it returns about 0.018. A negative t would
// move away from the target, so t should come from CappedStep.
float FollowNoteEnergy(float energy, float target, float t) {
    return energy + (1.0f - std::exp(-t / kEnergySeconds)) * (target - energy);
}

SkinRenderFrame RenderFrameOf(const SkinFrame& frame) {
    return frame.phosphor != nullptr ? *frame.phosphor : MakeSkinRenderFrame(frame.context, frame.input);
}

// out must have room for three floats. The hue needs no wrapping, since sine and cosine are
// periodic.
void OklabFromLch(float lightness, float chroma, float hueDegrees, float* out) {
    const float h = hueDegrees * std::numbers::pi_v<float> / 180.0f;
    out[0] = lightness;
    out[1] = chroma * std::cos(h);
    out[2] = chroma * std::sin(h);
}

void CrossFade(std::span<const float> previous, std::span<const float> current, float blend,
               std::span<float> out) {
    // A non-finite blend shows current outright.
    const float b = std::isfinite(blend) ? std::clamp(blend, 0.0f, 1.0f) : 1.0f;
    // Smoothstep starts and ends with zero slope; a blend of 0.25 gives 0.156.
    const float s = b * b * (3.0f - 2.0f * b);
    // The shortest span sets the count, and elements of out beyond it keep their values.
    const std::size_t n = std::min({previous.size(), current.size(), out.size()});
    for (std::size_t i = 0; i < n; ++i)
        out[i] = previous[i] + (current[i] - previous[i]) * s;
}

// The rect needs an area, and edge and both periods must be nonzero, because each is a divisor
// here. PresentMotion's periods default to 0, so the caller has to set them.
void SetPresentUniforms(gfx::RuntimeEffectBuilder& builder, const gfx::Rect& rect, int edge, double time,
                        const PresentMotion& motion) {
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    const float w = rect.Width(), h = rect.Height();
    // The remainder is taken in double before narrowing: at 100000 s a float resolves only about 8
    // ms, and the turn would visibly step.
    const float turn = kTwoPi * float(std::fmod(time, double(motion.turnSeconds)) / motion.turnSeconds);
    const float breath = kTwoPi * float(std::fmod(time, double(motion.breathSeconds)) / motion.breathSeconds);
    const float rectUniform[4] = {rect.left, rect.top, w, h};
    builder.SetUniform("u_rect", rectUniform);
    builder.SetUniform("u_edge", float(edge));
    // A 1920 x 1080 rect gives (1, 0.5625): the full width of the field and the middle 56 percent
    // of its height, so the picture is not stretched.
    builder.SetUniform("u_fieldScale", gfx::Point{std::min(w / h, 1.0f), std::min(h / w, 1.0f)});
    builder.SetUniform("u_rotSC", gfx::Point{std::sin(turn), std::cos(turn)});
    // The factor multiplies the distance from the centre, so values above 1 show more of the
    // field.
    builder.SetUniform("u_zoomScale", 1.0f + std::sin(breath) * motion.breathDepth);
    builder.SetUniform("u_blurTexel", motion.blurTexels / float(edge));
}

// The ramp mixes in OKLab and converts afterwards; x = 0.5 gives r = 1.5, halfway between mid and
// high. The w of each stop is ignored.
const char* const kOklabGlsl = R"(
vec3 OklabToLinear(vec3 lab) {
    float l = lab.x + 0.3963377774 * lab.y + 0.2158037573 * lab.z;
    float m = lab.x - 0.1055613458 * lab.y - 0.0638541728 * lab.z;
    float s = lab.x - 0.0894841775 * lab.y - 1.2914855480 * lab.z;
    l = l * l * l;
    m = m * m * m;
    s = s * s * s;
    vec3 rgb = vec3(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
                    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
                    -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s);
    return clamp(rgb, 0.0, 1.0);
}
// Four OKLab stops mixed linearly over thirds of x.
vec3 OklabRamp(float x, vec4 near, vec4 mid, vec4 high, vec4 peak) {
    float r = clamp(x, 0.0, 1.0) * 3.0;
    vec3 lab = r < 1.0 ? mix(near.xyz, mid.xyz, r)
             : r < 2.0 ? mix(mid.xyz, high.xyz, r - 1.0)
                       : mix(high.xyz, peak.xyz, min(r - 2.0, 1.0));
    return OklabToLinear(lab);
}
)";

// CoverRotateZoom crops before it turns, so both axes have the same scale and the rotation does
// not shear. Turned corners can leave 0..1; FieldAt clamps them, which repeats the edge pixels.
// The blur weights 4, 2 and 1 sum to 16, so brightness is kept.
const char* const kPresentGlsl = R"(
uniform shader field;
uniform float4 u_rect;     // left, top, width, height of the skin rect, canvas pixels
uniform float u_edge;      // side of the square field, pixels
uniform float2 u_fieldScale; // cover crop: (min(w/h, 1), min(h/w, 1))
uniform float2 u_rotSC;    // sin and cos of the turn
uniform float u_zoomScale; // breathing zoom factor about the centre
uniform float u_blurTexel; // Gaussian tap spacing, field uv
vec3 FieldAt(vec2 uv) { return field.eval(clamp(uv, 0.0, 1.0) * u_edge).rgb; }
vec2 CoverRotateZoom(vec2 coord) {
    vec2 uv = ((coord - u_rect.xy) / u_rect.zw - 0.5) * u_fieldScale + 0.5;
    vec2 q = uv - 0.5;
    vec2 r = vec2(q.x * u_rotSC.y - q.y * u_rotSC.x, q.x * u_rotSC.x + q.y * u_rotSC.y);
    return r * u_zoomScale + 0.5;
}
vec3 FieldBlur(vec2 s) {
    float e = u_blurTexel;
    vec3 sum = 4.0 * FieldAt(s);
    sum += 2.0 * (FieldAt(s + vec2(e, 0.0)) + FieldAt(s - vec2(e, 0.0)) + FieldAt(s + vec2(0.0, e)) +
                  FieldAt(s - vec2(0.0, e)));
    sum += FieldAt(s + vec2(e, e)) + FieldAt(s + vec2(-e, e)) + FieldAt(s + vec2(e, -e)) + FieldAt(s - vec2(e, e));
    return sum / 16.0;
}
)";

} // namespace qvskia::fractal
