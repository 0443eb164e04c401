#pragma once

#include "telemetry/telemetry_source.h"

namespace qvviz {

// Merges a primary source (grains, loops or the cloud's spectrum) with a secondary one (the output
// analysis): the primary's frame, the louder level, and whichever spectral and analysis blocks the
// primary lacks; the secondary's particles stand in when the primary has none. UI thread.
class FallbackTelemetrySource : public hmviz::TelemetrySource {
public:
    void Poll(TelemetryView& view, const TelemetryPollContext& context) override;
    void PollParticles(TelemetryView& view, const TelemetryPollContext& context) override;

    hmviz::TelemetrySource* primary = nullptr;
    hmviz::TelemetrySource* secondary = nullptr;
    TelemetryFrame primaryFrame;
    TelemetryFrame secondaryFrame;
};

} // namespace qvviz
