/*
 * Simulates four spring-driven pens and draws their recent paths as scrolling traces. The model's
 * Step adds onset kicks to the lane velocities, reads the note levels, moves each pen, and then
 * writes the pens into ring buffers at a fixed rate. Draw unrolls those rings from newest to
 * oldest and joins the newest sample to a fixed pivot on the right. All lanes share one scroll
 * fraction, which slides the traces smoothly between writes, so their write indices must advance
 * together.
 */
#include "skins/phosphor/seismograph_renderer.h"

#include <algorithm>
#include <cmath>

using namespace qvskia::phosphor;

namespace {

struct LaneStyle {
    float baseline;
    float tremorSeed;
    float color[3];
};
// Baselines lie 0.48 apart and a pen swings 0.21 at most, so neighbouring traces cannot cross. The
// differing seeds give each lane its own tremor frequencies.
constexpr LaneStyle kLanes[kSeismographLanes] = {{0.72f, 0.7f, {0.55f, 0.92f, 1.0f}},
                                                 {0.24f, 0.95f, {0.22f, 0.62f, 1.0f}},
                                                 {-0.24f, 0.6f, {0.2f, 0.78f, 0.78f}},
                                                 {-0.72f, 1.15f, {0.12f, 0.32f, 0.95f}}};
constexpr float kGridColor[3] = {0.3f, 0.55f, 0.62f};
// Bounds the spring's integration step: with this stiffness and damping it settles at 0.05 s but
// would grow without limit at 0.1 s. It also caps the samples written after a long frame.
constexpr float kMaxStep = 0.05f;
constexpr float kPenSwing = 0.21f; // the pen stays within baseline +- this
constexpr float kSpringStiffness = 260.0f;
constexpr float kSpringDamping = 13.0f;
constexpr float kNewestX = 0.8f;
constexpr float kLeftX = -0.95f;
constexpr float kPivotX = 0.95f;

} // namespace

float SeismographBaseline(int lane) {
    return kLanes[std::clamp(lane, 0, kSeismographLanes - 1)].baseline;
}

SeismographModel::SeismographModel() {
    for (int i = 0; i < kSeismographLanes; ++i) {
        lanes[std::size_t(i)].penY = kLanes[i].baseline;
        lanes[std::size_t(i)].samples.fill(kLanes[i].baseline);
    }
}

void SeismographModel::Step(const SkinRenderFrame& frame) {
    const float t = std::min(frame.step, kMaxStep);
    const float tau = float(frame.time);
    // Kicks range from 2.45 to 7 and add up when a slot has several onsets. The unsigned cast
    // turns a negative slot into a large number, so one comparison rejects both ends.
    for (const NoteOnset& onset : frame.onsets)
        if (std::uint32_t(onset.slot) < kSeismographLanes)
            lanes[std::size_t(onset.slot)].velocity +=
                (std::clamp(onset.velocity, 0.0f, 1.0f) * 0.65f + 0.35f) * 7.0f;
    // Slots without a note stay at 0, which lets their envelopes fall.
    float levels[kSeismographLanes] = {};
    const int count = std::clamp(frame.notes.count, 0, ActiveNoteList::kEntries);
    for (int i = 0; i < count; ++i) {
        const ActiveNote& note = frame.notes.notes[i];
        if (std::uint32_t(note.slot) < kSeismographLanes)
            levels[note.slot] = std::clamp(note.value, 0.0f, 1.0f);
    }
    const float k = 1.0f - std::exp(-t / 1.4f);
    for (int i = 0; i < kSeismographLanes; ++i) {
        SeismographLane& lane = lanes[std::size_t(i)];
        const float level = levels[i];
        const float q = kLanes[i].tremorSeed;
        // Rises fast and falls slower: from 0 to a level of 1 the envelope reads 0.78 and then
        // 0.95 on successive steps, while a release closes 0.3 of the gap.
        lane.envelope += (level - lane.envelope) * (level > lane.envelope ? 0.78f : 0.3f);
        const float d = (level - lane.previousLevel) * 3.0f;
        lane.previousLevel = level;
        lane.slowEnvelope += (lane.envelope - lane.slowEnvelope) * k;
        // Sustained loudness lowers the drive. With the envelope at 1, a fresh note gives
        // tanh(1.3) = 0.86; once the slow envelope has caught up, the divisor is 2.43 and the
        // drive sinks to 0.49.
        const float excess = std::max(lane.slowEnvelope - 0.35f, 0.0f);
        lane.velocity += (-kSpringStiffness * lane.displacement - kSpringDamping * lane.velocity) * t;
        // Uses the velocity just updated; this order is what keeps the spring stable at the
        // largest step.
        lane.displacement += lane.velocity * t;
        const float drive = std::tanh(1.3f * lane.envelope / (1.0f + 2.2f * excess));
        // The two sines sum to at most 1.6, so the tremor stays within 0.051 at full envelope and
        // 0.006 in silence, where the pen still quivers.
        const float tremor =
            (0.6f * std::sin((67.0f * q + 53.0f) * tau + 1.7f) + std::sin((40.0f * q + 31.0f) * tau)) / 1.6f *
            0.05f * (0.9f * lane.envelope + 0.12f);
        lane.penY =
            kPenSwing * std::tanh(0.5f * drive + lane.displacement + std::clamp(d, -0.6f, 0.6f) + tremor) +
            kLanes[i].baseline;
        if (!std::isfinite(lane.penY)) { // a runaway spring from hostile input: settle the lane
            lane.displacement = lane.velocity = 0;
            lane.penY = kLanes[i].baseline;
        }
    }
    // A step of 1/60 s adds 1.87 samples, so one call may write the same pen position more than
    // once. The remainder below 1 carries over and keeps the average rate exact.
    scroll += kSeismographSampleRate * t;
    while (scroll >= 1.0f) {
        for (SeismographLane& lane : lanes) {
            lane.samples[std::size_t(lane.writeIndex)] = lane.penY;
            lane.writeIndex = (lane.writeIndex + 1) % kSeismographSamples;
        }
        scroll -= 1.0f;
    }
}

SeismographRenderer::SeismographRenderer() {
    trace_.reserve(kSeismographSamples);
}

bool SeismographRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (!CanDrawTraces(canvas, rect) || frame.phosphor == nullptr)
        return Fail("Seismograph glow dot effect unavailable");
    model.Step(*frame.phosphor);
    return true;
}

bool SeismographRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (!CanDrawTraces(canvas, rect))
        return Fail("Seismograph glow dot effect unavailable");
    canvas->Save();
    canvas->ClipRect(rect, false);
    FillPhosphorBackground(canvas, rect);
    for (const LaneStyle& lane : kLanes)
        for (const float o : {-0.5f, 0.0f, 0.5f}) {
            const float y = lane.baseline + kPenSwing * o;
            DrawPhosphorLine(canvas, rect, {kLeftX, y}, {kNewestX, y}, kGridColor, 0.045f, scratch_);
        }
    for (const float y : {0.95f, -0.95f, 0.48f, 0.0f, -0.48f})
        DrawPhosphorLine(canvas, rect, {kLeftX, y}, {kNewestX, y}, kGridColor, 0.1f, scratch_);
    const float scroll = model.scroll;
    // One line for each second of samples, 0.35 apart in x. The sixth falls at about -0.95 and the
    // next would pass -1, which ends the loop.
    for (int k = 0; 112 * k < 1008; ++k) {
        const float x = kNewestX - (112.0f * float(k) + scroll) * kSeismographSampleStep;
        if (x < -1.0f)
            break;
        DrawPhosphorLine(canvas, rect, {x, 0.95f}, {x, -0.95f}, kGridColor, k % 3 == 0 ? 0.09f : 0.045f,
                         scratch_);
    }
    const float s = qvskia::skin::ComputeTraceScale(canvas, rect);
    // Unlike Step, Draw accepts a frame without phosphor data and then takes the pointer from the
    // context.
    const VisualPointer& pointer = frame.phosphor != nullptr ? frame.phosphor->pointer : frame.context.input;
    for (int i = 0; i < kSeismographLanes; ++i) {
        const SeismographLane& lane = model.lanes[std::size_t(i)];
        const LaneStyle& style = kLanes[i];
        float u = 1.0f;
        if (pointer.flag != 0) {
            // Converts the baseline from -1..1 with y up to the pointer's 0..1 with y down: 0.72
            // becomes 0.14. A touch there at pressure 1 brightens that lane by 1.35 and the lowest
            // by 1.04.
            const float v = pointer.touchY - (1.0f - style.baseline) * 0.5f;
            u = 1.0f + std::exp(-v * v / 0.245f) * 0.35f * pointer.pressure;
        }
        trace_.clear();
        for (int a = 0; a < kSeismographSamples; ++a) {
            // The remainder of a negative number is negative in C++, hence the added length: with
            // writeIndex 0, the newest sample is found at 559.
            const int index =
                ((lane.writeIndex - 1 - a) % kSeismographSamples + kSeismographSamples) % kSeismographSamples;
            trace_.push_back(
                {kNewestX - (float(a) + scroll) * kSeismographSampleStep, lane.samples[std::size_t(index)]});
        }
        qvskia::skin::DrawGlowDots(canvas, rect, trace_, style.color, 0.16f * u, 6.0f * s, 1.0f, false, false,
                                   &scratch_.dots);
        DrawPhosphorPolyline(canvas, rect, trace_, style.color, 0.85f * u, 1.0f, false, false, scratch_);
        // Taken from the stored sample rather than penY, so the arm meets the first point of the
        // trace exactly.
        const gfx::Point tip = {kNewestX - scroll * kSeismographSampleStep, lane.Newest()};
        const gfx::Point arm[2] = {{kPivotX, style.baseline}, tip};
        qvskia::skin::DrawGlowDots(canvas, rect, arm, style.color, 0.3f * u, 8.0f * s, 1.0f, false, false,
                                   &scratch_.dots);
        DrawPhosphorPolyline(canvas, rect, arm, style.color, 0.95f * u, 1.0f, false, false, scratch_);
        const float a = std::min(0.6f * std::fabs(lane.displacement), 1.0f);
        const gfx::Point pen[1] = {tip};
        qvskia::skin::DrawGlowDots(canvas, rect, pen, style.color, std::min((a + 1.0f) * 0.85f * u, 1.0f),
                                   (0.4f * a + 1.0f) * 20.0f * s, 1.0f, false, false, &scratch_.dots);
    }
    canvas->Restore();
    return true;
}

std::unique_ptr<SkinRenderer> MakeSeismographRenderer(const SkinMakeArgs&) {
    return std::make_unique<SeismographRenderer>();
}
