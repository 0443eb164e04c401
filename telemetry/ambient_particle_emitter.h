#pragma once

#include "telemetry/telemetry_source.h"

#include <vector>

// Tops the frame's particles up with a slow, level-driven drizzle of synthetic ones (3 to 10 a
// second), so a quiet instrument still gives the skins something to draw. UI thread.
struct AmbientParticleEmitter {
    // The most particles one poll adds: ten seconds' worth at the top rate. A stalled UI or a wild
    // frame step then costs one short burst, never an unbounded list.
    static constexpr int kMaxSpawnPerAdvance = 100;

    // Keeps the source's list untouched until a particle is due, then copies it and appends.
    void Advance(TelemetryFrame& frame, const TelemetryPollContext& context);

    hmviz::TelemetrySource* current = nullptr; // what the hub polls: always its combiner
    bool enabled = true;
    float baseRate = 3.0f;  // particles a second in silence
    float levelGain = 6.0f; // more a second per unit of level
    float maxRate = 10.0f;
    float ambientSize = 0.22f; // amplitude of an ambient particle
    std::vector<TelemetryParticle> ambientParticles;
    float accumulator = 0.0f;
    std::uint32_t spawnCounter = 0;
};
