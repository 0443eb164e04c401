/*
 * Turns two lists of scope pairs into curves, leaves their traces in a fading trail field and
 * draws the live curves above it. In a step the model normalises each list, filters it round the
 * pitch of the loudest active note, updates the onset-driven energy, tilt and decay time, and
 * rotates the result; the renderer then decays the trail, deposits both curves and commits. Filter
 * states, means and levels carry over from step to step, so the steps have to run in time order.
 */
#include "skins/phosphor/harmonograph_renderer.h"

#include <algorithm>
#include <cmath>

using namespace qvskia::phosphor;

namespace {

constexpr float kTraceColor[3] = {0.55f, 0.85f, 1.0f};
constexpr float kTwoPi = 6.2831853f;
constexpr float kFilterRate = 12000.0f; // Hz the scope lists are treated as sampled at
constexpr float kQuality = 6.0f;
constexpr float kTurnRate = 0.029919932f; // radians a second: a turn in 210 s
constexpr float kOverlayScale = 0.92f;

} // namespace

// The running mean has to be updated before the deviations from it are measured, hence two passes.
// The statistics cover all pairs, while at most the first kHarmonographPoints become curve points.
void CurveNormalizer::Apply(ScopePairs pairs, PointList& curve) {
    curve.clear();
    const int n = int(pairs.size());
    if (n < 2)
        return;
    float sx = 0, sy = 0;
    for (const auto& [x, y] : pairs) {
        sx += x;
        sy += y;
    }
    meanX += (sx / float(n) - meanX) * 0.006f;
    meanY += (sy / float(n) - meanY) * 0.006f;
    float s = 0, peak = 0;
    for (const auto& [x, y] : pairs) {
        const float dx = x - meanX, dy = y - meanY;
        s += dx * dx + dy * dy;
        peak = std::max({peak, std::fabs(dx), std::fabs(dy)});
    }
    const float r = std::sqrt(s / (2.0f * float(n)));
    // The first list with an rms above 0.02 sets the level at once; at 0.15 % per call the
    // follower would take hundreds of calls to reach it.
    if (!primed && r > 0.02f) {
        primed = true;
        rms = r;
    } else {
        rms += (r - rms) * 0.0015f;
    }
    const float ratio = std::min(peak / std::max(rms, 0.02f), 2.0f);
    // Rises quickly and falls slowly. As rms hardly moves, a passage that turns quiet lowers peak
    // / rms and so shrinks the figure instead of being amplified back to full size.
    crest += (ratio - crest) * (ratio > crest ? 0.45f : 0.07f);
    // With rms 0.1 and crest 1.5 the gain is 1.5 x 3.4 = 5.1, so a peak of 0.15 lands at 0.765. In
    // silence the 0.02 floor and the limit of 10 bound the gain.
    const float gain = std::clamp(crest, 0.22f, 1.6f) * std::clamp(0.34f / std::max(rms, 0.02f), 0.6f, 10.0f);
    const int count = std::min(n, kHarmonographPoints);
    for (int i = 0; i < count; ++i) {
        const auto [x, y] = pairs[std::size_t(i)];
        curve.push_back(
            {std::clamp((x - meanX) * gain, -1.0f, 1.0f), std::clamp((y - meanY) * gain, -1.0f, 1.0f)});
    }
    SmoothPolyline(curve, 4, false);
}

// The upper limit stays just under half of kFilterRate, so alpha stays positive and a2 below 1,
// which keeps the recursion stable. At 220 Hz w is 0.1152 and alpha 0.00958, giving b0 = 0.00949,
// a1 = -1.968 and a2 = 0.981.
BandpassCoefficients HarmonographBandpass(float hz) {
    const float f = std::clamp(hz, 1.0f, 5880.0f);
    const float w = kTwoPi * f / kFilterRate;
    const float alpha = std::sin(w) / (2.0f * kQuality);
    return {alpha / (1.0f + alpha), -2.0f * std::cos(w) / (1.0f + alpha), (1.0f - alpha) / (1.0f + alpha)};
}

void BandpassCurve(PointList& curve, BandpassState& sx, BandpassState& sy, const BandpassCoefficients& c) {
    const auto run = [&c](BandpassState& s, float x) {
        const float y = c.b0 * x - c.b0 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return 0.6f * y + 0.4f * x;
    };
    for (gfx::Point& p : curve) {
        p.x = run(sx, p.x);
        p.y = run(sy, p.y);
    }
}

void RotateCurve(PointList& curve, float angle, float scale, float sx, float sy) {
    const float c = std::cos(angle), s = std::sin(angle);
    for (gfx::Point& p : curve) {
        float x = scale * (p.x * c - p.y * s);
        float y = scale * (p.y * c + p.x * s);
        // Dividing both coordinates by l keeps the direction: with sx = 1.05 the point (2.1, 0)
        // has l = 2 and ends at (1.05, 0).
        const float l = std::sqrt((x / sx) * (x / sx) + (y / sy) * (y / sy));
        if (l > 1.0f) {
            x /= l;
            y /= l;
        }
        p = {x, y};
    }
}

HarmonographModel::HarmonographModel() {
    curveA.reserve(kHarmonographPoints);
    curveB.reserve(kHarmonographPoints);
}

void HarmonographModel::Step(const SkinRenderFrame& frame, float aspect) {
    const float t = frame.step;
    normalizerA.Apply(frame.scopeA, curveA);
    normalizerB.Apply(frame.scopeB, curveB);
    if (pitch == 0.0f)
        pitch = 220.0f;
    const ActiveNote* loudest = nullptr;
    const int count = std::clamp(frame.notes.count, 0, ActiveNoteList::kEntries);
    for (int i = 0; i < count; ++i) {
        const ActiveNote& note = frame.notes.notes[i];
        if (note.active != 0 && (loudest == nullptr || note.value > loudest->value))
            loudest = &note;
    }
    if (loudest != nullptr) {
        const float k = std::exp(-t / 0.05f);
        // Pitch 69 gives 440 Hz and 57 gives 220 Hz. The centre glides there with a 50 ms time
        // constant, about 28 % of the distance in a step of 1/60 s, and holds when no note is
        // active.
        const float hz = 440.0f * std::exp2((loudest->pitch - 69.0f) / 12.0f);
        if (std::isfinite(hz))
            pitch += (1.0f - k) * (hz - pitch);
    }
    const BandpassCoefficients c = HarmonographBandpass(pitch);
    BandpassCurve(curveA, bands[0], bands[1], c);
    BandpassCurve(curveB, bands[2], bands[3], c);
    // The filter feeds its output back, so one non-finite value would stay for good; clearing the
    // state lets the next lists recover.
    for (BandpassState& band : bands)
        if (!std::isfinite(band.y1) || !std::isfinite(band.y2))
            band = {};
    energy *= std::exp(-t / 0.14f);
    if (frame.onsetFlag != 0) {
        // One onset at strength 1 adds 1.0; four or more add 1.9, which the cap cuts to 1.7.
        // Strength 0 still adds half as much.
        energy = std::min(energy + (float(std::min(frame.onsetCount, 4)) * 0.3f + 0.7f) *
                                       (frame.onsetStrength * 0.5f + 0.5f),
                          1.7f);
        phase += 0.22f;
        tiltTarget = std::clamp((frame.onsetPitch - 60.0f) / 24.0f, -1.0f, 1.0f) * 0.55f;
    }
    tilt += (tiltTarget - tilt) * 0.1f;
    level += (std::max({std::min(normalizerA.crest, 1.0f), 0.5f * std::min(normalizerB.crest, 1.0f),
                        std::min(energy, 1.0f)}) -
              level) *
             0.1f;
    decayTime = (7.0f - 3.5f * level) * 1.8f;
    const float g = 1.0f + 0.2f * energy;
    // A trail dot adds colour by the square of its strength, so the root makes the light deposited
    // per second independent of the step length.
    lineStrength = 0.55f * g * std::sqrt(std::max(0.32f * t, 0.0f));
    dotStrength = 0.55f * g * std::sqrt(std::max(0.1f * t, 0.0f));
    centreStrength = std::sqrt(std::max(0.026f * t, 0.0f));
    glow = 1.0f + 1.6f * energy;
    phase += kTurnRate * t;
    if (phase > kTwoPi)
        phase -= kTwoPi;
    // Curve units are half the shorter side, so the longer axis is scaled by the aspect. With the
    // overlay scale of 0.92 the 1.05 limit puts live points within 96.6 % of the half sides.
    const float sx = aspect >= 1.0f ? 1.05f * aspect : 1.05f;
    const float sy = aspect >= 1.0f ? 1.05f : 1.05f / aspect;
    RotateCurve(curveA, phase + tilt, 1.0f + 1.3f * energy, sx, sy);
    RotateCurve(curveB, phase + tilt + 0.5f, (1.0f + 1.3f * energy) * 0.62f, sx, sy);
}

// Step ignores the results of its deposits, so the dot effect and the blender they depend on are
// checked here, before the trail is touched.
bool HarmonographRenderer::Usable(const gfx::Canvas* canvas, const gfx::Rect& rect) const {
    return canvas != nullptr && rect.right > rect.left && rect.bottom > rect.top &&
           qvskia::skin::GetGlowDotEffect() && GetTrailDecayEffect().effect &&
           GetTrailPresentEffect().effect && GetTrailDotEffect().effect && GetAdditiveBlender().effect;
}

bool HarmonographRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (!Usable(canvas, rect) || frame.phosphor == nullptr ||
        !trail_.Ensure(canvas, TrailEdge(2, frame.phosphor->detailSize), nullptr))
        return Fail(Status());
    model.Step(*frame.phosphor, rect.Width() / rect.Height());
    gfx::Canvas* into = trail_.BeginStep(std::exp(-frame.phosphor->step / model.decayTime));
    if (into == nullptr)
        return Fail(Status());
    const float e = float(trail_.edge);
    const gfx::Rect field = gfx::Rect::MakeWH(e, e);
    const gfx::Point centre[1] = {{0, 0}};
    // A failed deposit leaves the rest of the step standing.
    DepositGlowDots(into, field, centre, kTraceColor, model.centreStrength, 8.4f, scratch_);
    DepositGlowDots(into, field, model.curveB, kTraceColor, 0.42f * model.dotStrength, 4.5f, scratch_);
    DrawPhosphorPolyline(into, field, model.curveB, kTraceColor, 0.42f * model.lineStrength, 1.0f, false,
                         true, scratch_);
    DepositGlowDots(into, field, model.curveA, kTraceColor, model.dotStrength, 6.0f, scratch_);
    DrawPhosphorPolyline(into, field, model.curveA, kTraceColor, model.lineStrength, 1.0f, false, true,
                         scratch_);
    trail_.Commit();
    return true;
}

bool HarmonographRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    // The edge has to be computed exactly as in Step; with a different one each call would remake
    // the surfaces and lose the trail.
    if (!Usable(canvas, rect) || frame.phosphor == nullptr ||
        !trail_.Ensure(canvas, TrailEdge(2, frame.phosphor->detailSize), nullptr))
        return Fail(Status());
    canvas->Save();
    canvas->ClipRect(rect, false);
    FillPhosphorBackground(canvas, rect);
    trail_.Present(canvas, rect);
    const float s = qvskia::skin::ComputeTraceScale(canvas, rect);
    const float g = model.glow;
    qvskia::skin::DrawGlowDots(canvas, rect, model.curveB, kTraceColor, std::min(0.121f * g, 1.0f), 9.0f * s,
                               kOverlayScale, true, false, &scratch_.dots);
    DrawPhosphorPolyline(canvas, rect, model.curveB, kTraceColor, std::min(0.506f * g, 1.0f), kOverlayScale,
                         true, false, scratch_);
    qvskia::skin::DrawGlowDots(canvas, rect, model.curveA, kTraceColor, std::min(0.22f * g, 1.0f), 12.0f * s,
                               kOverlayScale, true, false, &scratch_.dots);
    DrawPhosphorPolyline(canvas, rect, model.curveA, kTraceColor, std::min(0.92f * g, 1.0f), kOverlayScale,
                         true, false, scratch_);
    canvas->Restore();
    return true;
}

std::unique_ptr<SkinRenderer> MakeHarmonographRenderer(const SkinMakeArgs&) {
    return std::make_unique<HarmonographRenderer>();
}
