#pragma once

#include <array>
#include <cstdint>

// The records the telemetry sources fill, the hub merges and the plug-in copies out for the visuals.
// Layouts are fixed: the editor side and the sources share them word for word.

// One thing to draw: a grain, a loop head or a spectral peak.
struct TelemetryParticle {
    float x = 0.0f;         // 0..1: buffer position, peak bin / 1024 or loop position
    float y = 0.0f;         // 0..1: grain phase, peak phase in turns; 1 for loop particles
    float amplitude = 0.0f; // 0..1
    float pan = 0.0f;       // -1..1
    float size = 0.0f;      // 0..1
    std::int32_t kind = 0;  // head 0..2, loop head, peak bin mod 3; -1 for head-engine segments
    float rate = 1.0f;      // playback or pitch ratio
};
static_assert(sizeof(TelemetryParticle) == 28);

struct TelemetryHead {
    std::int32_t index = 0;
    std::uint8_t active = 0;
    float position = 0.0f; // phase 0..1
    float rate = 0.0f;
    float pan = 0.0f;
};
static_assert(sizeof(TelemetryHead) == 20);

inline constexpr int kCloudHeads = 3;

// The cloud heads sit centre, left and right; a head number outside 0..2 takes the nearest one's.
inline float CloudHeadPan(int head) {
    constexpr float kPans[kCloudHeads] = {0.0f, -0.6f, 0.6f};
    return kPans[head < 0 ? 0 : (head > 2 ? 2 : head)];
}

inline constexpr int kTelemetryBands = 8;
inline constexpr int kTelemetryAnalysisWords = 16;
inline constexpr std::uint32_t kTelemetryFrameKind = 1;
inline constexpr std::uint32_t kSpectralValid = 1u << 0;
inline constexpr std::uint32_t kAnalysisValid = 1u << 2;

struct TelemetrySpectralBlock {
    std::array<float, kTelemetryBands> bands{}; // 0..1
    float centroid = 0.0f;                      // 0..1 of Nyquist
    float flatness = 0.0f;                      // 0..1
    float rolloff = 0.0f;                       // 0..1 of Nyquist
    std::array<float, 4> spare{};
};

struct TelemetryAnalysisBlock {
    float transient = 0.0f;   // 0..1
    float harmonic = 0.0f;    // 0..1
    float width = 0.0f;       // 0..1
    float correlation = 0.0f; // -1..1
    std::array<float, kTelemetryAnalysisWords - 4> spare{};
};
static_assert(sizeof(TelemetryAnalysisBlock) == kTelemetryAnalysisWords * sizeof(float));

// What one source fills. Particle and head pointers point into the source or the hub and stay
// valid until that source's next poll.
struct TelemetryView {
    std::uint32_t kind = kTelemetryFrameKind;
    std::uint32_t flags = 0; // kSpectralValid, kAnalysisValid
    const TelemetryParticle* particles = nullptr;
    std::uint64_t particleCount = 0;
    const TelemetryHead* heads = nullptr;
    std::uint64_t headCount = 0;
    float level = 0.0f; // 0..1
    TelemetrySpectralBlock spectral;
    TelemetryAnalysisBlock analysis;
};

struct TelemetryEvent {
    std::array<std::uint32_t, 4> words{};
};

// A view and room for cloud events, which no source fills: they stay zero.
struct TelemetryFrame {
    static constexpr int kEvents = 64;
    TelemetryView view;
    std::array<TelemetryEvent, kEvents> events{};
    std::uint32_t eventCount = 0;
};

// What one poll hands out besides the particle and head arrays.
struct TelemetrySummary {
    std::int32_t particleCount = 0; // copied out
    std::int32_t headCount = 0;     // copied out
    float level = 0.0f;
    std::uint32_t flags = 0;
    std::uint32_t kind = 0;
    std::array<float, kTelemetryBands> bands{};
    float centroid = 0.0f;
    float flatness = 0.0f;
    float rolloff = 0.0f;
    float transient = 0.0f;
    float harmonic = 0.0f;
    float width = 0.0f;
    float correlation = 0.0f;
};
static_assert(sizeof(TelemetrySummary) == 80);

struct TelemetryHubStats {
    std::int32_t primaryParticles = 0;
    std::int32_t secondaryParticles = 0;
    std::int32_t usedParticles = 0;
    std::int32_t ambientParticles = 0;
    std::uint8_t primaryEmpty = 0;
};
static_assert(sizeof(TelemetryHubStats) == 20);

struct TelemetryPollContext {
    float dt = 0.0f; // seconds since the last frame
    float sampleRate = 48000.0f;
    std::uint32_t reserved = 0;
    std::int32_t cloudMode = 0; // the engine's cloud engine mode
    float passThrough = 0.0f;   // handed through from the caller; no source reads it
};
