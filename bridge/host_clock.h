#pragma once

#include "bridge/clock_settings.h"

#include <array>
#include <cstdint>

struct Engine;

// Tempo logic of the cloud's tape: musical divisions of the buffer, and the mapping of the cloud and
// head controls through the clock before they reach the engine.
namespace host_clock {

// Beats of each division index 0..15; the step list adds 1/16, 1/32 and 1/64.
extern const std::array<double, 16> kDivisionBeats;
extern const std::array<float, 10> kSpeedRatios;

// Kinds of clock-mapped value.
enum Kind : int { kCloudPosition = 0, kCloudSize = 1, kCloudDensity = 2, kHeadPosition = 3, kLoopLength = 4 };

} // namespace host_clock

struct QuantizedTime {
    std::int32_t requestedIndex = 0;
    std::int32_t usedIndex = 0;
    double seconds = 0.0;
    double limit = 0.0;
    bool clamped = false;
};

// Values of the clock-mapped parameters at one moment.
struct ClockParamSnapshot {
    float cloudSize = 0.0f;
    float cloudDensity = 0.0f;
    std::array<float, 3> headPosition{};
    std::array<float, 3> loopLength{};
    std::array<float, 3> divisionRatio{};
};

ClockContext BuildClockContext(const ClockSettings& settings, const Engine* engine, double hostTempo,
                               double sampleRate);
QuantizedTime QuantizeTime(const ClockContext& context, int kind, double value);
float MapSyncedValue(const ClockContext& context, int kind, float value);
float SpeedRatioToNormalized(float ratio);
std::int32_t NormalizedToStepIndex(float value);
float DivisionFromNormalized(float value);
// Speed ratio of a head's Div parameter (0.5 is no ratio; the ends are -0.25 and 0.25).
float HeadDivisionRatio(double divValue);
// Pushes the tempo and every clock-mapped control into the engine.
void ApplyClockSyncToEngine(Engine* engine, const ClockContext& context, const ClockSettings& settings,
                            const ClockParamSnapshot& snapshot);

// The twelve snap tables of a clock design: 0 cloud size, 1 density, 2 position, 3 + h head position,
// 6 + h head division, 9 + h head loop length.
struct SnapList {
    static constexpr int kMaxPoints = 24;
    std::array<float, kMaxPoints> points{};
    std::array<float, kMaxPoints> values{};
    int count = 0;
    void Add(float point, float value);
};
struct ClockDesign {
    static constexpr int kSlots = 12;
    std::array<SnapList, kSlots> slots{};
};

// The design for a context; pure, so it can be checked without an engine.
ClockDesign BuildClockDesign(const ClockContext& context, const ClockSettings& settings);
// Computes the design and publishes all twelve tables into the engine.
void ComputeClockDesign(Engine* engine, const ClockContext& context, const ClockSettings& settings);
