#pragma once
// What the Signal Bench remembers between snapshots: meter ballistics, the slow display values,
// ten seconds of rows, the note roll's voice rows, smoothed features, the MIDI list's scroll, the
// selected lane and the pointer. The editor owns one beside its snapshot. UI thread.
#include "telemetry/diagnostics_snapshot.h"

#include <cstdint>

inline constexpr int kBenchRows = 600;
inline constexpr int kBenchVoiceRows = 128;
inline constexpr int kBenchRowStages = 8;

// Stages recorded in the rows (INPUT and LIMITER are not).
inline constexpr int kBenchRowStageOf[kBenchRowStages] = {kStageExcIn,  kStageResA,  kStageResB,   kStageVoices,
                                                          kStageCloud,  kStageDelay, kStageReverb, kStageOutput};

struct BenchMeter {
    float fallingPeakDb = -120.0f;
    float holdDb = -120.0f;
    float meanSquare = 0.0f;
    double holdTimer = 0.0;
};

struct BenchRow {
    double time = 0.0;
    float stagePeakDb[kBenchRowStages] = {};
    float modValue[kBenchModSlots] = {};
    float headActivity[kBenchHeads] = {};
};

struct BenchVoiceRow {
    double start = 0.0;
    double end = 0.0;
    float pitch = 60.0f;
    float velocity = 0.0f;
    std::int32_t slot = 0;
    std::int32_t generation = 0;
    std::uint8_t open = 0;
    std::uint8_t autoSource = 0;
    std::uint8_t hostMidi = 0;
};

struct BenchHistory {
    BenchMeter meters[kBenchStageCount];
    float displayedPeakDb[kBenchStageCount] = {-120, -120, -120, -120, -120, -120, -120, -120, -120, -120};
    float displayedRmsDb[kBenchStageCount] = {-120, -120, -120, -120, -120, -120, -120, -120, -120, -120};
    BenchRow rows[kBenchRows];
    BenchVoiceRow voiceRows[kBenchVoiceRows];
    std::int32_t rowWrite = 0;
    std::int32_t rowCount = 0;
    std::int32_t voiceWrite = 0;
    std::int32_t selectedLane = -1;
    std::int32_t midiScroll = 0;
    std::uint64_t lastMidiSerial = 0;
    float smoothedFeatures[5] = {};
    float displayedFeatures[5] = {};
    std::uint8_t featuresPrimed = 0;
    double lastTime = -1.0;
    double nextRowTime = 0.0;
    double nextDisplayTime = 0.0;
    float pointerX = 0.0f;
    float pointerY = 0.0f;
    std::uint8_t pointerInside = 0;
    std::uint8_t pointerFull = 0;

    void Reset();
    // Rebuilds in place, keeping the lane selection and the pointer.
    void Clear();
    // The row k steps back from the newest (0 = newest); k < rowCount.
    const BenchRow& RowBack(int k) const { return rows[((rowWrite - 1 - k) % kBenchRows + kBenchRows) % kBenchRows]; }
};

// Advances the history to the snapshot's time; a second call with the same time does nothing.
void UpdateBenchModel(BenchHistory& history, const DiagnosticsSnapshot& snapshot);
// A stage's peak as the meters read it: -120 without a tap or when not finite.
float BenchStagePeak(const StageTapMeter& stage);
