/*
 * Paints a rotary knob in layers and animates the ring around it. DrawKnob takes its metrics from
 * KnobGeometry, draws the face, the modulation ring and the label, and hands the metrics back so
 * the caller can place the value text. Within the face, the body and cap do not depend on the
 * value and can come from a cache; the value arc goes between them and the pointer last. The
 * ring's state lives in a ModIndicator, which StepModIndicator advances by elapsed time and
 * DrawModRing only reads.
 */
#include "editor/widgets/knob_face.h"

#include <algorithm>
#include <cmath>

#include "drawing/drawing_helpers.h"
#include "gfx/canvas.h"
#include "gfx/shader.h"

namespace qvskia {

namespace {

constexpr uint32_t kShadowColor = 0x0C000000;
constexpr uint32_t kDropColor = 0xFF030405;
constexpr uint32_t kBodyBaseColor = 0xFF16171A;
constexpr gfx::Color kBodyGradient[3] = {0xFF414246, 0xFF111214, 0xFF303136};
constexpr float kGradientStops[3] = {0, 0.55f, 1};
constexpr uint32_t kInnerDiscColor = 0xFF090A0C;
constexpr uint32_t kTrackColor = 0xFF3C2B24;
constexpr uint32_t kValueArcColor = 0xFFD47B50;
constexpr uint32_t kValueArcHighlightColor = 0xFFEC9569;
constexpr uint32_t kCapShadowColor = 0xFF08090B;
constexpr gfx::Color kCapGradient[3] = {0xFF46484E, 0xFF2B2D33, 0xFF191B20};
constexpr uint32_t kCapSheenColor = 0x506D7078;
constexpr uint32_t kPointerShadowColor = 0xFF08090B;
constexpr uint32_t kPointerColor = 0xFFC6B89C;
constexpr uint32_t kPointerHighlightColor = 0xFFEFB488;
constexpr uint32_t kModRingRgb = 0xBE6B44;
constexpr uint32_t kModDotRgb = 0xE8DCC4;
// Degrees, with y pointing down: value 0 puts the pointer at 135, the lower left, 0.5 at 270,
// straight up, and 1 at 405, the lower right.
constexpr float kStartAngle = 135;
constexpr float kSweep = 270;
constexpr float kModRingWidth = 2.2f;
constexpr float kModDotRadius = 1.6f;
constexpr float kIdleActivity = 0.004f;
constexpr uint32_t kKnobLabelColor = 0xFFB8A98B;

gfx::Rect Circle(float cx, float cy, float r) {
    return gfx::Rect::MakeLTRB(cx - r, cy - r, cx + r, cy + r);
}

// The share of the remaining distance to cover in dt seconds. The rate is what is left after 1/30
// s, so 0.5 covers 0.5 per step at 30 steps a second and about 0.29 at 60, and the motion takes
// equally long at both.
float Approach(float rate, float dt) {
    return 1.0f - std::pow(rate, 30.0f * dt);
}

// Room for anti-aliased edges around the drawing, in design units.
constexpr float kFaceMargin = 2.0f;

std::shared_ptr<gfx::Shader> BodyShader(float cx, float cy, float r) {
    return gfx::Shader::MakeLinearGradient({cx - r, cy - r}, {cx + r, cy + r}, kBodyGradient, kGradientStops,
                                           3);
}

} // namespace

// Heights count down from the top of the rectangle: a diameter of 40 at top 0 gives centre 22,
// label 54, value 65 and ring radius 25. Without a diameter, the height of the rectangle picks a
// face of 48 or 52.
KnobMetrics KnobGeometry(const gfx::Rect& rect, float d) {
    const float top = rect.top;
    if (d > 0)
        return {d, top + d / 2 + 2, top + d + 14, top + d + 25, 9.5f, 9, d / 2 + 5};
    if (rect.Height() < 100)
        return {48, top + 28, top + 62, top + 76, 10.5f, 10, 28};
    return {52, top + 32, top + 73, top + 91, 10, 10, 28};
}

namespace {

// Body: the shadow, drop, machined body, inner disc and value track, all under the value arc.
void DrawFaceBody(gfx::Canvas* c, float cx, float cy, float d) {
    const float r = d / 2;
    gfx::Paint p;
    // Four faint discs overlap, so the shadow darkens in steps towards the body; at d = 48 their
    // radii run from 28.52 down to 26.57.
    for (int n = 4; n >= 1; --n) {
        MakePaint(p, kShadowColor);
        c->DrawCircle(cx, cy + 2, 1.08f * r + 0.65f * n, p);
    }
    MakePaint(p, kDropColor);
    c->DrawCircle(cx, cy + 1, 1.1f * r, p);
    MakePaint(p, kBodyBaseColor);
    p.shader = BodyShader(cx, cy, r);
    c->DrawCircle(cx, cy, 1.035f * r, p);
    MakePaint(p, kInnerDiscColor);
    c->DrawCircle(cx, cy, 0.99f * r, p);
    gfx::Paint arc;
    MakeStrokePaint(arc, kTrackColor, 0.071f * d);
    c->DrawArc(Circle(cx, cy, 0.93f * r), kStartAngle, kSweep, false, arc);
}

// Cap: its shadow, gradient, sheen and rim, over the value arc and under the pointer.
void DrawFaceCap(gfx::Canvas* c, float cx, float cy, float d) {
    const float r = d / 2;
    gfx::Paint p;
    MakePaint(p, kCapShadowColor);
    c->DrawCircle(cx, cy, 0.825f * r, p);
    MakePaint(p, 0xFF000000);
    p.shader = gfx::Shader::MakeRadialGradient({cx - 0.4f * r, cy - 0.52f * r}, 1.65f * r, kCapGradient,
                                               kGradientStops, 3);
    c->DrawCircle(cx, cy, 0.77f * r, p);
    gfx::Paint arc;
    MakeStrokePaint(arc, kCapSheenColor, 0.8f);
    c->DrawArc(Circle(cx, cy, 0.76f * r), 195, 110, false, arc);
    MakeStrokePaint(arc, 0xFF000000, 0.65f);
    arc.shader = BodyShader(cx, cy, r);
    c->DrawCircle(cx, cy, 0.775f * r, arc);
}

// How far the body's drawing reaches from the centre, in design units (its lowest shadow).
float BodyReach(float d) {
    // At d = 48 this is 26.4 + 2.6 + 2 + 2 = 33, beyond the lowest shadow edge at 30.52. The 4 and
    // the 2 repeat the shadow loop's largest n and its offset, so a bigger shadow needs a bigger
    // reach.
    return 1.1f * d / 2 + 0.65f * 4 + 2 + kFaceMargin;
}

// How far the cap's drawing reaches (its shadow): a blit of no more than that leaves out only
// clear pixels.
float CapReach(float d) {
    return 0.825f * d / 2 + kFaceMargin;
}

} // namespace

void DrawKnobFace(gfx::Canvas* c, float cx, float cy, float d, float value, bool highlighted,
                  KnobFaceCache* cache) {
    if (!c)
        return;
    const float r = d / 2;
    const float v = Clamp01(value);
    const gfx::Rect reach = Circle(cx, cy, BodyReach(d));
    // Without a cache, or when DrawCached returns false, the same layer is painted directly.
    if (cache == nullptr ||
        !cache->body.DrawCached(*c, reach, d, [&](gfx::Canvas& t) { DrawFaceBody(&t, cx, cy, d); }))
        DrawFaceBody(c, cx, cy, d);
    if (v > 0) {
        gfx::Paint arc;
        // Radius and width must match the track in DrawFaceBody, or the track would show beside
        // the arc.
        MakeStrokePaint(arc, highlighted ? kValueArcHighlightColor : kValueArcColor, 0.071f * d);
        c->DrawArc(Circle(cx, cy, 0.93f * r), kStartAngle, kSweep * v, false, arc);
    }
    if (cache == nullptr || !cache->cap.DrawCached(*c, Circle(cx, cy, CapReach(d)), d,
                                                   [&](gfx::Canvas& t) { DrawFaceCap(&t, cx, cy, d); }))
        DrawFaceCap(c, cx, cy, d);

    const double a = (kStartAngle + kSweep * v) * M_PI / 180;
    const float ca = float(std::cos(a)), sa = float(std::sin(a));
    const float x0 = cx + 0.48f * r * ca, y0 = cy + 0.48f * r * sa;
    const float x1 = cx + 0.72f * r * ca, y1 = cy + 0.72f * r * sa;
    // The dark line goes first and is more than twice as wide, which leaves an edge on both sides
    // of the bright one.
    DrawLine(c, x0, y0, x1, y1, kPointerShadowColor, 0.1f * d);
    DrawLine(c, x0, y0, x1, y1, highlighted ? kPointerHighlightColor : kPointerColor, 0.043f * d);
}

void StepModIndicator(ModIndicator& m, int target, float x, bool active, float dt) {
    dt = std::isfinite(dt) ? std::clamp(dt, 0.0f, 0.1f) : 0.0f;
    // A non-finite target value counts as inactive, so the ring fades out where it last stood.
    if (active && std::isfinite(x)) {
        float o = std::clamp(x, 0.0f, 1.0f);
        // These 18 targets come in groups of six. The third of a group runs backwards, and the
        // first gets the square root curve of HeadSpeedToPosition: 0.625 gives 2 * o - 1 = 0.25,
        // whose root 0.5 lands at 0.75.
        if (target >= 34 && target <= 51) {
            const int role = (target - 34) % 6;
            if (role == 2)
                o = 1 - o;
            else if (role == 0)
                o = 0.5f + 0.5f * std::copysign(std::sqrt(std::fabs(2 * o - 1)), 2 * o - 1);
        }
        // A fully faded ring jumps to the target instead of sweeping over from its old value. The
        // test must come before activity is raised below.
        if (m.activity != 0)
            m.value += Approach(0.55f, dt) * (o - m.value);
        else
            m.value = o;
        m.activity += Approach(0.5f, dt) * (1 - m.activity);
    } else {
        m.activity += Approach(0.9f, dt) * (0 - m.activity);
    }
    // The fade only approaches 0, so it is cut off here, about 1.75 s after full activity. That
    // lets DrawModRing skip the ring and the next activation start at the live value.
    if (m.activity < kIdleActivity)
        m.activity = 0;
}

void DrawModRing(gfx::Canvas* c, int target, const ModIndicator& m, float cx, float cy, float radius) {
    // The negated comparison also turns away a NaN activity, which must not reach the integer
    // conversion below.
    if (!c || target < 0 || target >= kModIndicatorCount || !(m.activity > 0))
        return;
    // The ring colours carry no alpha of their own; an activity of 0.5 gives 127, or 0x7F in the
    // top byte.
    const uint32_t alpha = uint32_t(255 * std::min(m.activity, 1.0f)) << 24;
    const float v = Clamp01(m.value);
    gfx::Paint ring;
    MakeStrokePaint(ring, alpha | kModRingRgb, kModRingWidth);
    c->DrawArc(Circle(cx, cy, radius), kStartAngle, kSweep * v, false, ring);
    const double a = (kStartAngle + kSweep * v) * M_PI / 180;
    gfx::Paint dot;
    MakePaint(dot, alpha | kModDotRgb);
    c->DrawCircle(cx + radius * float(std::cos(a)), cy + radius * float(std::sin(a)), kModDotRadius, dot);
}

KnobMetrics DrawKnob(gfx::Canvas* c, const gfx::Rect& rect, float explicitDiameter, float position,
                     bool highlighted, int target, const ModIndicator& indicator, const std::string& label,
                     KnobFaceCache* cache) {
    const KnobMetrics m = KnobGeometry(rect, explicitDiameter);
    const float cx = rect.CenterX();
    DrawKnobFace(c, cx, m.centreY, m.diameter, position, highlighted, cache);
    DrawModRing(c, target, indicator, cx, m.centreY, m.ringRadius);
    DrawUiText(c, label, cx, m.labelY, m.labelSize, kKnobLabelColor, true, true);
    return m;
}

} // namespace qvskia
