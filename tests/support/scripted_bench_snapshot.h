/*
 * Builds the snapshot from constants, loop indices and the time argument, with no clock or random
 * source, so equal times give equal values. ScriptSnapshot rewrites the caller's snapshot for one
 * moment. ScriptHistory calls it frame by frame, oldest first, and hands the result to
 * UpdateBenchModel, which leaves the snapshot at the final time. Some entries differ from their
 * neighbours (a stage without samples, an empty modulation slot, a blank label, ignored MIDI
 * events), so drawing code meets those cases too.
 */
#pragma once
// A diagnostics snapshot with every page's fields set, and a history advanced through ten seconds
// of it, for the bench's drawing tests and benchmark. Deterministic.
#include "telemetry/bench_history.h"
#include "telemetry/diagnostics_analysis.h"
#include "telemetry/diagnostics_snapshot.h"

#include <cmath>
#include <cstdio>

namespace qvtest {

// Starts from Reset, so one snapshot can be reused from frame to frame, and a field not assigned
// below keeps what Reset gave it.
inline void ScriptSnapshot(DiagnosticsSnapshot& s, double time) {
    const double pi = 3.14159265358979323846;
    const float phase = float(time * 0.7);
    s.Reset();
    s.time = time;
    s.valid = 1;
    s.sampleRate = 48000.0;
    s.blockFrames = 256;
    const float peaks[kBenchStageCount] = {-30, -14, -9, -18, -8, -12, -120, -20, -4, -4};
    const char* summaries[kBenchStageCount] = {"mono peak / RMS unavailable", "mode 1 / mix 0.60", "model 3 / st 0.45",
                                               "mode 1 / drone 0.20", "width 0.50 / det 0.10", "dens 0.55 / fb 0.30",
                                               "time 0.40 / mix 0.25", "size 0.70 / damp 0.35",
                                               "OUT mirror / GR unavailable", "post mix / soft limit"};
    for (int i = 0; i < kBenchStageCount; ++i) {
        StageTapMeter& st = s.stages[i];
        std::snprintf(st.summary, sizeof st.summary, "%s", summaries[i]);
        // The delay stage gets its summary text and nothing more, so its entry in peaks is not
        // used.
        if (i == kStageDelay) {
            continue;
        }
        st.tapPresent = 1;
        // The input stage has a tap but no samples, RMS or waveform points, matching its
        // "unavailable" summary.
        st.hasSamples = i != kStageInput;
        st.rmsAvailable = i != kStageInput;
        // The level swings 2 dB either side of its base, so -9 moves between -11 and -7, and the
        // RMS follows 6 dB below.
        st.peakDb = peaks[i] + 2.0f * std::sin(phase + i);
        st.rmsDb = st.peakDb - 6.0f;
        st.waveformCount = i == kStageInput ? 0 : 128;
        for (int k = 0; k < st.waveformCount; ++k) {
            // The 128 points hold 2 * (i + 1) cycles: stage 1 has a period of 32 points and shows
            // four.
            st.waveform[k] = 0.5f * float(std::sin(2 * pi * k * (i + 1) / 64.0));
        }
        // Odd stages are marked valid, but the trace below is filled for even ones as well.
        st.scopeValid = i % 2;
        st.scopeSilent = 0;
        st.scopeScale = 0.6f;
        for (int k = 0; k < kBenchScopePoints; ++k) {
            st.scope[k] = 0.5f * float(std::sin(2 * pi * k * (i + 2) / 191.0) * std::exp(-k / 300.0));
        }
    }
    s.stages[kStageLimiter].mirrorsOutput = 1;
    s.bloomFeedback = 0.42f;
    s.clockBpm = 118.0f;
    s.midiActive = 1;
    const char* rates[kBenchModSlots] = {"1.00 Hz", "1/4", "1/8", "0.25 Hz", "", "2.00 Hz", "1/16", "0.10 Hz"};
    for (int i = 0; i < kBenchModSlots; ++i) {
        ModSlotView& m = s.modSlots[i];
        // Slot 4 is the empty one: type 0, a blank rate label and no routes. Slots 2 and 6 get
        // type 2, the others type 1.
        m.type = i == 4 ? 0 : (i == 2 || i == 6) ? 2 : 1;
        m.shape = i;
        m.bipolar = i % 3 != 1;
        m.euHits = 3 + i % 3;
        m.euSteps = 8;
        // Higher slots run faster: slot 3 turns at 0.5 cycles a second, so at time 3 it has made
        // 1.5 turns and its phase is 0.5.
        m.phase = float(std::fmod(time * (0.2 + 0.1 * i), 1.0));
        m.value = float(std::sin(2 * pi * m.phase));
        std::snprintf(m.rateLabel, sizeof m.rateLabel, "%s", rates[i]);
        m.routeCount = i == 4 ? 0 : 1 + i % 3;
        for (int r = 0; r < m.routeCount; ++r) {
            // The multipliers spread the routes over the targets, wrapped to stay in range: slot 2
            // has three, at 14, 25 and 36 before the modulo. The second route of a slot is the
            // negative one.
            m.routes[r] = {(i * 7 + r * 11) % kBenchModTargets, r == 1 ? -0.6f : 0.8f};
        }
    }
    for (int k = 0; k < kBenchModTargets; ++k) {
        ModTargetView& t = s.modTargets[k];
        t.valid = 1;
        t.value = float(0.5 + 0.45 * std::sin(k * 0.9 + time));
        // Target 6 gets an empty format and so an empty label; printf functions ignore surplus
        // arguments.
        std::snprintf(t.label, sizeof t.label, k == 6 ? "" : "Target%02d", k);
    }
    s.voicesValid = 1;
    for (int v = 0; v < 2; ++v) {
        VoiceView& voice = s.voices[v];
        voice.active = voice.gate = 1;
        voice.generation = 3 + v;
        voice.pitch = v == 0 ? 60.0f : 67.0f;
        voice.energy = v == 0 ? 0.7f : 0.35f;
        voice.hostMidi = v == 0;
        voice.velocity = 0.8f;
        // Measured back from time, so the two notes are 3 and 4 seconds old in whatever frame is
        // scripted.
        voice.startTime = time - 3.0 - v;
    }
    s.grainCount = 40;
    s.grainsValid = 1;
    for (int g = 0; g < s.grainCount; ++g) {
        GrainView& grain = s.grains[g];
        // Steps of 0.137 wrapped at 1 scatter the grains: grain 7 sits at 0.959 and grain 8 at
        // 0.096.
        grain.position = float(std::fmod(g * 0.137, 1.0));
        grain.phase = float(std::fmod(g * 0.31 + time * 0.5, 1.0));
        grain.amplitude = 0.4f + 0.015f * g;
        // g % 5 - 2 runs from -2 to 2 in half octaves, giving ratios of 0.5, 0.707, 1, 1.414 and
        // 2.
        grain.pitchRatio = float(std::pow(2.0, (g % 5 - 2) * 0.5));
        // One grain in four belongs to no head (-1); the others take heads 0 to 2.
        grain.head = g % 4 == 3 ? -1 : g % 3;
    }
    for (int h = 0; h < kBenchHeads; ++h) {
        s.heads[h] = {std::uint8_t(h != 2), float(0.2 + 0.3 * h), float(0.5 - 0.6 * h), float(h - 1) * 0.6f, 10 + h};
    }
    s.tapeWaveformCount = kBenchTapePoints;
    s.tapeWaveformValid = 1;
    for (int k = 0; k < kBenchTapePoints; ++k) {
        // The last factor scales the sine part but not the 0.2 floor, so peaks reach 0.8 before
        // point 150 and 0.38 from there on.
        s.tapeWaveform[k] = float(0.2 + 0.6 * std::fabs(std::sin(k * 0.05)) * (k < 150 ? 1.0 : 0.3));
    }
    s.cloudLengthSeconds = 8.0f;
    s.cloudWritePosition = 0.68f;
    s.cloudTelemetryOn = 1;
    s.spliceCount = 3;
    for (int i = 0; i < 3; ++i) {
        // Newest first, 0.6 s apart.
        s.splices[i] = {time - 0.6 * i, 0.3f + 0.2f * i, 1.0f - 0.3f * i, i, 0};
    }
    std::snprintf(s.cloudModeName, sizeof s.cloudModeName, "STRETCH");
    s.spectrumBandCount = kBenchSpectrumBands;
    for (int b = 0; b < kBenchSpectrumBands; ++b) {
        s.spectrumDb[b] = float(-18.0 - 0.6 * b + 8.0 * std::sin(b * 0.4));
    }
    s.spectrumMaxHz = 20000.0f;
    s.stereoValid = 1;
    s.stereoPointCount = kBenchStereoPoints;
    for (int j = 0; j < kBenchStereoPoints; ++j) {
        s.stereoLeft[j] = float(0.6 * std::sin(j * 0.21));
        s.stereoRight[j] = float(0.5 * std::sin(j * 0.21 + 0.5));
    }
    // Set by hand, not worked out from the stereo points above.
    s.correlation = 0.62f;
    s.width = 0.21f;
    s.analysisValid = s.spectralValid = 1;
    s.centroid = 0.12f;
    s.flatness = 0.3f;
    s.rolloff = 0.35f;
    s.transient = 0.3f;
    s.harmonic = 0.6f;
    s.sequencerValid = 1;
    s.sequencerRunning = 1;
    s.stepMask = 0xB5A5;
    s.patternValid = 1;
    s.patternLength = 12;
    s.currentStep = 5;
    s.stepCounter = 1234;
    s.timingValid = 1;
    s.midiValid = 1;
    BenchCostHistory costs;
    for (int i = 0; i < 600; ++i) {
        // A cost between 20 and 100 with 500 added at i = 0, 97, ... 582, seven spikes in 600, so
        // the statistics have outliers to show.
        costs.Push(float(60 + 40 * std::sin(i * 0.37) + (i % 97 == 0 ? 500 : 0)));
    }
    FillBlockCostStatistics(s, costs);
    // Assigned after FillBlockCostStatistics, so these two counts stand whatever that call writes.
    s.blocksRendered = 90000;
    s.blocksOverBudget = 2;
    s.midiHistoryCount = 5;
    s.midiSerial = 5;
    // Status and two data bytes: note on 60, controller 1, note on 67, note off 60, and a pitch
    // bend of 0x48 << 7 = 9216, which is 1024 above the centre of 8192.
    const int bytes[5][3] = {{0x90, 60, 100}, {0xB0, 1, 64}, {0x90, 67, 90}, {0x80, 60, 0}, {0xE0, 0, 0x48}};
    for (int i = 0; i < 5; ++i) {
        MidiHistoryEntry& e = s.midiHistory[i];
        e.time = time - 4.0 + 0.7 * i;
        e.serial = std::uint64_t(i + 1);
        e.status = std::uint8_t(bytes[i][0]);
        e.data1 = std::uint8_t(bytes[i][1]);
        e.data2 = std::uint8_t(bytes[i][2]);
        e.ignored = i == 1 || i == 4;
        // Called last, when the entry's time, bytes and ignored flag are in place for the text.
        FormatMidiMonitorLine(e);
    }
}

// Ten seconds of the scripted snapshot at 60 a second, ending at time.
inline void ScriptHistory(BenchHistory& h, DiagnosticsSnapshot& s, double time) {
    h.Reset();
    // Both ends are included, so there are 601 updates, the first at time - 10 and the last at
    // time itself.
    for (int k = 600; k >= 0; --k) {
        ScriptSnapshot(s, time - k / 60.0);
        // Holds for the first 360 frames, until 4 s before the end; then generation 3 appears with
        // its gate open. ScriptSnapshot rewrites the voice on each pass, so the change has to come
        // between it and UpdateBenchModel.
        if (k > 240) {
            s.voices[0].gate = 0; // an earlier note, closed
            s.voices[0].generation = 1;
        }
        UpdateBenchModel(h, s);
    }
}

} // namespace qvtest
