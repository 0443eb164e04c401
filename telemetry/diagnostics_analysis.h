#pragma once
// The signal analysis the diagnostics fill runs on the UI thread over frames copied out of the
// engine's stage taps, and the text of the MIDI monitor. Plain arrays owned by the bench state;
// nothing here allocates. Non-finite samples count as 0.
#include "telemetry/diagnostics_snapshot.h"

#include <cstdint>

inline constexpr int kBenchTapFrames = 2048;
inline constexpr int kBenchScopeWindow = 512;
inline constexpr int kBenchCostHistory = 600;

// One stage's triggered, smoothed scope.
struct StageScope {
    float display[kBenchScopePoints] = {};
    float target[kBenchScopePoints] = {};
    float scale = 0.05f;
    std::uint8_t silent = 1;
};

// Scratch of the output spectrum: 2048 interleaved complex values and the power of each bin.
struct BenchSpectrumScratch {
    float complex[2 * kBenchTapFrames] = {};
    float power[kBenchTapFrames / 2 + 1] = {};
};

// Block render costs in microseconds as a ring, with a sorted copy for the percentiles.
struct BenchCostHistory {
    float costs[kBenchCostHistory] = {};
    float sorted[kBenchCostHistory] = {};
    std::int32_t count = 0;
    std::int32_t write = 0;

    void Push(float micros);
};

// Meters count interleaved stereo frames; returns the linear peak.
float FillStageMeter(StageTapMeter& meter, const float* frames, int count);
void ResetStageScope(StageScope& scope);
// samples: the left channel; count is limited to capacity, and a null buffer counts as none.
void CaptureStageScope(StageScope& scope, const float* samples, int capacity, int count, double dt);
// Forward radix-2 transform of n interleaved complex values (n a power of two), unscaled.
void ComplexFftInPlace(float* values, int n);
// The 64-band output spectrum of the last frames (count >= 32, sampleRate > 0), else nothing.
// True when the bands were written.
bool FillOutputSpectrum(DiagnosticsSnapshot& snapshot, BenchSpectrumScratch& scratch, const float* frames,
                        int count, double sampleRate);
// Correlation, width and the decimated points of the stereo scope.
void FillStereoAnalysis(DiagnosticsSnapshot& snapshot, const float* frames, int count);
// Percentiles, load and histogram of the cost history into the snapshot (timing fields).
void FillBlockCostStatistics(DiagnosticsSnapshot& snapshot, BenchCostHistory& history);
// Writes entry.text from its status and data bytes.
void FormatMidiMonitorLine(MidiHistoryEntry& entry);
// "C4" for 60: name table entry note mod 12 and octave note / 12 - 1.
const char* NoteNameOf(int note);
int NoteOctaveOf(int note);
