#pragma once

#include "skins/framework/frame_context.h"

#include <algorithm>
#include <cmath>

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
};

// UI thread: builds the frame anew for time now (seconds) and copies the input record into it.
inline void BeginVisualFrame(FrameClock& clock, FrameContext* frame, double now,
                             const VisualInputRecord& input) {
    if (frame == nullptr) {
        return;
    }
    *frame = FrameContext{};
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
