/*
 * Reads the engine's grain records and head getters into arrays the source owns and points the
 * view at them. The view therefore shows new contents after the next Poll and must not outlive the
 * source. Without an engine the pointers are still set but both counts are 0.
 */
#include "telemetry/granular_telemetry_source.h"

#include "engine/engine_getters.h"

#include <algorithm>
#include <cmath>

namespace {

// The head number a grain carries as a float; NaN or a value no int holds reads as head 0.
std::int32_t NearestKind(float v) {
    constexpr float kIntLimit = 2147483648.0f; // 2^31, the first float past INT_MAX
    // Written as a negation so that NaN, which fails both comparisons, also returns 0; converting
    // an out-of-range float to an integer is undefined.
    if (!(v >= -kIntLimit && v < kIntLimit)) {
        return 0;
    }
    // In the default rounding mode halves go to the even neighbour: 1.5 and 2.5 both give 2.
    return std::int32_t(std::nearbyint(v));
}

} // namespace

namespace qvviz {

void GranularTelemetrySource::Poll(TelemetryView& view, const TelemetryPollContext& context) {
    (void)context;
    view.particles = particles_.data();
    view.particleCount = 0;
    view.heads = heads_.data();
    view.headCount = 0;
    if (engine == nullptr) {
        return;
    }
    // n bounds the array accesses below, so a negative result counts as no grains.
    const int n = std::clamp(engine_read_grains(engine, raw_.data(), kMaxGrains), 0, kMaxGrains);
    for (int i = 0; i < n; ++i) {
        const CloudGrainRecord& g = raw_[std::size_t(i)];
        TelemetryParticle& p = particles_[std::size_t(i)];
        p.x = g.start;
        p.y = g.progress;
        p.amplitude = g.triangle;
        p.pan = g.pan;
        p.size = g.size;
        p.kind = NearestKind(g.head);
        p.rate = g.pitchRatio;
    }
    for (int h = 0; h < kCloudHeads; ++h) {
        TelemetryHead& head = heads_[std::size_t(h)];
        head.index = h;
        head.active = engine_get_head_enabled(engine, h) ? 1 : 0;
        head.position = engine_get_head_phase(engine, h);
        head.rate = engine_get_head_rate(engine, h);
        head.pan = CloudHeadPan(h);
    }
    view.particleCount = std::uint64_t(n);
    view.headCount = kCloudHeads;
}

} // namespace qvviz
