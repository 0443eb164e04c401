/*
 * Turns a string figure and zooms it without end. Advance folds each frame's notes, onsets and
 * touch into WeaveState; Draw only reads that state, places the points on the spiral once and
 * paints threads, dots and knots in two layers of different scale. A press or a release is found
 * by comparing the contact with wasTouching from the call before, so Advance keeps a fixed order:
 * release, press and drag, then the free motion.
 */
#include "skins/simulations/string_weave_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kMaxStep = 0.05f;
constexpr float kTapTravel = 0.03f;
constexpr float kMaxCoast = 6.0f;
constexpr float kCentreDeadZone = 0.07f;
// One turn takes 2 pi / 0.02992, about 210 seconds.
constexpr float kDrift = 0.029919932f; // rad/s
constexpr float kZoomCycle = 16.0f;    // seconds
constexpr float kThreadColour[3] = {0.3f, 0.92f, 0.9f};
constexpr int kDotsPerThread = 5;

// color: premultiplied linear colour each thread adds.
constexpr const char* kThreadSource = R"(
uniform float3 color;
float4 main(float2 p) { return float4(color, 1.0); }
)";

const std::shared_ptr<gfx::RuntimeEffect>& GetWeaveThreadEffect() {
    static const std::shared_ptr<gfx::RuntimeEffect> effect =
        qvskia::skin::CompileShaderEffect(kThreadSource).effect;
    return effect;
}

float WrapPi(float d) {
    while (d > kPi)
        d -= 2 * kPi;
    while (d < -kPi)
        d += 2 * kPi;
    return d;
}

} // namespace

// The radius runs from 0.02 at u = 0 to 0.95 at u = 1, and the power of 1.5 draws the points
// towards the centre: u = 0.25 gives 0.125 x 0.93 + 0.02, about 0.136. u must not be negative.
gfx::Point WeavePoint(float u, float angle, float turns) {
    const float r = std::pow(u, 1.5f) * 0.93f + 0.02f;
    const float d = u * turns * 2 * kPi + angle;
    return {r * std::cos(d), r * std::sin(d)};
}

// Sized for the largest pattern, 220 points, so that a change of pattern does not make the point
// lists grow in Draw.
StringWeaveRenderer::StringWeaveRenderer() {
    int most = 0;
    for (const WeavePattern& p : kWeavePatterns)
        most = std::max(most, p.points);
    points_.reserve(std::size_t(most));
    dots_.reserve(std::size_t(most * kDotsPerThread));
    threads_.Reset(4 * most, 6 * most, 0, 0);
}

void StringWeaveRenderer::Reset() {
    state_ = WeaveState{};
}

void StringWeaveRenderer::Advance(const VisualFrameInput& input, const FrameContext& frame) {
    WeaveState& s = state_;
    const float dt = std::min(frame.delta, kMaxStep);
    const VisualPointer& touch = frame.input;
    const bool touching = touch.flag != 0;
    if (!touching && s.wasTouching) {
        // A finger that strayed less than 0.03 from its start was a tap and picks the next
        // pattern; otherwise its spin carries on as coasting. largestDrag keeps the greatest
        // distance, so a drag that ends where it began is not a tap.
        if (s.largestDrag >= kTapTravel) {
            s.coast = std::clamp(s.spin, -kMaxCoast, kMaxCoast);
        } else {
            s.pattern = (s.pattern + 1) % kWeavePatternCount;
            s.angle += 0.3f;
            s.flash = 1;
            s.coast = 0;
        }
        s.hasAngle = false;
        s.spin = 0;
    }
    if (touching) {
        if (!s.wasTouching) {
            s.startX = touch.touchX;
            s.startY = touch.touchY;
            s.coast = 0;
            s.largestDrag = 0;
            // Without a last angle the first sample only sets the reference, so the figure does
            // not jump to the finger.
            s.hasAngle = false;
            s.spin = 0;
        }
        s.largestDrag = std::max(s.largestDrag, std::hypot(touch.touchX - s.startX, touch.touchY - s.startY));
        // Smooths the spin over 0.12 s whatever the frame rate: at 1/60 s k is about 0.87, so 13%
        // of the gap closes.
        const float k = std::exp(-dt / 0.12f);
        const float px = touch.touchX - 0.5f, py = 0.5f - touch.touchY;
        // Near the centre a tiny move swings the angle widely, so none is taken there. Dropping
        // the last angle also avoids a jump when the finger comes out on the other side.
        if (std::hypot(px, py) < kCentreDeadZone) {
            s.hasAngle = false;
            s.spin *= k;
        } else {
            const float a = std::atan2(py, px);
            if (s.hasAngle) {
                const float d = WrapPi(a - s.lastAngle);
                s.angle += d;
                const float w = dt <= 0.0001f ? 0.0f : d / dt;
                s.spin += (w - s.spin) * (1 - k);
            } else {
                s.spin = 0;
            }
            s.lastAngle = a;
            s.hasAngle = true;
        }
    }
    s.wasTouching = touching;

    float sum = 0;
    const int notes = std::clamp(int(input.noteCount), 0, ActiveNoteList::kEntries);
    for (int i = 0; i < notes; ++i)
        sum += std::clamp(input.notes[std::size_t(i)].value, 0.0f, 1.2f);
    s.energy += (1 - std::exp(-dt / 4.5f)) * (std::min(sum, 1.6f) - s.energy);

    // The old pulses fade before the onsets are added, so a new pulse leaves this step at its full
    // velocity.
    const float pulseDecay = std::exp(-dt / 0.55f);
    for (float& p : s.pulses)
        p *= pulseDecay;
    for (const NoteOnset& o : frame.onsets) {
        // The second modulo maps negative slots too: -1 gives 4, and 7 gives 2.
        const int g = ((o.slot % kWeaveKnots) + kWeaveKnots) % kWeaveKnots;
        s.pulses[std::size_t(g)] = std::max(s.pulses[std::size_t(g)], std::clamp(o.velocity, 0.0f, 1.0f));
    }
    s.flash *= std::exp(-2 * dt);
    // While a finger is down it sets the angle itself, so coasting waits.
    if (!touching) {
        s.angle += s.coast * dt;
        s.coast *= std::exp(-dt / 1.4f);
        if (std::fabs(s.coast) < 0.002f)
            s.coast = 0;
    }
    s.angle += kDrift * dt;
    // A whole turn less draws the same figure, as the angle enters only through cos and sin, and a
    // smaller number keeps its precision.
    if (s.angle > 4 * kPi)
        s.angle -= 2 * kPi;
    s.zoomPhase += dt / kZoomCycle;
    if (s.zoomPhase >= 1)
        s.zoomPhase -= 1;
}

bool StringWeaveRenderer::Step(gfx::Canvas*, const gfx::Rect&, const SkinFrame& frame) {
    Advance(frame.input, frame.context);
    return true;
}

bool StringWeaveRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    using qvskia::skin::DrawGlowDots;
    const auto& threadEffect = GetWeaveThreadEffect();
    if (canvas == nullptr || rect.IsEmpty() || !qvskia::skin::GetGlowDotEffect() || !threadEffect)
        return Fail("String Weave effect unavailable");
    const WeaveState& s = state_;
    const WeavePattern& pattern = kWeavePatterns[std::size_t(s.pattern)];
    const int n = pattern.points;
    points_.clear();
    for (int i = 0; i < n; ++i)
        points_.push_back(WeavePoint(float(i) / float(n), s.angle, pattern.turns));
    dots_.clear();
    for (int i = 0; i < n; ++i) {
        // With 180 points and step 71, point 3 joins 213 mod 180 = 33. Point 0 joins itself in
        // every pattern, a thread of no length that the mesh below has to allow for.
        const gfx::Point a = points_[std::size_t(i)], b = points_[std::size_t((i * pattern.step) % n)];
        for (int m = 0; m < kDotsPerThread; ++m) {
            const float f = float(m) / float(kDotsPerThread - 1);
            dots_.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
        }
    }
    std::array<float, kWeaveKnots> level{};
    const VisualFrameInput& in = frame.input;
    const int notes = std::clamp(int(in.noteCount), 0, ActiveNoteList::kEntries);
    for (int i = 0; i < notes; ++i) {
        const ActiveNote& note = in.notes[std::size_t(i)];
        const int g = ((note.slot % kWeaveKnots) + kWeaveKnots) % kWeaveKnots;
        level[std::size_t(g)] = std::min(level[std::size_t(g)] + std::max(note.value, 0.0f), 1.0f);
    }
    const float breath = (qvskia::skin::Clamp01(s.energy / 1.1f) * 0.05f + 1) * (s.flash * 0.9f + 1);
    const float scale = qvskia::skin::ComputeTraceScale(canvas, rect);
    const float R = std::min(rect.Width(), rect.Height()) / 2;
    const float cx = rect.CenterX(), cy = rect.CenterY();
    // Canvas units per device pixel, 0.5 at a scale of 2. The floor avoids a division by zero.
    const float devicePixel = 1 / std::max(canvas->GetTotalMatrix().GetMaxScale(), 0.01f);
    const VisualPointer& touch = frame.context.input;

    BeginMeshSkinPanel(canvas, rect);
    for (int o = 0; o < 2; ++o) {
        // Layer 0 grows from 1.5 to 3 while its cosine fades out, layer 1 from 0.75 to 1.5 while
        // its sine fades in. When zoomPhase wraps, layer 1 has just the size and strength that
        // layer 0 starts with, so the change of layers does not show.
        const float E = 1.5f * std::exp2(s.zoomPhase - float(o));
        const float H = (o == 0 ? std::cos(s.zoomPhase * kPi / 2) : std::sin(s.zoomPhase * kPi / 2)) * breath;
        const gfx::Point centre[1] = {{0, 0}};
        DrawGlowDots(canvas, rect, centre, kThreadColour, 0.42f * H, 26.4f * scale, E, true, false,
                     &dotBatches_);
        DrawGlowDots(canvas, rect, dots_, kThreadColour, 0.16f * H, 11 * scale, E, true, false, &dotBatches_);

        // The threads: one mesh of quads a device pixel wide, each adding its colour.
        threads_.Reset(4 * n, 6 * n, 0, 0);
        gfx::Point* pos = threads_.Positions();
        gfx::Point* tex = threads_.TexCoords();
        const auto screen = [&](gfx::Point p) { return gfx::Point{cx + R * E * p.x, cy - R * E * p.y}; };
        for (int i = 0; i < n; ++i) {
            const gfx::Point a = screen(points_[std::size_t(i)]);
            const gfx::Point b = screen(points_[std::size_t((i * pattern.step) % n)]);
            const float len = std::hypot(b.x - a.x, b.y - a.y);
            // A thread of one point is a dot a pixel across.
            const gfx::Point d =
                len > 1e-4f ? gfx::Point{(b.x - a.x) / len, (b.y - a.y) / len} : gfx::Point{1, 0};
            const gfx::Point nrm{-d.y * devicePixel / 2, d.x * devicePixel / 2};
            const gfx::Point e0{a.x - d.x * devicePixel / 2, a.y - d.y * devicePixel / 2};
            const gfx::Point e1{b.x + d.x * devicePixel / 2, b.y + d.y * devicePixel / 2};
            pos[4 * i] = {e0.x + nrm.x, e0.y + nrm.y};
            pos[4 * i + 1] = {e0.x - nrm.x, e0.y - nrm.y};
            pos[4 * i + 2] = {e1.x + nrm.x, e1.y + nrm.y};
            pos[4 * i + 3] = {e1.x - nrm.x, e1.y - nrm.y};
            for (int k = 0; k < 4; ++k)
                tex[4 * i + k] = {0, 0};
            WriteStrandQuad(threads_.Indices() + 6 * i, 4 * i);
        }
        // Squared, the cosine and sine weights of the two layers add up to one, so the threads'
        // total brightness stays level through the cross-fade.
        const float tone = (H / 2) * (H / 2);
        const float colour[3] = {kThreadColour[0] * tone, kThreadColour[1] * tone, kThreadColour[2] * tone};
        // A thread mesh that is not made is skipped; the figure goes on.
        threads_.Draw(canvas, threadEffect, nullptr, 0, gfx::BlendMode::kPlus, {"", "", ""},
                      [&colour](gfx::RuntimeEffectBuilder& b) { b.SetUniform("color", colour); });

        for (int g = 0; g < kWeaveKnots; ++g) {
            const gfx::Point k = WeavePoint((float(g) + 0.5f) / kWeaveKnots, s.angle, pattern.turns);
            // Brings the finger into weave units, where the rect's edge is 0.95, the spiral's
            // outer radius, and y points up.
            const float dx = k.x - 1.9f * (touch.touchX - 0.5f), dy = k.y - 1.9f * (0.5f - touch.touchY);
            const float w = H * (std::exp(-(dx * dx + dy * dy) / 0.245f) * touch.pressure * 0.18f +
                                 s.pulses[std::size_t(g)] * 0.32f + 0.045f + level[std::size_t(g)] * 0.14f);
            if (w > 0.0005f) {
                const gfx::Point knot[1] = {k};
                DrawGlowDots(canvas, rect, knot, kThreadColour, w, 37.4f * scale, E, true, true,
                             &dotBatches_);
            }
        }
    }
    canvas->Restore();
    return true;
}

std::unique_ptr<SkinRenderer> MakeStringWeaveRenderer(const SkinMakeArgs&) {
    return std::make_unique<StringWeaveRenderer>();
}
