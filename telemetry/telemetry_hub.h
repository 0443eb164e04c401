#pragma once

#include "bridge/output_tap_ring.h"
#include "telemetry/ambient_particle_emitter.h"
#include "telemetry/analysis_telemetry_source.h"
#include "telemetry/fallback_telemetry_source.h"
#include "telemetry/granular_telemetry_source.h"
#include "telemetry/loop_telemetry_source.h"
#include "telemetry/spectral_telemetry_source.h"
#include "telemetry/telemetry_records.h"

// The telemetry of one open editor's visuals: once a frame it polls the primary source the cloud's
// engine mode picks (grains, loops or the cloud's spectrum), merges it with the analysis of the
// output tap, tops the particles up with ambient ones and copies the result out.
//
// The plug-in's editor host owns one hub and calls these entry points from its analysis pull; all
// run on the UI thread, and each accepts a null hub. Nothing here allocates once the hub exists.
struct TelemetryHub {
    Engine* engine = nullptr;
    qvviz::GranularTelemetrySource granular;
    qvviz::LoopTelemetrySource loop;
    qvviz::SpectralTelemetrySource spectral;
    qvviz::AnalysisTelemetrySource analysis;
    qvviz::FallbackTelemetrySource combiner;
    AnalysisTapRing* tap = nullptr;
    AmbientParticleEmitter emitter;
    TelemetryFrame frame;
    TelemetryHubStats stats;
};

inline constexpr int kTelemetryFlushEvents = 64;

// A new hub reading the engine (may be null), ambient particles on; null when out of memory (the
// caller tries again on a later frame).
TelemetryHub* TelemetryHubCreate(Engine* engine);
// Closes the attached tap's reader side and frees the hub.
void TelemetryHubDestroy(TelemetryHub* hub);
// The engine the next polls read.
void TelemetryHubSetEngine(TelemetryHub* hub, Engine* engine);
// Detaches the previous tap and opens the new one (may be null) as this hub's reader.
void TelemetryHubAttachTap(TelemetryHub* hub, AnalysisTapRing* ring);
// Discards up to 64 pending cloud events so the visuals start fresh; returns how many.
int TelemetryHubFlushEvents(TelemetryHub* hub);
// The same for any reader of the engine (may be null); returns how many were discarded.
int DiscardCloudEvents(Engine* engine);
// One frame of telemetry: dt in seconds since the last frame, the sample rate the bands are
// measured against, a value handed through to the sources. Copies at most maxParticles particles
// and maxHeads heads (a null array copies none); they stay valid until the caller overwrites them.
TelemetrySummary TelemetryHubPoll(TelemetryHub* hub, float dt, float sampleRate, float passThrough,
                                  TelemetryParticle* particlesOut, int maxParticles, TelemetryHead* headsOut,
                                  int maxHeads);
// Where the last poll's particles came from; all zero without a hub.
TelemetryHubStats TelemetryHubGetStats(const TelemetryHub* hub);
