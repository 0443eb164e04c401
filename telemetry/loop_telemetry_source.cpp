/*
 * Reads the engine's loop records once in Poll and shows each as a head, then as a particle in
 * PollParticles. The second step reuses raw_ and count_ from the first, so it has to follow Poll.
 * The view points into arrays owned by the source.
 */
#include "telemetry/loop_telemetry_source.h"

#include "engine/engine_getters.h"

#include <algorithm>

namespace qvviz {

void LoopTelemetrySource::Poll(TelemetryView& view, const TelemetryPollContext& context) {
    (void)context;
    // Reset before the engine check, so that without an engine PollParticles reports nothing
    // instead of the previous loops.
    count_ = 0;
    view.heads = heads_.data();
    view.headCount = 0;
    if (engine == nullptr) {
        view.particles = particles_.data();
        view.particleCount = 0;
        return;
    }
    count_ = std::clamp(engine_read_loops(engine, raw_.data(), kCloudHeads), 0, kCloudHeads);
    for (int k = 0; k < count_; ++k) {
        const CloudLoopRecord& loop = raw_[std::size_t(k)];
        TelemetryHead& head = heads_[std::size_t(k)];
        // Heads are packed by record, so slot and head number may differ: a first record for head
        // 2 lands in heads_[0] with index 2.
        head.index = loop.head;
        head.active = 1;
        head.position = loop.position;
        head.rate = loop.velocity;
        head.pan = CloudHeadPan(loop.head);
    }
    view.headCount = std::uint64_t(count_);
}

void LoopTelemetrySource::PollParticles(TelemetryView& view, const TelemetryPollContext& context) {
    (void)context;
    for (int k = 0; k < count_; ++k) {
        const CloudLoopRecord& loop = raw_[std::size_t(k)];
        TelemetryParticle& p = particles_[std::size_t(k)];
        p.x = loop.position;
        p.y = 1.0f;
        p.amplitude = loop.one;
        p.pan = CloudHeadPan(loop.head);
        p.size = 0.0f;
        p.kind = loop.head;
        p.rate = 1.0f;
    }
    view.particles = particles_.data();
    view.particleCount = std::uint64_t(count_);
}

} // namespace qvviz
