/*
 * Runs one frame of visual telemetry at a time for a hub that owns its sources, combiner, particle
 * emitter and frame. Each poll hands the current engine to the engine-reading sources, picks the
 * primary one from the cloud mode and lets the emitter finish the frame the combiner filled.
 * Counts and values are then taken from that frame, and the particles and heads are copied into
 * the caller's arrays. The tap ring belongs to the caller, so the hub only switches it active or
 * inactive and must let go of it before it is destroyed.
 */
#include "telemetry/telemetry_hub.h"

#include "engine/engine_getters.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <new>

namespace {

constexpr int kLoopMode = 1;
constexpr int kSpectralMode = 3;
// The largest list a source hands out plus one advance's spawn: the ambient storage never grows.
constexpr std::size_t kAmbientCapacity =
    std::size_t(qvviz::GranularTelemetrySource::kMaxGrains + AmbientParticleEmitter::kMaxSpawnPerAdvance);

// Limits a 64-bit count to what an int holds instead of letting it wrap: 5000000000 becomes
// 2147483647, where a plain cast would give 705032704.
std::int32_t ClampCount(std::uint64_t n) {
    return std::int32_t(std::min<std::uint64_t>(n, INT_MAX));
}

// Only marks the ring inactive and leaves hub.tap pointing at it, so callers must overwrite the
// pointer or free the hub next.
void DetachTap(TelemetryHub& hub) {
    if (hub.tap != nullptr) {
        TapRingSetActive(*hub.tap, false);
    }
}

} // namespace

TelemetryHub* TelemetryHubCreate(Engine* engine) {
    try {
        auto hub = std::make_unique<TelemetryHub>();
        hub->engine = engine;
        hub->emitter.current = &hub->combiner;
        // The reserve can throw as well, so it stays inside the try; the unique_ptr then frees the
        // half-built hub.
        hub->emitter.ambientParticles.reserve(kAmbientCapacity);
        return hub.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void TelemetryHubDestroy(TelemetryHub* hub) {
    if (hub == nullptr) {
        return;
    }
    DetachTap(*hub);
    delete hub;
}

void TelemetryHubSetEngine(TelemetryHub* hub, Engine* engine) {
    if (hub != nullptr) {
        hub->engine = engine;
    }
}

void TelemetryHubAttachTap(TelemetryHub* hub, AnalysisTapRing* ring) {
    if (hub == nullptr) {
        return;
    }
    // The old ring is switched off before the new one is switched on, so attaching the same ring
    // again still leaves it active.
    DetachTap(*hub);
    hub->tap = ring;
    hub->analysis.tap = ring;
    if (ring != nullptr) {
        TapRingSetActive(*ring, true);
    }
}

int DiscardCloudEvents(Engine* engine) {
    if (engine == nullptr) {
        return 0;
    }
    std::array<CloudSpliceEvent, kTelemetryFlushEvents> discarded;
    // A negative result from the engine counts as 0. One call makes one read, so events beyond the
    // first 64 stay queued.
    return std::clamp(engine_read_cloud_events(engine, discarded.data(), kTelemetryFlushEvents), 0,
                      kTelemetryFlushEvents);
}

int TelemetryHubFlushEvents(TelemetryHub* hub) {
    return hub != nullptr ? DiscardCloudEvents(hub->engine) : 0;
}

TelemetrySummary TelemetryHubPoll(TelemetryHub* hub, float dt, float sampleRate, float passThrough,
                                  TelemetryParticle* particlesOut, int maxParticles, TelemetryHead* headsOut,
                                  int maxHeads) {
    TelemetrySummary summary;
    if (hub == nullptr) {
        return summary;
    }
    hub->granular.engine = hub->engine;
    hub->loop.engine = hub->engine;
    hub->spectral.engine = hub->engine;

    TelemetryPollContext context;
    context.dt = dt;
    context.sampleRate = sampleRate;
    context.cloudMode = hub->engine != nullptr ? engine_get_cloud_mode(hub->engine) : 0;
    context.passThrough = passThrough;

    qvviz::FallbackTelemetrySource& combiner = hub->combiner;
    // The choice is made afresh on each poll, so a mode change shows on the next frame. Without an
    // engine the mode is 0, which takes the granular source.
    switch (context.cloudMode) {
    case kLoopMode:
        combiner.primary = &hub->loop;
        break;
    case kSpectralMode:
        combiner.primary = &hub->spectral;
        break;
    default:
        combiner.primary = &hub->granular;
        break;
    }
    combiner.secondary = &hub->analysis;
    AmbientParticleEmitter& emitter = hub->emitter;
    emitter.current = &combiner;

    // Starting from a blank frame keeps last frame's values out of fields no source fills this
    // time. Clearing the ambient list keeps its reserved capacity.
    hub->frame = TelemetryFrame{};
    emitter.ambientParticles.clear();
    emitter.current->Poll(hub->frame.view, context);
    emitter.current->PollParticles(hub->frame.view, context);
    emitter.Advance(hub->frame, context);

    const TelemetryView& view = hub->frame.view;
    TelemetryHubStats& stats = hub->stats;
    stats.primaryParticles = ClampCount(combiner.primaryFrame.view.particleCount);
    stats.secondaryParticles = ClampCount(combiner.secondaryFrame.view.particleCount);
    // With 0 primary, 12 secondary and 20 particles in the finished view, 12 count as used, 8 as
    // ambient, and primaryEmpty is 1.
    stats.usedParticles = stats.primaryParticles != 0 ? stats.primaryParticles : stats.secondaryParticles;
    stats.ambientParticles = std::max(ClampCount(view.particleCount) - stats.usedParticles, 0);
    stats.primaryEmpty = stats.primaryParticles == 0 ? 1 : 0;

    summary.level = view.level;
    summary.flags = view.flags;
    summary.kind = view.kind;
    summary.bands = view.spectral.bands;
    summary.centroid = view.spectral.centroid;
    summary.flatness = view.spectral.flatness;
    summary.rolloff = view.spectral.rolloff;
    summary.transient = view.analysis.transient;
    summary.harmonic = view.analysis.harmonic;
    summary.width = view.analysis.width;
    summary.correlation = view.analysis.correlation;

    // The view's pointers are good only until the next poll, hence the copy. Without an array or
    // room the count stays 0, even if the view holds particles.
    if (particlesOut != nullptr && maxParticles > 0) {
        summary.particleCount = std::min(maxParticles, ClampCount(view.particleCount));
        std::copy_n(view.particles, summary.particleCount, particlesOut);
    }
    if (headsOut != nullptr && maxHeads > 0) {
        summary.headCount = std::min(maxHeads, ClampCount(view.headCount));
        std::copy_n(view.heads, summary.headCount, headsOut);
    }
    return summary;
}

TelemetryHubStats TelemetryHubGetStats(const TelemetryHub* hub) {
    return hub != nullptr ? hub->stats : TelemetryHubStats{};
}
