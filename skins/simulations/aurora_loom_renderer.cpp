/*
 * Simulates a damped wave string and draws it as glowing strands that rise from the bottom of the
 * rect. Step runs Advance, which moves the string in fixed steps and eases the note envelope and
 * the energy; Draw only reads that state. For each strand it samples the string, adds a sway and
 * writes vertices and brightness texels into the mesh, which is then blended additively over the
 * panel.
 */
#include "skins/simulations/aurora_loom_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kStringRate = 30.0f; // steps a second
constexpr int kMaxStepsPerFrame = 3;
constexpr float kHalfWidth = 0.0028f;
// Height difference over which the sway is compared for brightness: two rows, as rows are 1/40
// apart.
constexpr float kSlopeSpan = 0.05f;
constexpr AttributeMesh::FailureTexts kFailureTexts{"Aurora Loom mesh allocation failed",
                                                    "Aurora Loom float brightness upload failed",
                                                    "Aurora Loom shader binding failed"};

// brightness: red = brightness of strand x at row y (41 rows); gain: 0.7..1.3 from the resonator
// brightness. p: (4 i +- 1 across strand i, row fraction 0 bottom .. 1 top).
constexpr const char* kAuroraSource = R"(
uniform shader brightness;
uniform float gain;
float4 main(float2 p) {
    float id = floor((p.x + 2.0) / 4.0);
    float edge = p.x - 4.0 * id;
    float t = p.y;
    float bright = brightness.eval(float2(id + 0.5, 40.0 * t + 0.5)).r;
    float3 c = t < 0.5 ? mix(float3(0.05, 0.10, 0.34), float3(0.10, 0.72, 0.46), 2.0 * t)
                       : mix(float3(0.10, 0.72, 0.46), float3(0.62, 1.0, 0.80), 2.0 * (t - 0.5));
    float a = (1.0 - abs(edge)) * max(0.0, bright) * gain;
    return float4(c * a * a, a);
}
)";

const std::shared_ptr<gfx::RuntimeEffect>& GetAuroraLoomEffect() {
    static const std::shared_ptr<gfx::RuntimeEffect> effect =
        qvskia::skin::CompileShaderEffect(kAuroraSource).effect;
    return effect;
}

float Square(float v) {
    return v * v;
}

} // namespace

int AuroraStrandCount(int detail) {
    return detail > 192 ? 400 : detail > 128 ? 280 : 180;
}

// Sized for the largest strand count up front. That is 41 x 2 x 400 = 32800 vertices, which still
// fits the 16-bit indices.
AuroraLoomRenderer::AuroraLoomRenderer() {
    mesh_.Reset(kAuroraRows * 2 * kMaxAuroraStrands, (kAuroraRows - 1) * 6 * kMaxAuroraStrands,
                kMaxAuroraStrands, kAuroraRows);
}

void AuroraLoomRenderer::Reset() {
    heights_.fill(0);
    next_.fill(0);
    velocities_.fill(0);
    accumulator_ = impulse_ = energy_ = envelope_ = 0;
    centre_ = 0.5f;
}

// Decay comes before the onset, so a new note starts at full strength. Raising the factors to the
// power delta * 30 makes the fade independent of the frame rate: two frames of 1/60 fade as much
// as one of 1/30.
void AuroraLoomRenderer::Advance(const FrameContext& frame) {
    const float frames = frame.delta * 30;
    envelope_ *= std::pow(0.88f, frames);
    if (frame.noteOnset != 0) {
        // Pitches 36..84 span the curtain, so 60 lights its middle.
        centre_ = std::clamp((frame.onsetPitch - 36) / 48, 0.05f, 0.95f);
        envelope_ = std::max((float(std::min(frame.onsetCount, 4)) * 0.25f + 0.8f) *
                                 (frame.onsetVelocity * 0.35f + 0.55f),
                             envelope_);
    }
    float total = 0;
    for (const FrameParticle& g : frame.particles)
        total += g.amplitude;
    energy_ += (1 - std::pow(0.92f, frames)) * (std::min(total, 2.0f) - energy_);
    const VisualPointer& touch = frame.input;
    const bool touching = touch.flag != 0;
    if (touching)
        impulse_ += touch.touchDX * 2.2f;
    // At 60 frames a second each frame adds half a step, so every second frame moves the string. A
    // long frame runs at most 3 steps and carries at most 3 over.
    const float s = frame.delta * kStringRate + accumulator_;
    const int steps = std::min(int(std::floor(s)), kMaxStepsPerFrame);
    accumulator_ = std::min(s - float(steps), float(kMaxStepsPerFrame));
    lastSteps_ = steps;
    // Drag gathers in impulse_ over frames without a step and is spent on the first step of the
    // next frame that has one; if the touch has ended by then, it is dropped.
    float pluck = touching ? std::clamp(impulse_, -0.9f, 0.9f) : 0.0f;
    if (steps > 0)
        impulse_ = 0;
    for (int k = 0; k < steps; ++k) {
        for (int p = 0; p < kAuroraStringPoints; ++p) {
            const float g =
                std::exp(-Square((float(p) + 0.5f) / kAuroraStringPoints - touch.touchX) / 0.0025f);
            // The end points stand in for their own missing neighbour, so the ends of the string
            // move freely. Heights are read from the old array and written to next_, so all points
            // see the same moment.
            const float left = heights_[std::size_t(std::max(p - 1, 0))];
            const float right = heights_[std::size_t(std::min(p + 1, kAuroraStringPoints - 1))];
            float v = (g * pluck + (left + right - 2 * heights_[std::size_t(p)]) * 0.15f +
                       velocities_[std::size_t(p)]) *
                      0.985f;
            float h = (heights_[std::size_t(p)] + v) * 0.997f;
            // Restarts a broken point from rest, since its neighbours would otherwise pick up the
            // NaN on the next step.
            if (!std::isfinite(h) || !std::isfinite(v)) {
                v = 0;
                h = 0;
            }
            next_[std::size_t(p)] = std::clamp(h, -3.0f, 3.0f);
            velocities_[std::size_t(p)] = v;
        }
        heights_.swap(next_);
        pluck = 0;
    }
}

bool AuroraLoomRenderer::Step(gfx::Canvas*, const gfx::Rect&, const SkinFrame& frame) {
    Advance(frame.context);
    return true;
}

bool AuroraLoomRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    const auto& effect = GetAuroraLoomEffect();
    if (canvas == nullptr || rect.IsEmpty() || !effect)
        return Fail("Aurora Loom effect unavailable");
    const FrameContext& ctx = frame.context;
    const float f = float(frame.Time());
    const float fine = qvskia::skin::Clamp01(frame.input.cloudTexture) * 0.22f + 0.05f;
    const int n = AuroraStrandCount(frame.detail);
    mesh_.Reset(kAuroraRows * 2 * n, (kAuroraRows - 1) * 6 * n, n, kAuroraRows);
    gfx::Point* pos = mesh_.Positions();
    gfx::Point* tex = mesh_.TexCoords();
    std::uint16_t* idx = mesh_.Indices();
    const bool touching = ctx.input.flag != 0;
    const float W = (energy_ + 0.35f) * 0.085f;
    for (int i = 0; i < n; ++i) {
        const float o = (float(i) + 0.5f) / float(n);
        // Light from the heads, the last note and the touch adds up, each as a bell curve around
        // its position; a head with pan 0 sits at 0.5.
        float band = 0;
        for (const FrameHead& head : ctx.heads)
            if (head.index >= 0 && head.active != 0)
                band +=
                    0.5f * std::exp(-Square(o - std::clamp(0.5f * head.pan + 0.5f, 0.02f, 0.98f)) / 0.0049f);
        if (envelope_ > 0.01f)
            band += envelope_ * std::exp(-Square(o - centre_) / 0.003136f);
        if (touching)
            band += std::exp(-Square(o - ctx.input.touchX) / 0.01f) * (ctx.input.pressure + 0.5f) * 0.5f;
        const int k = std::clamp(int(std::floor(o * 255 + 0.5f)), 0, kAuroraStringPoints - 1);
        const float u = o * 6.2831f * 1.5f;
        // Both parts are scaled by V, so a strand's foot stays still and the swing can widen
        // towards the tip. W sets the broad swing and fine the ripple.
        const auto sway = [&](float V) {
            return (0.55f * std::sin(3.9f * V - 0.8f * f + 1.6f * u + 1.1f) +
                    std::sin(2.2f * V + 0.5f * f + u) + 0.4f * std::sin(1.1f * V + 0.3f * f + 0.4f * u)) *
                       W * V +
                   (std::sin(9 * V + 1.7f * f + 3 * u) + 0.5f * std::sin(15 * V - 2.1f * f)) * fine * V;
        };
        for (int j = 0; j < kAuroraRows; ++j) {
            const float V = float(j) / float(kAuroraRows - 1);
            const float S = sway(V);
            const float displacement = V * heights_[std::size_t(k)] + S;
            // A strand glows where its sway leans sideways. At V = 0 both samples coincide,
            // leaving 0.16 plus the band.
            const float brightness =
                std::fabs(S - sway(std::max(V - kSlopeSpan, 0.0f))) * 1.6f * 6 + 0.16f + band;
            float* texel = mesh_.Texel(i, j);
            texel[0] = brightness;
            texel[1] = texel[2] = texel[3] = 0;
            const float y = rect.top + rect.Height() * (0.95f - 0.9f * V);
            // Each strand owns 82 vertices: row 3 of strand 2 starts at 164 + 6 = 170.
            const int a = kAuroraRows * 2 * i + 2 * j;
            pos[a] = {rect.left + rect.Width() * (displacement + o - kHalfWidth), y};
            pos[a + 1] = {rect.left + rect.Width() * (displacement + o + kHalfWidth), y};
            tex[a] = {4.0f * float(i) - 1, V};
            tex[a + 1] = {4.0f * float(i) + 1, V};
            if (j + 1 < kAuroraRows)
                WriteStrandQuad(idx + 6 * ((kAuroraRows - 1) * i + j), a);
        }
    }
    const float gain = qvskia::skin::Clamp01(frame.input.resonatorBrightness) * 0.6f + 0.7f;
    BeginMeshSkinPanel(canvas, rect);
    const std::string failed =
        mesh_.Draw(canvas, effect, "brightness", 1, gfx::BlendMode::kPlus, kFailureTexts,
                   [gain](gfx::RuntimeEffectBuilder& b) { b.SetUniform("gain", gain); });
    // Runs before the result is looked at, so a failed draw still undoes the panel's clip.
    canvas->Restore();
    return failed.empty() || Fail(failed);
}

std::unique_ptr<SkinRenderer> MakeAuroraLoomRenderer(const SkinMakeArgs&) {
    return std::make_unique<AuroraLoomRenderer>();
}
