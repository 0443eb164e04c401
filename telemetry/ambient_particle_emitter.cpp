/*
 * Turns elapsed time and signal level into a fractional particle count, and spends whole units of
 * it on synthetic particles. When one is due, the frame's particle pointer moves to this object's
 * vector, so the view depends on the emitter staying alive and unchanged until its next spawning
 * poll.
 */
#include "telemetry/ambient_particle_emitter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint32_t kSpawnPeriod = 100000;
constexpr double kSpawnStep = 0.03187;
constexpr float kParticleSize = 0.2f;

double Frac(double v) {
    const double f = v - std::trunc(v);
    return f < 0.0 ? f + 1.0 : f;
}

} // namespace

void AmbientParticleEmitter::Advance(TelemetryFrame& frame, const TelemetryPollContext& context) {
    if (!enabled) {
        return;
    }
    TelemetryView& view = frame.view;
    // A step that runs backwards or is not a number adds nothing; it must not stall the drizzle.
    const float dt = std::isfinite(context.dt) ? std::max(context.dt, 0.0f) : 0.0f;
    const float level = std::isfinite(view.level) ? view.level : 0.0f;
    accumulator += std::min(baseRate + levelGain * level, maxRate) * dt;
    accumulator = std::min(accumulator, float(kMaxSpawnPerAdvance));
    if (!(accumulator >= 1.0f)) {
        return;
    }
    ambientParticles.assign(view.particles, view.particles + view.particleCount);
    while (accumulator >= 1.0f) {
        ++spawnCounter;
        accumulator -= 1.0f;
        // Positions follow from the counter alone, so a run is repeatable. Wrapping it at 100000
        // keeps d below 3187, where the fractions stay precise. Count 1 gives d = 0.03187, x =
        // 0.233, y = 0.417 and pan = -0.764.
        const double d = double(spawnCounter % kSpawnPeriod) * kSpawnStep;
        TelemetryParticle p;
        p.x = float(Frac(7.3 * d));
        p.y = float(Frac(13.1 * d));
        p.amplitude = ambientSize;
        p.pan = float(2.0 * Frac(3.7 * d) - 1.0);
        p.size = kParticleSize;
        p.kind = int(3.0 * Frac(5.1 * d)) % 3;
        p.rate = 1.0f;
        ambientParticles.push_back(p);
    }
    view.particles = ambientParticles.data();
    view.particleCount = ambientParticles.size();
}
