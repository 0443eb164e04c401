/*
 * Shades a tank of overlapping circular waves in one draw over the rect. Step eases an envelope
 * for each listed voice slot and one for the finger towards the frame's input, BuildSources turns
 * the envelopes and the frame time into at most eight wave sources, and Draw packs those into
 * uniforms for the shader that sums them. The envelopes and the last touch position are what Step
 * leaves for Draw; the two ambient sources come from the time alone.
 */
#include "skins/simulations/ripple_tank_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"
#include "skins/simulations/attribute_mesh.h"

#include <algorithm>
#include <cmath>

namespace {

// A longer frame counts as a thirtieth of a second, so a stall cannot make an envelope jump: one
// step closes at most 9 / 30 = 30% of the gap on attack and 2.6 / 30, about 9%, on release.
constexpr float kMaxEnvelopeStep = 1.0f / 30.0f;
constexpr float kAttackRate = 9.0f, kReleaseRate = 2.6f;
constexpr float kAudibleEnvelope = 0.015f;
constexpr int kMaxVoiceSources = 7; // the eighth is kept for the finger
constexpr float kVoiceRingRadius = 0.3f;

// rect: (left, top, width, height) px; time: s; aspect: device width / height; count: sources in use;
// sources: (x, y fractions of the rect, wavenumber rad per rect height, amplitude); decays: per unit.
constexpr const char* kRippleTankSource = R"(
uniform float4 rect;
uniform float time;
uniform float aspect;
uniform int count;
uniform float4 sources[8];
uniform float decays[8];
float4 main(float2 xy) {
    float2 uv = (xy - rect.xy) / rect.zw;
    float2 p = float2(uv.x * aspect, uv.y);
    float field = 0.0;
    for (int i = 0; i < 8; ++i) {
        if (i >= count) break;
        float4 s = sources[i];
        float r = length(p - float2(s.x * aspect, s.y));
        field += s.w * sin(s.z * r - 4.2 * time) * exp(-r * decays[i]);
    }
    field *= 1.2;
    float amp = clamp(0.5 + 0.5 * field, 0.0, 1.0);
    float node = smoothstep(0.0, 0.05, abs(field));
    float3 wave = float3(0.4, 0.92, 0.82);
    float3 background = float3(0.015, 0.06, 0.09);
    float3 c = mix(background, wave, amp * amp) * (0.6 + 0.4 * node)
             + mix(wave, float3(0.98, 0.8, 0.45), 0.65) * pow(amp, 6.0) * 0.6 + 0.06 * wave;
    float2 v = uv - 0.5;
    c *= 1.0 - 0.32 * dot(v, v);
    return float4(c, 1.0);
}
)";

const std::shared_ptr<gfx::RuntimeEffect>& GetRippleTankEffect() {
    // Compiled on the first call and kept; a failed compile leaves a null effect here for the rest
    // of the run, which Draw tests and reports.
    static const std::shared_ptr<gfx::RuntimeEffect> effect =
        qvskia::skin::CompileShaderEffect(kRippleTankSource).effect;
    return effect;
}

// Fast attack, slower release, one step of at most a thirtieth of a second.
void Follow(float& envelope, float target, float step) {
    envelope += std::min((target > envelope ? kAttackRate : kReleaseRate) * step, 1.0f) * (target - envelope);
}

template <class Value>
void SetUniformChecked(gfx::RuntimeEffectBuilder& b, const char* name, const Value& v) {
    // Sets the uniform only if the program has it with exactly this size. Arrays must arrive as
    // arrays, not pointers, so that sizeof covers them whole: 32 floats match the 128 bytes of
    // float4 sources[8].
    const auto* u = b.Effect()->FindUniform(name);
    if (u != nullptr && u->size == sizeof v)
        b.SetUniform(name, &v, sizeof v);
}

} // namespace

void RippleTankRenderer::Reset() {
    noteEnvelopes_.fill(0);
    touchEnvelope_ = 0;
}

bool RippleTankRenderer::Step(gfx::Canvas*, const gfx::Rect&, const SkinFrame& frame) {
    const float step = std::min(frame.Step(), kMaxEnvelopeStep);
    const VisualFrameInput& in = frame.input;
    const int count = std::clamp(int(in.noteCount), 0, kRippleVoiceSlots);
    for (int i = 0; i < count; ++i) {
        const ActiveNote& n = in.notes[std::size_t(i)];
        if (n.slot < 0 || n.slot >= kRippleVoiceSlots)
            continue;
        // An active note aims for 0.3 even at value 0, and a value of 0.9 or more meets the 1.2
        // ceiling; an inactive one at 0.03 or below fades out.
        const float target = (n.active != 0 || n.value > 0.03f) ? std::min(n.value + 0.3f, 1.2f) : 0.0f;
        Follow(noteEnvelopes_[std::size_t(n.slot)], target, step);
    }
    const VisualPointer& touch = frame.context.input;
    // The position moves only while a finger is down, so its ripples fade where it was lifted.
    if (touch.flag != 0) {
        touchX_ = touch.touchX;
        touchY_ = touch.touchY;
    }
    Follow(touchEnvelope_, touch.flag != 0 ? touch.pressure + 0.5f : 0.0f, step);
    return true;
}

RippleSources RippleTankRenderer::BuildSources(const SkinFrame& frame, float u) const {
    RippleSources out;
    const float t = float(frame.Time());
    // s swings between 0 and 1 and feeds the two ambient sources in opposition: each amplitude
    // runs from 0.225 to 0.375 and their sum stays 0.6.
    const float s = 0.5f * std::sin(0.4f * t) + 0.5f;
    // From 300 device pixels up u is height / 500, so 31 u radians per height put a wave every 2
    // pi x 500 / 31, about 101 pixels, at any size.
    out.source[0] = {0.42f + 0.06f * std::sin(0.23f * t), 0.46f + 0.05f * std::cos(0.19f * t), 31 * u,
                     0.3f * (0.5f * s + 0.75f), 1.7f * u};
    out.source[1] = {0.58f + 0.05f * std::cos(0.17f * t), 0.55f + 0.06f * std::sin(0.21f * t), 39 * u,
                     0.3f * (0.5f * (1 - s) + 0.75f), 1.7f * u};
    out.count = 2;
    const VisualFrameInput& in = frame.input;
    const int count = std::clamp(int(in.noteCount), 0, kRippleVoiceSlots);
    // Two ambient sources are already in, so at most five voices fit, taken in the order of the
    // note list.
    for (int i = 0; i < count && out.count < kMaxVoiceSources; ++i) {
        const ActiveNote& n = in.notes[std::size_t(i)];
        if (n.slot < 0 || n.slot >= kRippleVoiceSlots)
            continue;
        const float env = noteEnvelopes_[std::size_t(n.slot)];
        if (!(env > kAudibleEnvelope))
            continue;
        const float a = 1.7f * float(n.slot) + 0.6f;
        // Each slot has its own fixed place on the ring, slot 0 at 0.6 rad or about (0.75, 0.67).
        // The wavenumber rises with pitch, 60 giving 0.9 x 20 + 26 = 44, and does not fall below
        // 14, both before the scale u.
        out.source[std::size_t(out.count++)] = {
            0.5f + kVoiceRingRadius * std::cos(a), 0.5f + kVoiceRingRadius * std::sin(a),
            std::max(0.9f * (n.pitch - 40) + 26, 14.0f) * u, env, 1.7f * u};
    }
    if (touchEnvelope_ > kAudibleEnvelope && out.count < kRippleMaxSources)
        out.source[std::size_t(out.count++)] = {touchX_, touchY_, 40 * u, touchEnvelope_, 3.6f * u};
    return out;
}

bool RippleTankRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    const auto& effect = GetRippleTankEffect();
    if (canvas == nullptr || rect.IsEmpty() || !effect)
        return Fail("Ripple Tank effect unavailable");
    const gfx::Rect device = canvas->GetTotalMatrix().MapRect(rect);
    const float u = std::max(device.Height(), 300.0f) / 500.0f;
    const RippleSources sources = BuildSources(frame, u);
    float packed[kRippleMaxSources * 4] = {};
    float decays[kRippleMaxSources] = {};
    for (int i = 0; i < sources.count; ++i) {
        const RippleSource& s = sources.source[std::size_t(i)];
        packed[4 * i] = s.x;
        packed[4 * i + 1] = s.y;
        packed[4 * i + 2] = s.wavenumber;
        packed[4 * i + 3] = s.amplitude;
        decays[i] = s.decay;
    }
    gfx::RuntimeEffectBuilder b(effect);
    const float rectValue[4] = {rect.left, rect.top, rect.Width(), rect.Height()};
    SetUniformChecked(b, "rect", rectValue);
    SetUniformChecked(b, "time", float(frame.Time()));
    SetUniformChecked(b, "aspect", device.Width() / std::max(device.Height(), 1.0f));
    SetUniformChecked(b, "count", sources.count);
    SetUniformChecked(b, "sources", packed);
    SetUniformChecked(b, "decays", decays);
    gfx::Paint paint(0xFFFFFFFF);
    paint.shader = b.MakeShader();
    if (!paint.shader)
        return Fail("Ripple Tank binding failed");
    canvas->Save();
    canvas->ClipRRect(gfx::RRect::MakeRectXY(rect, kMeshSkinCorner, kMeshSkinCorner), true);
    canvas->DrawRect(rect, paint);
    canvas->Restore();
    return true;
}

std::unique_ptr<SkinRenderer> MakeRippleTankRenderer(const SkinMakeArgs&) {
    return std::make_unique<RippleTankRenderer>();
}
