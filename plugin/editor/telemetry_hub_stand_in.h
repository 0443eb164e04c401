#pragma once

#include "plugin/output/output_tap_ring.h"

#include <cstdint>

// The least of the visuals' telemetry hub that the analysis frames need, until the telemetry code
// provides it: the hub reads the cloud's grains and heads from the engine and drains the analysis
// tap it is attached to. UI thread.

struct Engine;
struct TelemetryHub;

struct TelemetryParticle {
    float words[7] = {};
};
static_assert(sizeof(TelemetryParticle) == 28);

struct TelemetryHead {
    std::int32_t index = 0;
    std::uint8_t active = 0;
    float position = 0.0f;
    float rate = 0.0f;
    float shape = 0.0f;
};
static_assert(sizeof(TelemetryHead) == 20);

struct TelemetrySummary {
    std::uint32_t words[20] = {}; // 0 particles copied, 1 heads copied, 3 frames drained from the tap
};
static_assert(sizeof(TelemetrySummary) == 80);

struct TelemetryHubStats {
    std::uint32_t words[5] = {}; // 0 polls, 1 particles, 2 heads, 3 tap frames, 4 low byte: tap open
};
static_assert(sizeof(TelemetryHubStats) == 20);

TelemetryHub* TelemetryHubCreate(Engine* engine);
void TelemetryHubDestroy(TelemetryHub* hub);
void TelemetryHubAttachTap(TelemetryHub* hub, AnalysisTapRing* ring);
void TelemetryHubSetEngine(TelemetryHub* hub, Engine* engine);
void TelemetryHubFlushEvents(TelemetryHub* hub);
TelemetrySummary TelemetryHubPoll(TelemetryHub* hub, float delta, float sampleRate, float viewValue,
                                  TelemetryParticle* particles, int particleRoom, TelemetryHead* heads,
                                  int headRoom);
TelemetryHubStats TelemetryHubGetStats(const TelemetryHub* hub);
