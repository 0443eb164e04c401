/*
 * Draws the basin visual in two independent ways: DrawWaveShader fills the rectangle with a
 * runtime shader fed by the level, the waveform and the touch ripples, while
 * DrawCymaticBasinCanvas strokes a stack of waving lines and needs no shader. Both clip to the
 * same rounded rectangle and restore the canvas afterwards. The shader path reports false, with
 * nothing drawn, when it cannot run.
 */
#include "skins/canvas/cymatic_basin_painter.h"

#include "skins/framework/skin_gpu_helpers.h"

#include "gfx/path.h"
#include "gfx/runtime_effect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kCorner = 8.0f;
constexpr std::uint32_t kBasinBackground = 0xFF070F1A;
constexpr int kBasinLines = 88;
constexpr int kBasinLinePoints = 161;
constexpr float kBasinLineWidth = 0.65f;

// rect: (left, top, width, height) px; time: s; energy: output level 0..1; detail: mean |sample| of
// the mid waveform; mode: the skin index; touch: (x, y in rect units, strength 0..1, unused);
// waves: eight ripples (x, y in rect units, age s, amplitude).
constexpr const char* kWaveSource = R"(
uniform float4 rect;
uniform float time;
uniform float energy;
uniform float detail;
uniform float mode;
uniform float4 touch;
uniform float4 waves[8];

float touchWave(float2 uv, float a) {
    float sum = 0.0;
    for (int i = 0; i < 8; ++i) {
        float r = length((uv - waves[i].xy) * float2(a, 1.0));
        sum += waves[i].w * sin(42.0 * r - 10.0 * waves[i].z) * exp(-3.0 * r - 1.7 * waves[i].z);
    }
    return sum;
}

float basinHeight(float2 p, float a) {
    float2 uvp = p / float2(a, 1.0) + 0.5;
    float d = length((uvp - touch.xy) * float2(a, 1.0));
    float h = sin(17.0 * p.x + 0.6 * time) * sin(13.0 * p.y - 0.4 * time)
            + 0.45 * sin(27.0 * p.x + 19.0 * p.y + 0.3 * time)
            + 0.25 * cos(34.0 * length(p - float2(0.18, -0.12)) - 1.4 * time)
            + 0.055 * sin(69.0 * p.x - 53.0 * p.y + 0.25 * time);
    return h * (0.022 + 0.045 * energy + 0.008 * detail) + 0.045 * touchWave(uvp, a)
         - 0.065 * touch.z * exp(-28.0 * d * d);
}

float4 main(float2 xy) {
    float2 uv = (xy - rect.xy) / rect.zw;
    float a = rect.z / rect.w;
    float2 p = (uv - 0.5) * float2(a, 1.0);
    float2 centred = uv - 0.5;
    float vignette = clamp(1.0 - 1.5 * dot(centred, centred), 0.0, 1.0);
    float3 colour = float3(0.018, 0.031, 0.052);
    if (mode > 3.5 && mode < 4.5) {
        float e = 0.003;
        float h = basinHeight(p, a);
        float dx = (basinHeight(p + float2(e, 0.0), a) - basinHeight(p - float2(e, 0.0), a)) / (2.0 * e);
        float dy = (basinHeight(p + float2(0.0, e), a) - basinHeight(p - float2(0.0, e), a)) / (2.0 * e);
        float3 n = normalize(float3(-dx, -dy, 1.0));
        float diffuse = max(dot(n, normalize(float3(-0.5, -0.7, 1.2))), 0.0);
        float spec = pow(max(dot(n, normalize(float3(-0.24, -0.34, 1.0))), 0.0), 72.0);
        float crest = 0.5 + 0.5 * sin(42.0 * h + 0.6 * dx);
        colour = mix(float3(0.012, 0.035, 0.065), float3(0.08, 0.29, 0.42), crest) * (0.45 + 0.85 * diffuse);
        float ridge = pow(clamp(1.0 - abs(sin(62.0 * h + 0.35 * dx)), 0.0, 1.0), 14.0);
        float fine = pow(clamp(1.0 - abs(sin(147.0 * h + 0.6 * dy)), 0.0, 1.0), 18.0);
        colour += float3(0.30, 0.65, 0.78) * ridge * (0.24 + 0.38 * energy)
                + 0.12 * float3(0.44, 0.59, 0.69) * fine
                + 0.63 * float3(0.82, 0.80, 0.72) * pow(crest, 7.0)
                + float3(0.80, 0.90, 0.94) * spec * (1.0 + 1.2 * energy);
    }
    colour *= vignette;
    colour = colour / (1.0 + 0.62 * colour);
    return float4(colour, 1.0);
}
)";

// Compiled on the first call and then kept for the life of the program. The result is kept even
// when it is null, so a failed compile is not tried again.
const std::shared_ptr<gfx::RuntimeEffect>& GetWaveEffect() {
    static const std::shared_ptr<gfx::RuntimeEffect> effect = qvskia::skin::CompileShaderEffect(kWaveSource).effect;
    return effect;
}

// Drops the fraction and limits the result to 0..255, so a sum that runs over saturates instead of
// wrapping in the byte.
std::uint8_t Channel(float v) {
    return std::uint8_t(std::clamp(int(v), 0, 255));
}

} // namespace

// Only mode 4 shows the basin: the shader tests for a value between 3.5 and 4.5 and gives any
// other mode just a dark colour under the vignette.
bool DrawWaveShader(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& input, int mode,
                    const TouchWaveState* given) {
    const auto& effect = GetWaveEffect();
    if (canvas == nullptr || !effect) {
        return false;
    }
    // Without a touch state the default-constructed one stands in, so the uniforms are still all
    // set.
    const TouchWaveState waves = given != nullptr ? *given : TouchWaveState{};
    float detail = 0.0f;
    for (float v : input.waveMono) {
        detail += std::fabs(v);
    }
    // This is a mean only as long as kVisualWavePoints is the length of waveMono.
    detail /= float(kVisualWavePoints);
    // Four floats per ripple, in the order of the shader's float4: ripple 2 fills entries 8 to 11.
    // The shader declares eight of them, so kTouchRipples has to agree with that array.
    float ripples[kTouchRipples * 4];
    for (int i = 0; i < kTouchRipples; ++i) {
        const TouchRipple& r = waves.ripples[std::size_t(i)];
        ripples[4 * i] = r.x;
        ripples[4 * i + 1] = r.y;
        ripples[4 * i + 2] = r.age;
        ripples[4 * i + 3] = r.amplitude;
    }
    const float rectValue[4] = {rect.left, rect.top, rect.Width(), rect.Height()};
    const float touch[4] = {waves.touchX, waves.touchY, waves.strength, 0.0f};
    gfx::RuntimeEffectBuilder b(effect);
    b.SetUniform("rect", rectValue);
    b.SetUniform("time", float(input.time));
    b.SetUniform("energy", input.level);
    b.SetUniform("detail", detail);
    b.SetUniform("mode", float(mode));
    b.SetUniform("touch", touch);
    b.SetUniform("waves", ripples);
    gfx::Paint paint(0xFFFFFFFF);
    paint.shader = b.MakeShader();
    // Checked before Save, so a failure leaves the canvas untouched.
    if (!paint.shader) {
        return false;
    }
    canvas->Save();
    canvas->ClipRRect(gfx::RRect::MakeRectXY(rect, kCorner, kCorner), true);
    canvas->DrawRect(rect, paint);
    canvas->Restore();
    return true;
}

void DrawCymaticBasinCanvas(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& input) {
    if (canvas == nullptr) {
        return;
    }
    constexpr float pi = std::numbers::pi_v<float>;
    canvas->Save();
    canvas->ClipRRect(gfx::RRect::MakeRectXY(rect, kCorner, kCorner), true);
    canvas->DrawRect(rect, gfx::Paint(kBasinBackground));
    const float T = 0.45f * float(input.time);
    const float L = std::clamp(input.level, 0.0f, 1.0f);
    // The wave height as a share of the rectangle's height: 0.014 in silence, up to 0.041 at full
    // level, so the lines keep moving without sound.
    const float A = 0.027f * L + 0.014f;
    const float w = rect.Width(), h = rect.Height();
    gfx::Paint line;
    line.SetAntiAlias(true);
    line.SetStyle(gfx::Paint::Style::kStroke);
    line.SetStrokeWidth(kBasinLineWidth);
    gfx::Path path;
    for (int i = 0; i < kBasinLines; ++i) {
        // Dividing by one less than the count makes v run from exactly 0 on the first line to 1 on
        // the last; u does the same along each line.
        const float v = float(i) / float(kBasinLines - 1);
        path.Reset();
        for (int j = 0; j < kBasinLinePoints; ++j) {
            const float u = float(j) / float(kBasinLinePoints - 1);
            // Leaves a margin of 6% on both sides: x runs from 0.06 to 0.94 of the width.
            const float x = rect.left + w * (0.88f * u + 0.06f);
            // The sin(pi * u) and sin(pi * v) factors bring the wave down to zero at the line ends
            // and on the first and last line, so the pattern swells in the middle and rests at its
            // border.
            const float wave = (0.45f * std::cos(31.4159f * u - 9.42478f * v + 0.4f * T) +
                                std::sin(18.84956f * u + T) * std::sin(4.0f * pi * v - 0.6f * T)) *
                               std::sin(pi * u) * std::sin(pi * v) * A;
            // The resting height goes from 9% to 91% of the rectangle. The modulo keeps the sample
            // index within 0..127: the largest sum, 87 + 160 = 247, reads sample 119. Adding i
            // starts each line one sample later than the line above, which makes the waveform run
            // diagonally across the stack.
            const float y = rect.top + h * (wave + 0.004f * L * input.waveMono[std::size_t((i + j) % 128)] +
                                            0.82f * v + 0.09f);
            if (j == 0) {
                path.MoveTo(x, y);
            } else {
                path.LineTo(x, y);
            }
        }
        // Gives two bright bands over the stack that drift upwards with time. With c and L both at
        // 1 the alpha is 58 + 75 + 48 = 181, so the lines stay translucent even at their
        // brightest.
        const float c = 0.5f + 0.5f * std::sin(4.0f * pi * v + 0.6f * T);
        line.SetColor(gfx::ColorSetARGB(Channel(58 + 75 * c + 48 * L), Channel(65 + 45 * c),
                                        Channel(96 + 61 * c), Channel(133 + 66 * c)));
        canvas->DrawPath(path, line);
    }
    canvas->Restore();
}
