// Headless frame costs of the drawing layer on whatever GL the machine has (llvmpipe in CI): an
// editor-like frame at the design size and a half-float simulation ping-pong chain. Time is real
// time per frame (or per 40-pass chain) in milliseconds, GPU work included (each iteration ends in
// glFinish). The frame's parts argument: 1 arcs, 2 texts, 4 knobs, 7 all.
#include <benchmark/benchmark.h>

#include "bench/support/headless_gpu.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "gfx/canvas.h"
#include "gfx/font.h"
#include "gfx/gpu_context.h"
#include "gfx/image.h"
#include "gfx/runtime_effect.h"
#include "gfx/shader.h"
#include "gfx/surface.h"

namespace {

constexpr int kFrameWidth = 1280, kFrameHeight = 760;
// The counts fill fixed grids: arcs in 20 columns by 10 rows, labels in 5 by 20, knobs in 15
// columns.
constexpr int kArcs = 200, kTexts = 100, kKnobs = 30;
constexpr int kFieldSize = 256, kPasses = 40;

// Paints back to front: body disc, smaller cap disc, then the value arc. Every radius and the
// stroke width scale with the diameter d, so at 52 the arc has a radius of about 24.2 and a stroke
// of about 3.7.
void DrawKnob(gfx::Canvas* c, float cx, float cy, float d, float value) {
    const float r = d / 2;
    gfx::Paint p(0xFF16171A);
    p.antiAlias = true;
    const gfx::Color body[3] = {0xFF414246, 0xFF111214, 0xFF303136};
    const float pos[3] = {0, 0.55f, 1};
    p.shader = gfx::Shader::MakeLinearGradient({cx - r, cy - r}, {cx + r, cy + r}, body, pos, 3);
    c->DrawCircle(cx, cy, 1.035f * r, p);
    const gfx::Color cap[3] = {0xFF46484E, 0xFF2B2D33, 0xFF191B20};
    // The same paint serves both discs; only its shader is replaced, while the gradient stops in
    // pos are shared.
    p.shader = gfx::Shader::MakeRadialGradient({cx - 0.4f * r, cy - 0.52f * r}, 1.65f * r, cap, pos, 3);
    c->DrawCircle(cx, cy, 0.77f * r, p);
    gfx::Paint arc(0xFFD47B50);
    arc.antiAlias = true;
    arc.style = gfx::Paint::Style::kStroke;
    arc.strokeWidth = 0.071f * d;
    arc.cap = gfx::Paint::Cap::kRound;
    // The arc starts at 135 degrees and sweeps 270 at full value, so a value of 0.5 sweeps 135.
    // Values are expected in 0 to 1.
    c->DrawArc(gfx::Rect{cx - 0.93f * r, cy - 0.93f * r, cx + 0.93f * r, cy + 0.93f * r}, 135, 270 * value,
               false, arc);
}

void BM_EditorFrame(benchmark::State& state) {
    qvbench::HeadlessGpu& h = qvbench::SharedHeadlessGpu();
    if (!h.gpu) {
        // SkipWithError only marks the run; the return is what keeps the code below from using a
        // null context.
        state.SkipWithError("no GPU context");
        return;
    }
    auto surface = gfx::Surface::MakeRenderTarget(
        h.gpu.get(), gfx::ImageInfo::Make(kFrameWidth, kFrameHeight, gfx::kN32_ColorType));
    gfx::Font mono(gfx::FontManager::Default().MatchFamilyStyle("Consolas", gfx::FontStyle::Normal()), 10);
    gfx::Font ui(gfx::FontManager::Default().MatchFamilyStyle("Segoe UI", gfx::FontStyle{600, false}), 11);
    // Labels are formatted once, outside the timed loop, so the frame cost holds no number
    // formatting. The longest, "PARAM 99  36.63 dB", is 18 characters and fits with its
    // terminator.
    char labels[kTexts][32];
    for (int i = 0; i < kTexts; ++i)
        std::snprintf(labels[i], sizeof labels[i], "PARAM %02d  %.2f dB", i, i * 0.37);
    int frame = 0;
    for (auto _ : state) {
        gfx::Canvas* c = surface->GetCanvas();
        c->Clear(0xFF0E0F11);
        gfx::Paint arc(0xFF6BA0E0);
        arc.antiAlias = true;
        arc.style = gfx::Paint::Style::kStroke;
        arc.strokeWidth = 2;
        arc.cap = gfx::Paint::Cap::kRound;
        // A bit mask tested in each loop's condition, so a part that is switched off ends its loop
        // before the first item.
        const int parts = (int)state.range(0);
        for (int i = 0; i < kArcs && (parts & 1); ++i) {
            const float x = 40.0f + (float)(i % 20) * 60.0f, y = 380.0f + (float)(i / 20) * 36.0f;
            // The sweep runs from 30 to 269 degrees and grows by one each frame before wrapping,
            // so successive frames never draw identical arcs. Arc 7 on frame 0 gives 259 % 240 =
            // 19, hence 49 degrees.
            c->DrawArc(gfx::Rect{x - 14, y - 14, x + 14, y + 14}, 135,
                       30.0f + (float)((i * 37 + frame) % 240), false, arc);
        }
        gfx::Paint text(0xFFE8DCC4);
        text.antiAlias = true;
        for (int i = 0; i < kTexts && (parts & 2); ++i)
            c->DrawString(labels[i], 20.0f + (float)(i % 5) * 250.0f, 20.0f + (float)(i / 5) * 17.0f,
                          i % 2 ? mono : ui, text);
        // Knob values step by 0.01 a frame and wrap below 1: knob 8 on frame 0 gives 104 % 100 =
        // 4, hence 0.04.
        for (int i = 0; i < kKnobs && (parts & 4); ++i)
            DrawKnob(c, 50.0f + (float)(i % 15) * 82.0f, 460.0f + (float)(i / 15) * 120.0f + 200.0f, 52,
                     (float)((i * 13 + frame) % 100) / 100.0f);
        h.gpu->Finish();
        ++frame;
    }
}
// Wall time is reported because waiting for the GPU need not show up as CPU time of this thread.
BENCHMARK(BM_EditorFrame)
    ->ArgName("parts")
    ->Arg(7)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_HalfFloatPingPong(benchmark::State& state) {
    qvbench::HeadlessGpu& h = qvbench::SharedHeadlessGpu();
    if (!h.gpu) {
        state.SkipWithError("no GPU context");
        return;
    }
    // Each pass moves a texel a fifth of the way to the mean of its four neighbours and adds
    // 0.001. A texel of 1 among zeros becomes 1 - 0.2 + 0.001 = 0.801.
    auto fx = gfx::RuntimeEffect::MakeForShader(R"(
uniform shader src;
uniform float2 size;
float4 main(float2 p) {
    float4 c = src.eval(p);
    float4 n = src.eval(p + float2(1, 0)) + src.eval(p - float2(1, 0)) + src.eval(p + float2(0, 1)) + src.eval(p - float2(0, 1));
    return c + 0.2 * (0.25 * n - c) + float4(0.001);
}
)");
    if (!fx.effect) {
        state.SkipWithError(fx.errorText.c_str());
        return;
    }
    const auto info = gfx::ImageInfo::Make(kFieldSize, kFieldSize, gfx::ColorType::kRGBA_F16);
    std::shared_ptr<gfx::Surface> cur = gfx::Surface::MakeRenderTarget(h.gpu.get(), info);
    std::shared_ptr<gfx::Surface> next = gfx::Surface::MakeRenderTarget(h.gpu.get(), info);
    const float size[2] = {(float)kFieldSize, (float)kFieldSize};
    for (auto _ : state) {
        for (int pass = 0; pass < kPasses; ++pass) {
            gfx::RuntimeEffectBuilder b(fx.effect);
            // Clamping makes lookups one texel beyond the border take the edge value.
            b.SetChild("src", cur->MakeImageSnapshot()->MakeShader(
                                  gfx::TileMode::kClamp, gfx::TileMode::kClamp, gfx::SamplingOptions()));
            b.SetUniform("size", size);
            gfx::Paint p;
            p.shader = b.MakeShader();
            // The result must replace the target's pixels, since next still holds the field from
            // two passes earlier and blending would mix that in.
            p.blendMode = gfx::BlendMode::kSrc;
            next->GetCanvas()->DrawPaint(p);
            // Only the pointers change places, so the following pass reads what this one wrote.
            // The chain's 40 passes are even, which returns both surfaces to their starting roles.
            std::swap(cur, next);
        }
        h.gpu->Finish();
    }
}
BENCHMARK(BM_HalfFloatPingPong)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
