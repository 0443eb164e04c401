/*
 * Draws a glowing waveform over a scrolling envelope. Step reduces one scope list to low/high
 * columns in a ring and turns the other into a levelled polyline placed at the front of the trace
 * list; Draw only reads that state and scales it to the rect. Slow running means and levels are
 * kept between steps to remove offset and steady the gain. They move by a fixed share per step, so
 * their speed follows the frame rate.
 */
#include "skins/phosphor/trace_renderer.h"

#include <algorithm>
#include <cmath>

using namespace qvskia::phosphor;

namespace {

constexpr float kGraticuleColor[3] = {0.3f, 0.62f, 0.7f};
constexpr float kTraceColor[3] = {0.3f, 1.0f, 0.65f};
constexpr float kEnvelopeColor[3] = {1.0f, 0.72f, 0.3f};
// Shorter lists leave their half of the model untouched. The minimum also ensures that none of the
// envelope's three parts is empty.
constexpr int kMinPairs = 8;

float Mono(const std::pair<float, float>& pair) {
    return (pair.first + pair.second) * 0.5f;
}

} // namespace

void TraceModel::Step(const SkinRenderFrame& frame) {
    const ScopePairs b = frame.scopeB;
    const int nb = int(b.size());
    if (nb >= kMinPairs) {
        float sum = 0;
        for (const auto& pair : b)
            sum += Mono(pair);
        // Tracks the constant offset slowly, closing 0.6% of the gap per step, so the envelope
        // stays centred without following the signal itself.
        envelopeMean += (sum / float(nb) - envelopeMean) * 0.006f;
        float peak = 0;
        for (const auto& pair : b)
            peak = std::max(peak, std::fabs(Mono(pair) - envelopeMean));
        // Rises at once and falls 0.15% per step, halving in about 460 steps, so the gain in Draw
        // does not pump between beats.
        envelopePeak = std::max(peak, 0.9985f * envelopePeak);
        if (!envelopeFilled) {
            envelope.fill({0.0f, 0.0f});
            envelopeFilled = true;
            envelopeStart = 0;
        }
        const int q = nb / 3;
        // The last part takes the remainder: 8 pairs split into 0..2, 2..4 and 4..8.
        const int bounds[4] = {0, q, 2 * q, nb};
        for (int part = 0; part < 3; ++part) {
            float low = Mono(b[std::size_t(bounds[part])]) - envelopeMean, high = low;
            for (int i = bounds[part]; i < bounds[part + 1]; ++i) {
                const float m = Mono(b[std::size_t(i)]) - envelopeMean;
                low = std::min(low, m);
                high = std::max(high, m);
            }
            envelope[std::size_t(envelopeStart)] = {low, high};
            // Each step writes three columns over the oldest ones; afterwards envelopeStart points
            // at the oldest column left.
            envelopeStart = (envelopeStart + 1) % kTraceColumns;
        }
    }
    const ScopePairs a = frame.scopeA;
    const int n = int(a.size());
    if (n >= kMinPairs) {
        float sum = 0;
        for (const auto& pair : a)
            sum += Mono(pair);
        traceMean += (sum / float(n) - traceMean) * 0.006f;
        float s = 0;
        for (const auto& pair : a)
            s += (Mono(pair) - traceMean) * (Mono(pair) - traceMean);
        traceRms += (std::sqrt(s / float(n)) - traceRms) * 0.05f;
        // Aims for an RMS of 0.4. The limits stop near silence from being blown up: an RMS of 0.02
        // asks for 20 and gets 14.
        const float gain = std::clamp(0.4f / std::max(traceRms, 0.02f), 0.5f, 14.0f);
        const int p = std::min(n, kTracePoints);
        // Whole-number stride, so (p - 1) x stride stays below n. When n is less than twice
        // kTracePoints the stride is 1 and pairs beyond the first p are not drawn.
        const int stride = std::max(n / p, 1);
        const float d = p - 1 < 2 ? 1.0f : float(p - 1);
        PointList& trace = traces.PushFront();
        for (int k = 0; k < p; ++k) {
            const float m = Mono(a[std::size_t(k * stride)]);
            trace.push_back(
                {2.0f * float(k) / d - 1.0f, 0.3f * std::clamp((m - traceMean) * gain, -1.0f, 1.0f)});
        }
        SmoothPolyline(trace, 2, true);
    }
    // Decays before the onset is added, so a new hit shows at full height. One onset of strength 1
    // adds 1.05 x 0.5 = 0.525; four or more add 0.9.
    energy *= 0.88f;
    if (frame.onsetFlag != 0)
        energy = std::min(energy + (float(std::min(frame.onsetCount, 4)) * 0.25f + 0.8f) *
                                       (frame.onsetStrength * 0.4f + 0.6f) * 0.5f,
                          1.0f);
}

bool TraceRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (!CanDrawTraces(canvas, rect) || frame.phosphor == nullptr)
        return Fail("Trace glow dot effect unavailable");
    model.Step(*frame.phosphor);
    return true;
}

bool TraceRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame&) {
    if (!CanDrawTraces(canvas, rect))
        return Fail("Trace glow dot effect unavailable");
    canvas->Save();
    canvas->ClipRect(rect, false);
    FillPhosphorBackground(canvas, rect);
    DrawGraticule(canvas, rect, kGraticuleColor, 0.12f, 0.22f, scratch_);
    const float l = 1.0f + 0.25f * model.energy;
    // Until a first trace exists, a flat centre line stands in its place.
    if (model.traces.Empty())
        DrawPhosphorLine(canvas, rect, {-1, 0}, {1, 0}, kTraceColor, 0.425f * l, scratch_);
    if (model.envelopeFilled) {
        // Brings the held peak to about 0.85 before tanh, which then bends larger values so that
        // columns stay within 0.6 of the centre.
        const float g = std::clamp(0.85f / std::max(model.envelopePeak, 0.02f), 0.5f, 14.0f);
        columns_.clear();
        for (int i = 0; i < kTraceColumns; ++i) {
            const auto [low, high] = model.Column(i);
            const float lo = 0.6f * std::tanh(g * low), hi = 0.6f * std::tanh(g * high);
            const float x = 2.0f * float(i) / float(kTraceColumns - 1) - 1.0f;
            // The minimum half-height keeps silent columns visible as a thin line.
            const float c = (lo + hi) * 0.5f, h = std::max((hi - lo) * 0.5f, 0.005f);
            columns_.push_back({x, c - h});
            columns_.push_back({x, c + h});
        }
        DrawPhosphorSegments(canvas, rect, columns_, kEnvelopeColor, 0.68f * l, 1.0f, false, scratch_);
    }
    const float s = qvskia::skin::ComputeTraceScale(canvas, rect);
    // Brightness halves with each older trace: 1, 0.5, 0.25 times the onset-lifted level.
    float u = l;
    for (int i = 0; i < model.traces.Size(); ++i, u *= 0.5f) {
        const PointList& trace = model.traces[i];
        qvskia::skin::DrawGlowDots(canvas, rect, trace, kTraceColor, 0.28f * u, 9.0f * s, 1.0f, false, false,
                                   &scratch_.dots);
        DrawPhosphorPolyline(canvas, rect, trace, kTraceColor, 0.85f * u, 1.0f, false, false, scratch_);
    }
    canvas->Restore();
    return true;
}

std::unique_ptr<SkinRenderer> MakeTraceRenderer(const SkinMakeArgs&) {
    return std::make_unique<TraceRenderer>();
}
