/*
 * Turns a frame's scope pairs into a new curve at the front of a short history, then draws that
 * history from newest to oldest as glows and lines. A renderer's Step hands the frame to its
 * model, which centres, scales, thins and smooths the pairs; its Draw reads the model without
 * changing it, so drawing twice after one Step gives the same figure. The X-Y path finds its own
 * gain from two rms followers, while the time trace takes gain and span from the frame's controls.
 */
#include "skins/phosphor/scope_renderer.h"

#include <algorithm>
#include <cmath>

using namespace qvskia::phosphor;

namespace {

constexpr float kScopeTraceColor[3] = {0.35f, 1.0f, 0.55f};
constexpr float kGraticuleColor[3] = {0.32f, 0.48f, 0.82f};
constexpr float kOscilloscopeTraceColor[3] = {0.58f, 0.95f, 1.0f};
constexpr int kScopeMaxPoints = 512;
constexpr int kOscilloscopeMaxPoints = 360;
constexpr int kOscilloscopeMinPairs = 8;

// The follower factor for a retention of c per thirtieth of a second.
float Follow(float c, float step) {
    // Raising c to the elapsed thirtieths keeps the follower independent of frame rate: with c =
    // 0.78 one step of 1/30 s closes 0.22 of the gap, and two of 1/60 s close 0.117 each, leaving
    // the same 0.78.
    return 1.0f - std::pow(c, 30.0f * step);
}

} // namespace

void ScopeModel::Step(const SkinRenderFrame& frame) {
    const ScopePairs pairs = frame.scopeA;
    const int n = int(pairs.size());
    const float t = frame.step;
    if (n >= 2) {
        float sx = 0, sy = 0;
        for (const auto& [x, y] : pairs) {
            sx += x;
            sy += y;
        }
        meanX += Follow(0.994f, t) * (sx / float(n) - meanX);
        meanY += Follow(0.994f, t) * (sy / float(n) - meanY);
        float s = 0;
        for (const auto& [x, y] : pairs)
            s += (x - meanX) * (x - meanX) + (y - meanY) * (y - meanY);
        const float r = std::sqrt(s / (2.0f * float(n)));
        // The first signal above 0.02 sets both followers at once, so the gain need not creep
        // there from the starting 0.34.
        if (first && r > 0.02f) {
            slowRms = fastRms = r;
            first = false;
        } else {
            slowRms += Follow(0.975f, t) * (r - slowRms);
            fastRms += Follow(0.78f, t) * (r - fastRms);
        }
        const float floor = std::max(slowRms, 0.02f);
        // Brings the slow rms to 0.34: an rms of 0.1 gets a gain of 3.4. At the floor of 0.02 the
        // quotient is 17, so the limit of 12 applies.
        const float gain = std::clamp(0.34f / floor, 0.5f, 12.0f);
        // The slow gain alone would level out loud moments, and this ratio puts them back: a fast
        // rms 1.5 times the slow one gives 1.84, and twice gives the limit of 2.
        const float swell = std::clamp(std::pow(fastRms / floor, 1.5f), 0.5f, 2.0f);
        // The division rounds down, so 1023 pairs keep stride 1 and all their points, while 1024
        // get stride 2 and 512 points.
        const int stride = std::max(n / kScopeMaxPoints, 1);
        PointList& curve = curves.PushFront();
        for (int i = 0; i < n; i += stride) {
            const auto [x, y] = pairs[std::size_t(i)];
            curve.push_back({std::clamp((x - meanX) * gain * swell, -1.0f, 1.0f),
                             std::clamp((y - meanY) * gain * swell, -1.0f, 1.0f)});
        }
        SmoothPolyline(curve, 5, false);
    }
    energy *= std::pow(0.88f, 30.0f * t);
    // A single onset of strength 1 adds 1.05 * 1.0 * 0.5 = 0.525, four or more add 0.9, and the
    // sum stops at 1.
    if (frame.onsetFlag != 0)
        energy = std::min(energy + (float(std::min(frame.onsetCount, 4)) * 0.25f + 0.8f) *
                                       (frame.onsetStrength * 0.4f + 0.6f) * 0.5f,
                          1.0f);
}

void OscilloscopeModel::Step(const SkinRenderFrame& frame) {
    const ScopePairs pairs = frame.scopeA;
    const int n = int(pairs.size());
    // Also keeps the clamp of span valid, whose upper bound n must not fall below its lower bound
    // of 8.
    if (n < kOscilloscopeMinPairs)
        return;
    float sum = 0;
    for (const auto& [x, y] : pairs)
        sum += (x + y) * 0.5f;
    mean += (sum / float(n) - mean) * 0.006f;
    const float gain = std::pow(10.0f, (frame.controlA - 0.5f) * 2.0f);
    // At controlB = 1 only 12 percent of the list is shown, so 1024 pairs give a span of 122,
    // counted from the first pair.
    const int span = std::clamp(int((1.0f - 0.88f * frame.controlB) * float(n)), kOscilloscopeMinPairs, n);
    const int p = std::min(span, kOscilloscopeMaxPoints);
    const float d = p - 1 < 2 ? 1.0f : float(p - 1);
    PointList& trace = traces.PushFront();
    for (int i = 0; i < p; ++i) {
        // Spreads p points evenly over the span, in 64 bits so that the product cannot overflow:
        // with span 1000 and p 360, point 359 reads pair 997.
        const int j = int(std::int64_t(i) * span / p);
        const auto [x, y] = pairs[std::size_t(j)];
        trace.push_back({2.0f * float(i) / d - 1.0f, 0.8f * std::tanh(((x + y) * 0.5f - mean) * gain)});
    }
    SmoothPolyline(trace, 1, true);
}

bool ScopeRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (!CanDrawTraces(canvas, rect) || frame.phosphor == nullptr)
        return Fail("Scope glow dot effect unavailable");
    model.Step(*frame.phosphor);
    return true;
}

bool ScopeRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame&) {
    if (!CanDrawTraces(canvas, rect))
        return Fail("Scope glow dot effect unavailable");
    canvas->Save();
    canvas->ClipRect(rect, false);
    FillPhosphorBackground(canvas, rect);
    const float s = qvskia::skin::ComputeTraceScale(canvas, rect);
    const float f = 1.0f + 0.25f * model.energy;
    const gfx::Point centre[1] = {{0, 0}};
    qvskia::skin::DrawGlowDots(canvas, rect, centre, kScopeTraceColor, 0.1f, 25.6f * s, 1.0f, false, false,
                               &scratch_.dots);
    // Each older curve gets 0.55 of the one before it: at zero energy 1, 0.55, 0.30 and 0.17. Full
    // energy lifts them all by a quarter.
    float l = f;
    for (int i = 0; i < model.curves.Size(); ++i, l *= 0.55f) {
        const PointList& curve = model.curves[i];
        qvskia::skin::DrawGlowDots(canvas, rect, curve, kScopeTraceColor, 0.38f * l, 16.0f * s, 0.9f, true,
                                   false, &scratch_.dots);
        qvskia::skin::DrawGlowDots(canvas, rect, curve, kScopeTraceColor, 0.5f * l, 6.0f * s, 0.9f, true,
                                   false, &scratch_.dots);
        DrawPhosphorPolyline(canvas, rect, curve, kScopeTraceColor, 0.85f * l, 0.9f, true, false, scratch_);
    }
    canvas->Restore();
    return true;
}

bool OscilloscopeRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (!CanDrawTraces(canvas, rect) || frame.phosphor == nullptr)
        return Fail("Oscilloscope glow dot effect unavailable");
    model.Step(*frame.phosphor);
    return true;
}

bool OscilloscopeRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame&) {
    if (!CanDrawTraces(canvas, rect))
        return Fail("Oscilloscope glow dot effect unavailable");
    canvas->Save();
    canvas->ClipRect(rect, false);
    FillPhosphorBackground(canvas, rect);
    DrawGraticule(canvas, rect, kGraticuleColor, 0.16f, 0.3f, scratch_);
    // Until a first trace exists, a flat line at half the newest trace's intensity takes its
    // place.
    if (model.traces.Empty())
        DrawPhosphorLine(canvas, rect, {-1, 0}, {1, 0}, kOscilloscopeTraceColor, 0.475f, scratch_);
    const float s = qvskia::skin::ComputeTraceScale(canvas, rect);
    float l = 1.0f;
    for (int i = 0; i < model.traces.Size(); ++i, l *= 0.45f) {
        const PointList& trace = model.traces[i];
        qvskia::skin::DrawGlowDots(canvas, rect, trace, kOscilloscopeTraceColor, 0.2f * l, 13.0f * s, 1.0f,
                                   false, false, &scratch_.dots);
        qvskia::skin::DrawGlowDots(canvas, rect, trace, kOscilloscopeTraceColor, 0.55f * l, 3.5f * s, 1.0f,
                                   false, false, &scratch_.dots);
        DrawPhosphorPolyline(canvas, rect, trace, kOscilloscopeTraceColor, 0.95f * l, 1.0f, false, false,
                             scratch_);
    }
    canvas->Restore();
    return true;
}

std::unique_ptr<SkinRenderer> MakeScopeRenderer(const SkinMakeArgs&) {
    return std::make_unique<ScopeRenderer>();
}

std::unique_ptr<SkinRenderer> MakeOscilloscopeRenderer(const SkinMakeArgs&) {
    return std::make_unique<OscilloscopeRenderer>();
}
