#pragma once

#include "telemetry/analysis_telemetry_source.h"
#include "telemetry/diagnostics_analysis.h"
#include "telemetry/diagnostics_snapshot.h"

#include <cstdint>

// A host note-on remembered for matching it with the voice it started.
struct BenchNoteOn {
    double time = 0.0;
    std::int32_t note = 0;
    std::int32_t velocity = 0;
    std::uint8_t consumed = 0;
};

inline constexpr int kBenchNoteOns = 32;

// The Signal Bench's working state on the plug-in side, alive from the bench's activation until it
// is replaced or the editor closes: its own analysis of the bench tap, the engine's cloud telemetry
// switch as it was before the bench turned it on, the counters the bench shows differences of, and
// everything the diagnostics fill keeps between frames. Fixed arrays only, so a fill allocates
// nothing but the patch read every 0.25 s. UI thread.
struct QVWindowsBenchState {
    float tapScratch[2 * kBenchTapFrames] = {};
    float monoScratch[kBenchTapFrames] = {};
    StageScope scopes[kBenchStageCount];
    std::uint8_t fullMode = 0;
    BenchSpectrumScratch spectrum;
    BenchCostHistory costs;

    std::uint64_t blocksAtStart = 0;
    std::uint64_t overBudgetAtStart = 0;
    std::uint64_t midiDroppedAtStart = 0;

    DiagnosticsSnapshot working; // summaries, slots, target labels, head pans and the auto mode
    float tapeWaveform[kBenchTapePoints] = {};
    std::int32_t tapeWaveformCount = 0;
    double nextPatchRead = 0.0;
    double nextTapeRead = 0.0;
    char lastMidiLine[96] = {};

    MidiHistoryEntry midiHistory[kBenchMidiHistory];
    std::int32_t midiHistoryCount = 0;
    std::uint64_t midiSerial = 0;

    BenchNoteOn noteOns[kBenchNoteOns];
    std::int32_t noteOnWrite = 0;

    std::int32_t voiceGeneration[kBenchVoices] = {};
    std::uint8_t voiceSeen[kBenchVoices] = {};
    double voiceStart[kBenchVoices] = {};
    std::uint8_t voiceMatched[kBenchVoices] = {};
    float voiceVelocity[kBenchVoices] = {};

    SpliceView splices[kBenchSplices];
    std::int32_t spliceCount = 0;
    bool cloudTelemetryBefore = false;

    qvviz::AnalysisTelemetrySource analysis;
    TelemetryView lastView{};
    double lastFillTime = 0.0;
    double lastViewTime = 0.0;
};
