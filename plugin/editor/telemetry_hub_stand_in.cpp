/*
 * Gathers what the editor's visuals show: each poll copies grains and head states from the engine
 * into the caller's arrays and empties the attached analysis tap. The samples read from the tap
 * are thrown away and only their number is kept. Running totals live in the hub and come out
 * through TelemetryHubGetStats, while the summary of a poll covers that poll alone. The hub
 * borrows the engine and the ring and frees neither.
 */
#include "plugin/editor/telemetry_hub_stand_in.h"

#include "engine/display_event_ring.h"
#include "engine/engine_api.h"
#include "engine/engine_getters.h"
#include "engine/sources/cloud_telemetry.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>

namespace {
constexpr int kMaxGrains = 96;
constexpr int kHeads = 3;
constexpr int kDrainFrames = 1024;

// Caps at INT_MAX rather than the unsigned maximum, so a count of 3000000000 is reported as
// 2147483647 and stays positive if the word is read as a signed int.
std::uint32_t Saturate(std::uint64_t v) {
    return std::uint32_t(std::min<std::uint64_t>(v, INT_MAX));
}
} // namespace

struct TelemetryHub {
    Engine* engine = nullptr;
    AnalysisTapRing* tap = nullptr;
    double seconds = 0.0;
    std::uint64_t polls = 0;
    std::uint64_t particles = 0;
    std::uint64_t heads = 0;
    std::uint64_t tapFrames = 0;
    // Scratch space that each poll overwrites; kept in the hub so that polling neither allocates
    // nor puts these arrays on the stack.
    std::array<CloudGrainRecord, kMaxGrains> grains{};
    std::array<float, kDrainFrames> drainLeft{};
    std::array<float, kDrainFrames> drainRight{};
};

TelemetryHub* TelemetryHubCreate(Engine* engine) {
    auto* hub = new (std::nothrow) TelemetryHub;
    if (hub != nullptr) {
        hub->engine = engine;
    }
    return hub;
}

void TelemetryHubDestroy(TelemetryHub* hub) {
    if (hub == nullptr) {
        return;
    }
    // The ring is switched off but not freed, so it must still exist when the hub is destroyed.
    if (hub->tap != nullptr) {
        TapRingSetActive(*hub->tap, false);
    }
    delete hub;
}

void TelemetryHubAttachTap(TelemetryHub* hub, AnalysisTapRing* ring) {
    if (hub == nullptr) {
        return;
    }
    // The old ring is switched off before the new one is switched on. Attaching the same ring
    // again therefore leaves it active, and a null ring simply detaches.
    if (hub->tap != nullptr) {
        TapRingSetActive(*hub->tap, false);
    }
    hub->tap = ring;
    if (ring != nullptr) {
        TapRingSetActive(*ring, true);
    }
}

void TelemetryHubSetEngine(TelemetryHub* hub, Engine* engine) {
    if (hub != nullptr) {
        hub->engine = engine;
    }
}

// Drains the editor's own copy of the display events (the audio thread drains the ring itself).
void TelemetryHubFlushEvents(TelemetryHub* hub) {
    if (hub == nullptr || hub->engine == nullptr) {
        return;
    }
    constexpr int kFlushEvents = 64;
    std::array<DisplayEvent, kFlushEvents> events{};
    // One call asks for at most 64 events, and they are discarded with the local array.
    engine_drain_display_copy(hub->engine, events.data(), kFlushEvents);
}

TelemetrySummary TelemetryHubPoll(TelemetryHub* hub, float delta, float sampleRate, float viewValue,
                                  TelemetryParticle* particles, int particleRoom, TelemetryHead* heads,
                                  int headRoom) {
    (void)sampleRate;
    (void)viewValue;
    TelemetrySummary summary;
    if (hub == nullptr) {
        return summary;
    }
    hub->seconds += delta;
    ++hub->polls;
    int copied = 0;
    if (particles != nullptr && particleRoom > 0 && hub->engine != nullptr) {
        // The smaller of the caller's room and the scratch array limits the read: room for 320
        // particles still asks for only 96 grains.
        const int n = engine_read_grains(hub->engine, hub->grains.data(), std::min(kMaxGrains, particleRoom));
        for (int i = 0; i < n; ++i) {
            // Copies the first 28 bytes of the record, the size of a TelemetryParticle, without
            // converting any field.
            std::memcpy(particles[i].words, &hub->grains[std::size_t(i)], sizeof(TelemetryParticle));
        }
        copied = n;
    }
    int headCount = 0;
    if (heads != nullptr && hub->engine != nullptr) {
        // A negative room becomes 0 and a room of 5 becomes 3, so the loop stays within both the
        // caller's array and the head count.
        headCount = std::clamp(headRoom, 0, kHeads);
        for (int h = 0; h < headCount; ++h) {
            heads[h].index = h;
            heads[h].active = engine_get_head_enabled(hub->engine, h) ? 1 : 0;
            heads[h].position = engine_get_head_phase(hub->engine, h);
            heads[h].rate = engine_get_head_rate(hub->engine, h);
            heads[h].shape = 0.0f;
        }
    }
    std::uint64_t drained = 0;
    if (hub->tap != nullptr) {
        int k = 0;
        // Reads in blocks of up to 1024 frames until the ring returns nothing. This runs even
        // without an engine, since the tap is independent of it.
        while ((k = hub->tap->Read(hub->drainLeft.data(), hub->drainRight.data(), kDrainFrames, false)) > 0) {
            drained += std::uint64_t(k);
        }
    }
    hub->particles += std::uint64_t(copied);
    hub->heads += std::uint64_t(headCount);
    hub->tapFrames += drained;
    summary.words[0] = std::uint32_t(copied);
    summary.words[1] = std::uint32_t(headCount);
    summary.words[3] = Saturate(drained);
    return summary;
}

TelemetryHubStats TelemetryHubGetStats(const TelemetryHub* hub) {
    TelemetryHubStats stats;
    if (hub == nullptr) {
        return stats;
    }
    stats.words[0] = Saturate(hub->polls);
    stats.words[1] = Saturate(hub->particles);
    stats.words[2] = Saturate(hub->heads);
    stats.words[3] = Saturate(hub->tapFrames);
    stats.words[4] = hub->tap != nullptr ? 1u : 0u;
    return stats;
}
