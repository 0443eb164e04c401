#pragma once

#include "engine/sources/cloud_telemetry.h"
#include "telemetry/telemetry_source.h"

#include <array>

namespace qvviz {

// The cloud's latest grains (or the head engine's segments) and its three heads.
class GranularTelemetrySource : public hmviz::TelemetrySource {
public:
    static constexpr int kMaxGrains = 256;

    void Poll(TelemetryView& view, const TelemetryPollContext& context) override;

private:
    std::array<CloudGrainRecord, kMaxGrains> raw_{};
    std::array<TelemetryParticle, kMaxGrains> particles_{};
    std::array<TelemetryHead, kCloudHeads> heads_{};
};

} // namespace qvviz
