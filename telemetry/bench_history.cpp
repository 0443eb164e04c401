/*
 * Advances meters, smoothed features, history rows and note rows from one snapshot to the next,
 * using the difference between snapshot times as the step. Time jumps are handled first, because a
 * clear resets the state that everything after it reads. Meters update on each new time, while the
 * displayed values and the rows are sampled from them or from the snapshot at their own slower
 * periods. Voice rows are opened and closed before the MIDI list trims their ends.
 */
#include "telemetry/bench_history.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr double kGapSeconds = 1.0;
constexpr double kFirstStep = 1.0 / 60.0;
constexpr double kFeatureSeconds = 0.15;
constexpr double kPeakFallDbPerSecond = 12.0;
constexpr double kHoldSeconds = 1.5;
constexpr double kRmsSeconds = 0.3;
constexpr double kDisplayPeriod = 0.125;
// Slightly under a 60th of a second, so a snapshot that comes a hair early at 60 Hz still gets its
// row.
constexpr double kRowPeriod = 1.0 / 60.0 - 1e-4;
constexpr float kActivityScale = 0.1f;
constexpr int kMidiShown = 3;
constexpr double kPi = 3.14159265358979323846;


// A note-on with velocity 0 counts as a note-off, as MIDI defines it. The channel is not compared.
bool IsNoteOffFor(const MidiHistoryEntry& m, int pitch) {
    const int kind = m.status & 0xF0;
    const bool off = kind == 0x80 || (kind == 0x90 && (m.data2 & 0x7F) == 0);
    return off && (m.data1 & 0x7F) == pitch;
}

// Controllers 123 (all notes off) and 120 (all sound off) end notes of every pitch.
bool IsPanic(const MidiHistoryEntry& m) {
    return (m.status & 0xF0) == 0xB0 && (m.data1 == 123 || m.data1 == 120);
}

} // namespace

void BenchHistory::Reset() {
    // Copying from one static default avoids building a second full-size history on the stack.
    static const BenchHistory kDefaults{};
    *this = kDefaults;
}

void BenchHistory::Clear() {
    const std::int32_t lane = selectedLane;
    const float x = pointerX, y = pointerY;
    const std::uint8_t inside = pointerInside, full = pointerFull;
    Reset();
    selectedLane = lane;
    pointerX = x;
    pointerY = y;
    pointerInside = inside;
    pointerFull = full;
}

float BenchStagePeak(const StageTapMeter& stage) {
    return stage.tapPresent != 0 && std::isfinite(stage.peakDb) ? stage.peakDb : -120.0f;
}

void UpdateBenchModel(BenchHistory& h, const DiagnosticsSnapshot& s) {
    const double t = s.time;
    if (!std::isfinite(t) || t == h.lastTime) {
        return;
    }
    // Time running backwards, or a gap of more than a second, starts the history afresh. Clear
    // puts lastTime back to -1, so the lines below treat this snapshot as the first one.
    if (h.lastTime >= 0.0 && (t < h.lastTime || t - h.lastTime > kGapSeconds)) {
        h.Clear();
    }
    const double dt = h.lastTime < 0.0 ? kFirstStep : std::max(t - h.lastTime, 0.0);
    if (h.lastTime < 0.0) {
        h.nextRowTime = h.nextDisplayTime = t;
    }
    h.lastTime = t;

    // Keep the lines in view put while new messages arrive above them.
    const int midiCount = std::clamp(s.midiHistoryCount, 0, kBenchMidiHistory);
    // A scroll of 0 stays on the newest line. Scrolled to 4 when two messages arrive, it becomes 6
    // and shows the same lines, until the clamp stops it at the end of the list.
    if (h.midiScroll > 0 && s.midiSerial > h.lastMidiSerial) {
        h.midiScroll += int(std::min<std::uint64_t>(s.midiSerial - h.lastMidiSerial, kBenchMidiHistory));
    }
    h.lastMidiSerial = s.midiSerial;
    h.midiScroll = std::clamp(h.midiScroll, 0, std::max(midiCount - kMidiShown, 0));

    if (s.analysisValid != 0 || s.spectralValid != 0) {
        const float x[5] = {s.centroid, s.flatness, s.rolloff, s.transient, s.harmonic};
        // The first valid snapshot after a break is taken whole (a = 1), so the values do not
        // glide in from stale ones.
        const float a = h.featuresPrimed != 0 ? float(1.0 - std::exp(-dt / kFeatureSeconds)) : 1.0f;
        for (int i = 0; i < 5; ++i) {
            h.smoothedFeatures[i] += (SanitisedUnit(x[i]) - h.smoothedFeatures[i]) * a;
        }
        h.featuresPrimed = 1;
    } else {
        h.featuresPrimed = 0;
    }

    const float rmsBlend = float(1.0 - std::exp(-dt / kRmsSeconds));
    for (int i = 0; i < kBenchStageCount; ++i) {
        const StageTapMeter& stage = s.stages[i];
        BenchMeter& m = h.meters[i];
        const float p = BenchStagePeak(stage);
        // Falls 12 dB a second, or 0.2 dB per 60 Hz step, but never below the current peak.
        m.fallingPeakDb = std::max(float(m.fallingPeakDb - kPeakFallDbPerSecond * dt), p);
        // A new maximum restarts the hold. After 1.5 s without one, the hold drops straight to the
        // current peak.
        if (p >= m.holdDb || m.holdTimer + dt > kHoldSeconds) {
            m.holdDb = p;
            m.holdTimer = 0.0;
        } else {
            m.holdTimer += dt;
        }
        float g = 0.0f;
        if (stage.tapPresent != 0) {
            const float r = std::isfinite(stage.rmsDb) ? std::clamp(stage.rmsDb, -120.0f, 24.0f) : -120.0f;
            g = std::pow(10.0f, r / 20.0f);
        }
        // Averaging is done on power, not on decibels. Values under 1e-12 snap to zero, the same
        // -120 dB floor the display uses for a root of 1e-5.
        m.meanSquare += (g * g - m.meanSquare) * rmsBlend;
        if (m.meanSquare < 1e-12f) {
            m.meanSquare = 0.0f;
        }
    }

    if (t >= h.nextDisplayTime) {
        for (int i = 0; i < kBenchStageCount; ++i) {
            h.displayedPeakDb[i] = h.meters[i].fallingPeakDb;
            const float root = std::sqrt(h.meters[i].meanSquare);
            h.displayedRmsDb[i] = root > 1e-5f ? 20.0f * std::log10(root) : -120.0f;
        }
        std::copy(std::begin(h.smoothedFeatures), std::end(h.smoothedFeatures), h.displayedFeatures);
        h.nextDisplayTime = t + kDisplayPeriod;
    }

    if (t >= h.nextRowTime) {
        BenchRow& row = h.rows[h.rowWrite];
        row.time = t;
        for (int k = 0; k < kBenchRowStages; ++k) {
            row.stagePeakDb[k] = BenchStagePeak(s.stages[kBenchRowStageOf[k]]);
        }
        for (int k = 0; k < kBenchModSlots; ++k) {
            row.modValue[k] = Sanitised(s.modSlots[k].value);
        }
        std::fill(std::begin(row.headActivity), std::end(row.headActivity), 0.0f);
        const int grains = std::clamp(s.grainCount, 0, kBenchGrains);
        for (int g = 0; g < grains; ++g) {
            const GrainView& grain = s.grains[g];
            // Each grain is weighted by half a sine over its phase: nothing at birth and death,
            // most in the middle. At phase 0.5 and amplitude 0.8 it adds 0.08 to its head.
            if (grain.head >= 0 && grain.head < kBenchHeads) {
                row.headActivity[grain.head] +=
                    kActivityScale * float(std::sin(kPi * SanitisedUnit(grain.phase))) * SanitisedUnit(grain.amplitude);
            }
        }
        h.rowWrite = (h.rowWrite + 1) % kBenchRows;
        h.rowCount = std::min(h.rowCount + 1, kBenchRows);
        h.nextRowTime = t + kRowPeriod;
    }

    for (int i = 0; i < kBenchVoices; ++i) {
        const VoiceView& v = s.voices[i];
        bool continued = false;
        for (BenchVoiceRow& row : h.voiceRows) {
            if (row.slot != i || !(row.end > 0.0)) {
                continue; // other slots, and rows never written
            }
            // Runs for closed rows too, so host details that show up late still reach the row. The
            // start can only move earlier.
            if (row.generation == v.generation && v.hostMidi != 0) {
                row.hostMidi = 1;
                row.autoSource = v.autoSource;
                row.velocity = v.velocity;
                if (v.startTime > 0.0) {
                    row.start = std::min(row.start, v.startTime);
                }
            }
            // A row stays open only while the same generation is active and gated. The snapshot
            // that closes it still sets its end.
            if (row.open != 0) {
                if (s.voicesValid != 0 && v.gate != 0 && v.active != 0 && row.generation == v.generation) {
                    continued = true;
                } else {
                    row.open = 0;
                }
                row.end = t;
            }
        }
        // No open row matched, so this is a new note or a retrigger under a new generation. The
        // row ring overwrites its oldest entry once full.
        if (s.voicesValid != 0 && v.active != 0 && v.gate != 0 && !continued) {
            BenchVoiceRow& row = h.voiceRows[h.voiceWrite];
            row.start = v.startTime > 0.0 && v.startTime < t ? v.startTime : t;
            row.end = t;
            row.pitch = v.pitch;
            row.velocity = v.velocity;
            row.slot = i;
            row.generation = v.generation;
            row.open = 1;
            row.autoSource = v.autoSource;
            row.hostMidi = v.hostMidi;
            h.voiceWrite = (h.voiceWrite + 1) % kBenchVoiceRows;
        }
    }

    // A host note ends at its note-off, not when the voice has fallen silent.
    for (BenchVoiceRow& row : h.voiceRows) {
        if (row.open != 0 || !(row.end > 0.0) || row.hostMidi == 0 || row.autoSource != 0) {
            continue;
        }
        const int pitch = int(std::lround(std::clamp(Sanitised(row.pitch), 0.0f, 127.0f)));
        for (int k = 0; k < midiCount; ++k) {
            const MidiHistoryEntry& m = s.midiHistory[k];
            // Each match pulls the end earlier and so narrows the test for the next, which leaves
            // the earliest note-off whatever the list order. With a row from 10 to 12 and offs at
            // 11.5 and 11, the end becomes 11.
            if (m.ignored == 0 && (IsNoteOffFor(m, pitch) || IsPanic(m)) && m.time >= row.start &&
                m.time < row.end) {
                row.end = m.time;
            }
        }
    }
}
