#pragma once

#include "skins/framework/frame_context.h"

#include <algorithm>
#include <cmath>
#include <utility>

struct FrameClock;
void BeginVisualFrame(FrameClock& clock, FrameContext* frame, double now, const VisualInputRecord& input);

// Stamps each visual frame with its time: the first frame starts the clock, later frames get the
// time since the previous one, limited so a stall or a burst never makes the simulations jump.
struct FrameClock {
    static constexpr float kDefaultDelta = 1.0f / 30.0f;
    static constexpr float kMinDelta = 1.0f / 120.0f;
    static constexpr float kMaxDelta = 1.0f / 15.0f;
    static constexpr float kPhaseRate = 0.05f;

    double start = 0.0;
    double previous = 0.0;
    bool started = false;
    float slowPhase = 0.0f;

    // UI thread: out becomes the frame at time (seconds) with the pointer copied in.
    void Advance(FrameContext& out, double time, const VisualPointer& pointer) {
        BeginVisualFrame(*this, &out, time, pointer);
    }
};

// Empties a frame to its initial values; its lists keep their capacity, so a frame a tick
// allocates nothing once warm.
inline void ResetFrameContext(FrameContext& frame) {
    auto particles = std::move(frame.particles);
    auto bins = std::move(frame.waveformBins);
    auto stages = std::move(frame.stageWaves);
    auto heads = std::move(frame.heads);
    auto scopeA = std::move(frame.scopeABins);
    auto events = std::move(frame.events);
    auto onsets = std::move(frame.onsets);
    frame = FrameContext{};
    const auto reuse = [](auto& into, auto& from) {
        from.clear();
        into = std::move(from);
    };
    reuse(frame.particles, particles);
    reuse(frame.waveformBins, bins);
    for (std::size_t k = 0; k < stages.size(); ++k) {
        reuse(frame.stageWaves[k], stages[k]);
    }
    reuse(frame.heads, heads);
    reuse(frame.scopeABins, scopeA);
    reuse(frame.events, events);
    reuse(frame.onsets, onsets);
}

// UI thread: builds the frame anew for time now (seconds) and copies the input record into it.
inline void BeginVisualFrame(FrameClock& clock, FrameContext* frame, double now,
                             const VisualInputRecord& input) {
    if (frame == nullptr) {
        return;
    }
    ResetFrameContext(*frame);
    if (!clock.started) {
        clock.started = true;
        clock.start = now;
        clock.previous = now;
    }
    const float d = float(now - clock.previous);
    float delta = FrameClock::kDefaultDelta;
    if (std::isfinite(d) && d > 0.0f) {
        delta = std::clamp(d, FrameClock::kMinDelta, FrameClock::kMaxDelta);
    }
    frame->delta = delta;
    clock.previous = now;
    frame->elapsed = now - clock.start;
    clock.slowPhase += FrameClock::kPhaseRate * delta;
    frame->input = input;
}
