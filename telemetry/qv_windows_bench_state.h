#pragma once

#include "telemetry/analysis_telemetry_source.h"

#include <cstdint>

// The Signal Bench's working state on the plug-in side, alive from the bench's activation until it
// is replaced or the editor closes: its own analysis of the bench tap, the engine's cloud telemetry
// switch as it was before the bench turned it on, and the counters the bench shows differences of.
// UI thread.
struct QVWindowsBenchState {
    qvviz::AnalysisTelemetrySource analysis;
    bool cloudTelemetryBefore = false;
    std::uint64_t blocksAtStart = 0;
    std::uint64_t overBudgetAtStart = 0;
    std::uint64_t midiDroppedAtStart = 0;
};
