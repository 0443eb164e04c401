#pragma once

#include "engine/sources/cloud_telemetry.h"
#include "telemetry/telemetry_source.h"

#include <array>

namespace qvviz {

// The loop heads of the capture buffer, as heads and as particles.
class LoopTelemetrySource : public hmviz::TelemetrySource {
public:
    void Poll(TelemetryView& view, const TelemetryPollContext& context) override;
    void PollParticles(TelemetryView& view, const TelemetryPollContext& context) override;

private:
    std::array<CloudLoopRecord, kCloudHeads> raw_{};
    std::array<TelemetryParticle, kCloudHeads> particles_{};
    std::array<TelemetryHead, kCloudHeads> heads_{};
    int count_ = 0;
};

} // namespace qvviz
