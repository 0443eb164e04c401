#pragma once

#include "telemetry/telemetry_records.h"

#include <cmath>

struct Engine;

namespace hmviz {

// One kind of telemetry: fills a view from the engine once a frame. UI thread.
class TelemetrySource {
public:
    virtual ~TelemetrySource() = default;
    virtual void Poll(TelemetryView& view, const TelemetryPollContext& context) = 0;
    // Sources that build their particles apart from Poll fill them here.
    virtual void PollParticles(TelemetryView& view, const TelemetryPollContext& context) {
        (void)view;
        (void)context;
    }

    Engine* engine = nullptr; // may be null
};

} // namespace hmviz

// The step the context gives when it is a real one, else a 60 Hz frame.
inline float TelemetryStepSeconds(const TelemetryPollContext& context) {
    constexpr float kDefaultStep = 1.0f / 60.0f;
    return context.dt > 0.0f && std::isfinite(context.dt) ? context.dt : kDefaultStep;
}

// A non-finite sample reaching the visuals reads as silence rather than poisoning every feature.
inline float FiniteOrZero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}
