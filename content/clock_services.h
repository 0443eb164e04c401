#pragma once

// The plug-in core's clock records and functions that the patch drives (the plug-in owns their
// definitions; the patch reads its clock keys into these records and hands them over).

#include <array>
#include <cstdint>

struct Engine;

// 11 clock values read from the patch, in this order.
struct ClockSettings {
    float particlesClock = 0.0f;
    float cloudEngineMode = 0.0f;
    float tempoBpm = 120.0f;
    float bufferSync = 0.0f;
    float bufferLengthSeconds = 6.0f;
    float bufferSyncBeats = 4.0f;
    float cloudTapeMode = 0.0f;
    float cloudPosition = 0.0f;
    std::array<float, 3> headSync{};
};

// The clock-mapped control values of one moment (the patch's head and cloud values).
struct ClockParamSnapshot {
    float cloudSize = 0.0f;
    float cloudDensity = 0.0f;
    std::array<float, 3> headPosition{};
    std::array<float, 3> loopLength{};
    std::array<float, 3> divisionRatio{}; // "headSyncBeats"
};
using ClockHeadValues = ClockParamSnapshot;

// The capture-buffer clock derived from the settings and the host tempo.
struct ClockContext {
    bool synced = false;
    std::int32_t mode = 0;
    double bpm = 120.0;
    double bufferSeconds = 6.0;
    double sampleRate = 48000.0;
    float cloudPosition = 0.0f;
};

// UI thread unless the plug-in says otherwise.
ClockContext BuildClockContext(const ClockSettings& settings, const Engine* engine, double hostTempo,
                               double sampleRate);
void ComputeClockDesign(Engine* engine, const ClockContext& context, const ClockSettings& settings);
void ApplyClockSyncToEngine(Engine* engine, const ClockContext& context, const ClockSettings& settings,
                            const ClockParamSnapshot& snapshot);
float SpeedRatioToNormalized(float ratio);
