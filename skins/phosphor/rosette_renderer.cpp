/*
 * Traces the sum of two circular motions turning in opposite directions, with speeds set by the
 * pitches of the two loudest notes. Each model step computes the arc covered during that step,
 * joins it to the end of the last one and resamples it to spaced points, which the renderer
 * deposits as dots in a slowly fading trail; drawing then adds the newest arc over that trail.
 * Phases, amplitudes and the last point carry over between steps, so that successive arcs form one
 * line.
 */
#include "skins/phosphor/rosette_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace qvskia::phosphor;

namespace {

constexpr float kTraceColor[3] = {0.96f, 0.99f, 1.0f};
constexpr gfx::Color4f kGround{0.0f, 0.5f, 0.5f, 1.0f};
constexpr float kTwoPi = 6.2831853f;
constexpr float kPi = 3.14159265f;
// Frequency ratio of the two motions, indexed by the interval in semitones: 7 selects 3/2.
constexpr std::array<float, 12> kRatios = {1.0f,     16.0f / 15, 9.0f / 8, 6.0f / 5, 5.0f / 4, 4.0f / 3,
                                           7.0f / 5, 3.0f / 2,   8.0f / 5, 5.0f / 3, 9.0f / 5, 15.0f / 8};
constexpr float kSettleSeconds = 1.4f;
constexpr float kTipWaitSeconds = 0.6f;
constexpr float kQuiet = 0.02f;
constexpr float kOverlayScale = 0.92f;

float Length(gfx::Point a, gfx::Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

float RosetteRatio(int intervalClass) {
    // The second remainder brings negative intervals into 0..11: -5 becomes 7.
    return kRatios[std::size_t(((intervalClass % 12) + 12) % 12)];
}

RosetteModel::RosetteModel() {
    arc.reserve(kRosetteArcPoints);
}

void RosetteModel::Step(const SkinRenderFrame& frame) {
    const float t = frame.step;
    // The two loudest sounding voices, list order kept among equals.
    const ActiveNote* first = nullptr;
    const ActiveNote* second = nullptr;
    const int count = std::clamp(frame.notes.count, 0, ActiveNoteList::kEntries);
    for (int i = 0; i < count; ++i) {
        const ActiveNote& note = frame.notes.notes[i];
        if (note.active == 0 || !(note.value > 0.001f))
            continue;
        if (first == nullptr || note.value > first->value) {
            second = first;
            first = &note;
        } else if (second == nullptr || note.value > second->value) {
            second = &note;
        }
    }
    if (first != nullptr) {
        // Folds the pitch into one octave, so the base speed stays between 2.6 and 5.2 turns a
        // second. Pitch 69 leaves 9 and gives about 4.37.
        float h = std::fmod(first->pitch, 12.0f);
        if (h < 0)
            h += 12.0f;
        const float base = 2.6f * std::exp2(h / 12.0f);
        // The interval runs from the louder voice to the other, so its sign matters: 60 with 67
        // gives 7, but 67 with 60 gives -7, which folds to 5. A single voice uses its own pitch
        // class.
        const float iv = std::round(second != nullptr ? second->pitch - first->pitch : first->pitch);
        const int intervalClass = int(((std::int64_t(std::isfinite(iv) ? iv : 0) % 12) + 12) % 12);
        settleTimer += t;
        if (intervalClass != currentClass) {
            pendingClass = intervalClass;
            pendingFlag = true;
        }
        // A new ratio waits until 1.4 s of sounding time have passed since the last change, and
        // then for a moment when the first motion is near its vertical extreme, or 0.6 s at most.
        if (pendingFlag && settleTimer >= kSettleSeconds) {
            tipTimer += t;
            if (std::fabs(std::sin(phaseA)) >= 0.92f || tipTimer >= kTipWaitSeconds) {
                currentClass = pendingClass;
                pendingFlag = false;
                settleTimer = tipTimer = 0;
            }
        }
        const float target = RosetteRatio(currentClass);
        // The first voice sets ratio and speed directly; later ones are approached gradually, so
        // the figure bends rather than jumps.
        if (!initialised) {
            currentClass = intervalClass;
            pendingFlag = false;
            settleTimer = tipTimer = 0;
            initialised = true;
            ratio = RosetteRatio(currentClass);
            frequencyA = std::isfinite(base) ? base : 2.6f;
        } else {
            ratio += (target - ratio) * 0.3f;
            if (std::isfinite(base))
                frequencyA += (base - frequencyA) * 0.06f;
        }
        frequencyB = frequencyA * ratio;
    }
    // Measured before the amplitudes are updated, so an onset can tell whether the figure had died
    // away. It then starts afresh: this arc is not joined to the old end, and the next step with a
    // voice sets its speeds directly.
    const bool quiet = amplitudeA < kQuiet && amplitudeB < kQuiet;
    const auto follow = [t](float& amplitude, float target) {
        if (amplitude < target)
            amplitude += (target - amplitude) * 0.35f;
        amplitude *= std::exp(-t / 4.5f);
    };
    follow(amplitudeA, first != nullptr ? std::min(first->value, 4.0f) : 0.0f);
    follow(amplitudeB, second != nullptr  ? std::min(second->value, 4.0f)
                       : first != nullptr ? 0.85f * std::min(first->value, 4.0f)
                                          : 0.0f);
    energy *= std::exp(-t / 0.16f);
    if (frame.onsetFlag != 0) {
        const float v = std::clamp(frame.onsetStrength, 0.35f, 1.0f);
        if (quiet)
            initialised = hasLastPoint = false;
        pendingA = std::max(pendingA, v);
        pendingB = std::max(pendingB, 0.85f * v);
        kickA += 0.28f;
        kickB -= 0.2f;
        kickRotation += 0.05f;
        energy = std::min(energy + 0.5f + 0.5f * std::clamp(frame.onsetStrength, 0.0f, 1.0f), 1.4f);
    }
    // Each step hands over the fraction k of what is left of a kick, so an onset's push is spread
    // over about 0.22 s and its total does not depend on the step length.
    const float k = 1.0f - std::exp(-t / 0.22f);
    phaseA += k * kickA;
    kickA *= 1.0f - k;
    phaseB += k * kickB;
    kickB *= 1.0f - k;
    rotation += k * kickRotation;
    kickRotation *= 1.0f - k;
    const auto lift = [t, k](float& amplitude, float& pending) {
        if (pending > 0.001f) {
            amplitude = std::max(amplitude + (pending - amplitude) * k, amplitude);
            pending *= std::exp(-t / 4.5f);
        }
    };
    lift(amplitudeA, pendingA);
    lift(amplitudeB, pendingB);
    glow = 1.0f + 1.3f * energy;
    const float g = 1.0f + 0.12f * energy;
    level += (std::min(std::max(amplitudeA, amplitudeB), 1.0f) - level) * 0.08f;
    decayTime = 45.0f - 27.0f * level;
    rotation += t * kPi / 20.0f;
    if (rotation > kTwoPi)
        rotation -= kTwoPi;
    const float cr = std::cos(rotation), sr = std::sin(rotation);
    // Both ends of the step are sampled, u = 0 and u = 1. The phases advance by the same amount
    // after the loop and the amplitudes start from their previous values, so without kicks or
    // rotation one arc begins where the last ended.
    for (int m = 0; m < kRosetteArcSamples; ++m) {
        const float u = float(m) / float(kRosetteArcSamples - 1);
        const float tau = u * t;
        const float a = previousAmplitudeA + (amplitudeA - previousAmplitudeA) * u;
        const float b = previousAmplitudeB + (amplitudeB - previousAmplitudeB) * u;
        const float ta = kTwoPi * frequencyA * tau + phaseA;
        // The minus sign makes the second motion run backwards. At ratio 3/2 it makes three turns
        // while the first makes two, so they line up five times and form five lobes.
        const float tb = -(kTwoPi * frequencyB * tau + phaseB);
        const float px = 0.6f * a * std::cos(ta) + 0.34f * b * std::cos(tb);
        const float py = 0.6f * a * std::sin(ta) + 0.34f * b * std::sin(tb);
        raw_[std::size_t(m)] = {px * cr - py * sr, px * sr + py * cr};
    }
    previousAmplitudeA = amplitudeA;
    previousAmplitudeB = amplitudeB;
    lengths_[0] = 0;
    for (int m = 1; m < kRosetteArcSamples; ++m)
        lengths_[std::size_t(m)] =
            lengths_[std::size_t(m - 1)] + Length(raw_[std::size_t(m)], raw_[std::size_t(m - 1)]);
    if (hasLastPoint) {
        const gfx::Point d = {lastPoint.x - raw_[0].x, lastPoint.y - raw_[0].y};
        const float dl = std::hypot(d.x, d.y);
        // Closes the small gap left by kicks and rotation: the first sample moves exactly onto the
        // last point, and the shift dies out along the arc. Gaps of 0.35 or more stay open. The
        // 1e-4 floor avoids a division by zero when the arc has no length.
        if (dl > 1e-5f && dl < 0.35f) {
            const float lambda = std::min(std::max(lengths_.back() / 3.0f, 1e-4f), 0.09f);
            for (int m = 0; m < kRosetteArcSamples; ++m) {
                const float w = std::exp(-lengths_[std::size_t(m)] / lambda);
                raw_[std::size_t(m)].x += d.x * w;
                raw_[std::size_t(m)].y += d.y * w;
            }
        }
    }
    ResampleArc(float(frame.detailSize));
    lastPoint = raw_.back();
    hasLastPoint = true;
    phaseA = std::fmod(phaseA + kTwoPi * frequencyA * t, kTwoPi);
    phaseB = std::fmod(phaseB + kTwoPi * frequencyB * t, kTwoPi);
    if (!std::isfinite(phaseA) || !std::isfinite(phaseB))
        phaseA = phaseB = 0;
    smallDotStrength = g * std::sqrt(std::max(22.0f * t, 0.0f));
    largeDotStrength = g * std::sqrt(std::max(6.0f * t, 0.0f));
    centreStrength = std::sqrt(std::max(0.25f * t, 0.0f));
}

void RosetteModel::ResampleArc(float edge) {
    float total = 0;
    for (int m = 1; m < kRosetteArcSamples; ++m)
        total += Length(raw_[std::size_t(m)], raw_[std::size_t(m - 1)]);
    // Spreads the points evenly over the arc but at least 1.6 field pixels apart, so a short arc
    // gets fewer dots instead of a bright pile. At edge 900 that minimum is about 0.0036.
    const float spacing = std::max(total / float(kRosetteArcPoints - 1), 1.6f / std::max(edge / 2.0f, 1.0f));
    arc.clear();
    arc.push_back(raw_[0]);
    float walked = 0; // since the last appended point
    for (int m = 1; m < kRosetteArcSamples && int(arc.size()) < kRosetteArcPoints; ++m) {
        const gfx::Point a = raw_[std::size_t(m - 1)], b = raw_[std::size_t(m)];
        const float segment = std::max(Length(a, b), 1e-9f);
        float at = 0; // distance into this segment of the last appended point, or of its start
        // walked carries the distance left over from earlier segments. With spacing 0.3 and two
        // segments of 0.5, points fall at 0.3, then 0.1 and 0.4 into the second segment, that is
        // at 0, 0.3, 0.6 and 0.9 overall.
        while (walked + (segment - at) >= spacing && int(arc.size()) < kRosetteArcPoints) {
            at += spacing - walked;
            const float f = at / segment;
            arc.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
            walked = 0;
        }
        walked += segment - at;
    }
}

bool RosetteRenderer::Usable(const gfx::Canvas* canvas, const gfx::Rect& rect) const {
    // The dot effect and the blender are not tested here: DepositGlowDots returns false without
    // them, and that makes Step fail.
    return canvas != nullptr && rect.right > rect.left && rect.bottom > rect.top &&
           qvskia::skin::GetGlowDotEffect() && GetTrailDecayEffect().effect && GetTrailPresentEffect().effect;
}

bool RosetteRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (!Usable(canvas, rect) || frame.phosphor == nullptr)
        return Fail(Status());
    const int edge = TrailEdge(3, frame.phosphor->detailSize);
    if (!trail_.Ensure(canvas, edge, nullptr))
        return Fail(Status());
    // The model spaces its points in field pixels, so it gets a copy of the frame whose detailSize
    // is the side of the trail.
    SkinRenderFrame atEdge = *frame.phosphor;
    atEdge.detailSize = edge;
    model.Step(atEdge);
    gfx::Canvas* into = trail_.BeginStep(std::exp(-atEdge.step / model.decayTime));
    const float e = float(edge);
    const gfx::Rect field = gfx::Rect::MakeWH(e, e);
    const gfx::Point centre[1] = {{0, 0}};
    // The first failure skips the remaining deposits and the commit, so the trail on show stays
    // that of the last complete step, although the model has already moved on.
    if (into == nullptr ||
        !DepositGlowDots(into, field, centre, kTraceColor, model.centreStrength, 8.4f, scratch_) ||
        !DepositGlowDots(into, field, model.arc, kTraceColor, model.largeDotStrength, 12.0f, scratch_) ||
        !DepositGlowDots(into, field, model.arc, kTraceColor, 0.85f * model.smallDotStrength, 7.0f, scratch_))
        return Fail(Status());
    trail_.Commit();
    return true;
}

bool RosetteRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (!Usable(canvas, rect) || frame.phosphor == nullptr ||
        !trail_.Ensure(canvas, TrailEdge(3, frame.phosphor->detailSize), nullptr))
        return Fail(Status());
    canvas->Save();
    canvas->ClipRect(rect, false);
    gfx::Paint ground;
    ground.SetColor4f(kGround);
    ground.SetBlendMode(gfx::BlendMode::kSrc);
    canvas->DrawRect(rect, ground);
    trail_.Present(canvas, rect);
    // Dividing the dot sizes by the matrix scale keeps them the same in device pixels at any zoom.
    const float c = CanvasMaxScale(canvas);
    qvskia::skin::DrawGlowDots(canvas, rect, model.arc, kTraceColor, std::min(0.24f * model.glow, 1.0f),
                               12.0f / c, kOverlayScale, true, false, &scratch_.dots);
    qvskia::skin::DrawGlowDots(canvas, rect, model.arc, kTraceColor,
                               0.85f * std::min(0.9f * model.glow, 1.0f), 14.0f / c, kOverlayScale, true,
                               false, &scratch_.dots);
    canvas->Restore();
    return true;
}

std::unique_ptr<SkinRenderer> MakeRosetteRenderer(const SkinMakeArgs&) {
    return std::make_unique<RosetteRenderer>();
}
