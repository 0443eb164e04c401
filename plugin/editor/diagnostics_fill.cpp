/*
 * Builds a diagnostics snapshot by polling: it resets the record, checks that a run is active,
 * then lets a series of readers fill their own parts. What must outlast one call (MIDI history,
 * voice start times, splices, scopes, block costs, the last good analysis view) lives in
 * QVWindowsBenchState and is copied into the snapshot. Slow patch data goes through state.working,
 * refreshed on a timer and copied out on the fills between. Order matters: history is restarted
 * before anything is read, the output tap is read last because later analysis reuses its samples,
 * and MIDI is read before voices so that a new voice can find its note-on.
 */
#include "plugin/editor/diagnostics_fill.h"

#include "content/mod_menu.h"
#include "content/mod_slot.h"
#include "engine/engine_api.h"
#include "engine/engine_getters.h"
#include "engine/mod_targets.h"
#include "engine/modulation.h"
#include "engine/sources/cloud_telemetry.h"
#include "plugin/quorvel.h"
#include "telemetry/diagnostics_analysis.h"
#include "telemetry/qv_windows_bench_state.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Stands in for the elapsed time on the first fill, when there is no earlier fill to measure from.
constexpr double kDefaultStep = 1.0 / 60.0;
constexpr double kPauseSeconds = 1.0;
constexpr double kViewFreshSeconds = 0.5;
constexpr double kPatchReadPeriod = 0.25;
// Both read periods are compared with the snapshot's time, so a fast caller gets the stored copy
// between reads.
constexpr double kTapeReadPeriod = 0.05;
constexpr double kSpliceLifeSeconds = 2.5;
constexpr double kMatchWindowSeconds = 0.15;
// The two per-fill limits bound the work of one call. Entries beyond them stay in the ring, since
// the read index advances just past what was taken: with 300 MIDI entries waiting, 256 are read
// now and 44 on the next fill.
constexpr int kMaxMidiPerFill = 256;
constexpr int kMaxTimingPerFill = 1024;
// Equal to -100 dB. Levels at or below it count as silence for the input meter, the scopes and
// voice activity.
constexpr float kSilentLinear = 1e-5f;
constexpr const char* kCloudModeNames[4] = {"GRAINS", "LOOP", "STRETCH", "SPECTRAL"};

// Copying the bytes is the defined way to reinterpret a word as a float; a pointer cast would
// break the aliasing rules.
inline float BitsToFloat(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Null gives an empty string, and text longer than the array is cut to N - 1 characters with the
// terminator kept.
template <std::size_t N> void CopyText(char (&out)[N], const char* text) {
    std::snprintf(out, N, "%s", text != nullptr ? text : "");
}

struct StageTap {
    int stage;
    EngineStageReader read;
};
// kStageOutput must stay last. Every reader writes into the same scratch buffer, and the stereo
// and spectrum analysis after the loop expects to find the output's samples there.
constexpr StageTap kStageTaps[] = {
    {kStageExcIn, engine_read_stage_0},  {kStageResA, engine_read_stage_1}, {kStageResB, engine_read_stage_2},
    {kStageVoices, engine_read_scope_a}, {kStageCloud, engine_read_spectrum}, {kStageReverb, engine_read_stage_4},
    {kStageOutput, engine_read_scope_b},
};

// Rebuilds the analysis source in place, which clears whatever it had accumulated, so its tap
// pointer has to be set again. Old note-ons are dropped and voices marked unseen, so the next
// ReadVoices takes each reported voice as new rather than measuring from before the gap. The tap
// is activated last, once the new source is ready for it.
void RestartAnalysis(QVWindowsBenchState& state, AnalysisTapRing& tap) {
    state.analysis.~AnalysisTelemetrySource();
    new (&state.analysis) qvviz::AnalysisTelemetrySource();
    state.analysis.tap = &tap;
    state.lastView = TelemetryView{};
    state.lastViewTime = 0.0;
    for (BenchNoteOn& n : state.noteOns) {
        n = BenchNoteOn{};
    }
    state.noteOnWrite = 0;
    std::fill(std::begin(state.voiceSeen), std::end(state.voiceSeen), 0);
    TapRingSetActive(tap, true);
}

// Every 0.25 s: the slots, target labels, section summaries, head pans and auto mode.
void ReadPatch(Quorvel& plugin, QVWindowsBenchState& state) {
    // Results go to the working copy, not the caller's snapshot, because they must survive the
    // fills that skip this read.
    DiagnosticsSnapshot& w = state.working;
    const Patch patch = plugin.BuildStateJson();
    const ModSlots slots = ParseModSlots(patch.ToJsonText());
    for (int i = 0; i < kBenchModSlots; ++i) {
        const ModSlot& slot = slots[std::size_t(i)];
        ModSlotView view;
        view.type = slot.type;
        view.shape = slot.shape;
        view.bipolar = slot.bipolar ? 1 : 0;
        view.euHits = slot.euHits;
        view.euSteps = slot.euSteps;
        // The view shows at most 8 routes; further ones in the slot are left out.
        view.routeCount = std::min(int(slot.routes.size()), 8);
        CopyText(view.rateLabel, FormatModSlotRate(slot).c_str());
        for (int r = 0; r < view.routeCount; ++r) {
            view.routes[r].target = slot.routes[std::size_t(r)].target;
            view.routes[r].depth = float(slot.routes[std::size_t(r)].depth);
        }
        // The whole view is replaced, leaving phase and value at their defaults here. The live
        // ones are written into the snapshot on each successful fill, after this copy is taken.
        w.modSlots[i] = view;
    }
    const ModTarget* targets = mod_targets();
    for (int k = 0; k < kBenchModTargets; ++k) {
        CopyText(w.modTargets[k].label, targets[k].label);
    }
    const auto number = [&](const char* key) { return patch.GetNumber(key); };
    std::snprintf(w.stages[kStageInput].summary, 64, "mono peak / RMS unavailable");
    std::snprintf(w.stages[kStageExcIn].summary, 64, "mode %.0f / mix %.2f", number("exciterMode"),
                  number("exciterMix"));
    std::snprintf(w.stages[kStageResA].summary, 64, "model %.0f / st %.2f", number("resonatorModel"),
                  number("resonatorStructure"));
    std::snprintf(w.stages[kStageResB].summary, 64, "mode %.0f / drone %.2f", number("parallelMode"),
                  number("droneLevel"));
    std::snprintf(w.stages[kStageVoices].summary, 64, "width %.2f / det %.2f", number("voiceWidth"),
                  number("droneDetune"));
    std::snprintf(w.stages[kStageCloud].summary, 64, "dens %.2f / fb %.2f", number("cloudDensity"),
                  number("cloudFeedback"));
    std::snprintf(w.stages[kStageDelay].summary, 64, "time %.2f / mix %.2f", number("delayTime"),
                  number("delayMix"));
    std::snprintf(w.stages[kStageReverb].summary, 64, "size %.2f / damp %.2f", number("reverbSize"),
                  number("reverbDamping"));
    std::snprintf(w.stages[kStageLimiter].summary, 64, "OUT mirror / GR unavailable");
    std::snprintf(w.stages[kStageOutput].summary, 64, "post mix / soft limit");
    // Pans are kept here and picked up by ReadGrainsAndTape, which fills the rest of each head
    // from the engine.
    for (int h = 0; h < kBenchHeads; ++h) {
        w.heads[h].pan = Sanitised(float(patch.GetNumber("headPan", h)));
    }
    w.autoMode = Sanitised(float(plugin.GetHiddenValue("__autoMode")));
}

// Consumer side of the MIDI ring. New entries of this run join a bounded history, oldest first,
// and note-ons are also put in a small circular list that ReadVoices searches for velocity and
// start time.
void ReadMidi(Quorvel& plugin, QVWindowsBenchState& state, DiagnosticsSnapshot& s, std::uint64_t runId) {
    MidiMonitorRing& ring = plugin.MidiMonitor();
    const std::uint64_t end = ring.writeIndex.load(std::memory_order_acquire);
    std::uint64_t read = ring.readIndex.load(std::memory_order_relaxed);
    for (int n = 0; read != end && n < kMaxMidiPerFill; ++n, ++read) {
        // The indices count upwards without wrapping to the ring size; the remainder picks the
        // slot. The entry is copied so that the rest of the loop works on a local value.
        const MidiMonitorEntry e = ring.entries[std::size_t(read % ring.entries.size())];
        // An entry from another run is skipped but still consumed, so leftovers cannot block the
        // ring or show up in this run's history.
        if (e.runId != runId) {
            continue;
        }
        // When the history is full, everything moves down one place and the oldest line falls out,
        // which keeps the array in arrival order.
        if (state.midiHistoryCount == kBenchMidiHistory) {
            std::move(state.midiHistory + 1, state.midiHistory + kBenchMidiHistory, state.midiHistory);
            --state.midiHistoryCount;
        }
        MidiHistoryEntry& m = state.midiHistory[state.midiHistoryCount++];
        // A missing or non-finite time falls back to the time of this fill, so history times stay
        // usable for ageing and voice matching.
        m.time = std::isfinite(e.time) && e.time > 0.0 ? e.time : s.time;
        m.serial = ++state.midiSerial;
        m.status = e.status;
        m.data1 = e.data1;
        m.data2 = e.data2;
        m.ignored = e.other != 0 ? 1 : 0;
        FormatMidiMonitorLine(m);
        std::snprintf(state.lastMidiLine, sizeof state.lastMidiLine, "HOST %s%s", m.text,
                      m.ignored != 0 ? " (ignored)" : "");
        // The mask drops the channel, so 0x93 counts as a note-on like 0x90. Velocity 0 is
        // excluded because MIDI treats such a message as a note-off.
        if ((m.status & 0xF0) == 0x90 && (m.data2 & 0x7F) != 0 && m.ignored == 0) {
            // Written circularly: once the list is full, the oldest note-on is overwritten,
            // whether or not a voice has claimed it. The final 0 marks it as unclaimed.
            state.noteOns[state.noteOnWrite] = {m.time, m.data1 & 0x7F, m.data2 & 0x7F, 0};
            state.noteOnWrite = (state.noteOnWrite + 1) % kBenchNoteOns;
        }
    }
    // The release store comes after the entries have been copied, so a writer that acquires this
    // index can reuse those slots.
    ring.readIndex.store(read, std::memory_order_release);
    s.midiValid = 1;
    std::copy(state.midiHistory, state.midiHistory + state.midiHistoryCount, s.midiHistory);
    s.midiHistoryCount = state.midiHistoryCount;
    s.midiSerial = state.midiSerial;
    std::memcpy(s.lastMidiLine, state.lastMidiLine, sizeof s.lastMidiLine);
    // The counter is cumulative, so the value at the start is subtracted to show this run's drops.
    s.midiDropped = plugin.Bench().midiMonitorOverflow.load(std::memory_order_relaxed) - state.midiDroppedAtStart;
}

// Turns the engine's voice records into views and pairs new voices with host note-ons. The engine
// record gives pitch and level; velocity and the more exact start time come from the MIDI list, so
// ReadMidi must already have run in this fill.
void ReadVoices(Engine* engine, QVWindowsBenchState& state, DiagnosticsSnapshot& s) {
    VoiceSlotRecord records[kBenchVoices];
    const int count = std::clamp(engine_get_voice_slots(engine, records, kBenchVoices), 0, kBenchVoices);
    s.voicesValid = 1;
    const double t = s.time;
    for (int r = 0; r < count; ++r) {
        const VoiceSlotRecord& rec = records[r];
        // Records are placed by their slot number, not by their order in the array, so a number
        // outside the view array has to be rejected before it is used as an index.
        if (rec.slot < 0 || rec.slot >= kBenchVoices) {
            continue;
        }
        const int i = rec.slot;
        VoiceView& v = s.voices[i];
        v.generation = rec.triggers;
        v.pitch = Sanitised(rec.pitch);
        v.energy = std::max(Sanitised(rec.level), 0.0f);
        v.gate = rec.gate != 0 ? 1 : 0;
        // A released voice stays active while its tail is above -100 dB.
        v.active = v.gate != 0 || v.energy > kSilentLinear ? 1 : 0;
        // A changed trigger count means the slot was retriggered, even if its pitch is the same.
        // The start is provisionally this fill's time, and the earlier velocity and match are
        // cleared so they don't carry over to the new note.
        if (state.voiceSeen[i] == 0 || state.voiceGeneration[i] != rec.triggers) {
            state.voiceSeen[i] = 1;
            state.voiceStart[i] = t;
            state.voiceGeneration[i] = rec.triggers;
            state.voiceMatched[i] = 0;
            state.voiceVelocity[i] = 0.0f;
        }
        // An unmatched voice is tried again on later fills for 0.15 s, which covers a note-on that
        // arrives in the ring after the voice was first seen.
        if (state.voiceMatched[i] == 0 && t - state.voiceStart[i] <= kMatchWindowSeconds) {
            const float note = std::round(std::clamp(v.pitch, 0.0f, 127.0f));
            int best = -1;
            double bestDistance = kMatchWindowSeconds;
            // Matching needs a pitch within 0.01 of a whole note: 60.004 can pair with note 60,
            // while 60.3 stays unmatched. A pitch beyond 0..127 fails too, since its clamped note
            // is too far away.
            if (std::fabs(v.pitch - note) < 0.01f) {
                for (int k = 0; k < kBenchNoteOns; ++k) {
                    const BenchNoteOn& n = state.noteOns[k];
                    const double distance = std::fabs(n.time - state.voiceStart[i]);
                    // The unclaimed note-on nearest in time wins, and on a tie the earlier list
                    // position. Note times and voice starts are subtracted directly, so both must
                    // come from the same clock.
                    if (n.consumed == 0 && n.time > 0.0 && n.note == int(note) && distance < bestDistance) {
                        best = k;
                        bestDistance = distance;
                    }
                }
            }
            if (best >= 0) {
                BenchNoteOn& n = state.noteOns[best];
                // Claiming the note-on stops a second voice of the same pitch from taking it.
                n.consumed = 1;
                state.voiceMatched[i] = 1;
                state.voiceVelocity[i] = n.velocity / 127.0f;
                // The start moves to the note-on's time but not past the present, so a voice's age
                // cannot be negative.
                state.voiceStart[i] = std::min(n.time, t);
            }
        }
        v.hostMidi = state.voiceMatched[i];
        v.velocity = state.voiceVelocity[i];
        v.startTime = state.voiceStart[i];
    }
}

// Drains the block log into the running cost history, then derives the statistics from that
// history, so they cover more than the blocks that arrived since the last fill.
void ReadTiming(Quorvel& plugin, QVWindowsBenchState& state, DiagnosticsSnapshot& s, std::uint64_t runId) {
    BenchBlockLog& log = plugin.BenchLog();
    const std::uint64_t end = log.writeIndex.load(std::memory_order_acquire);
    std::uint64_t read = log.readIndex.load(std::memory_order_relaxed);
    for (int n = 0; read != end && n < kMaxTimingPerFill; ++n, ++read) {
        const BenchBlockEntry e = log.entries[std::size_t(read % log.entries.size())];
        if (e.runId != runId) {
            continue;
        }
        state.costs.Push(Sanitised(e.durationMicros));
        // The newest entry read wins and replaces the rate set earlier from the bench counters;
        // with no new entries, the counters' values stand.
        s.sampleRate = std::isfinite(e.sampleRate) ? e.sampleRate : 0.0;
        s.blockFrames = std::uint32_t(std::max(e.frames, 0));
    }
    log.readIndex.store(read, std::memory_order_release);
    const BenchCounters& bench = plugin.Bench();
    // Block and overrun totals are taken relative to the values stored at the start of the run.
    s.blocksRendered = bench.blockCount.load(std::memory_order_relaxed) - state.blocksAtStart;
    s.blocksOverBudget = bench.overrunCount.load(std::memory_order_relaxed) - state.overBudgetAtStart;
    s.timingValid = state.costs.count > 0 ? 1 : 0;
    FillBlockCostStatistics(s, state.costs);
}

void ReadGrainsAndTape(Engine* engine, QVWindowsBenchState& state, DiagnosticsSnapshot& s, bool full) {
    CloudGrainRecord records[kBenchGrains];
    const int count = std::clamp(engine_read_grains(engine, records, kBenchGrains), 0, kBenchGrains);
    s.grainCount = count;
    s.grainsValid = 1;
    s.cloudWritePosition = Sanitised(engine_get_cloud_write_position(engine));
    for (int h = 0; h < kBenchHeads; ++h) {
        HeadView& head = s.heads[h];
        head.enabled = engine_get_head_enabled(engine, h) ? 1 : 0;
        // The head's phase is a distance behind the write position, wrapped into one turn. With a
        // write position of 0.2 and a phase of 0.5, x is -0.3, its floor is -1 and the position is
        // 0.7.
        const double x = double(s.cloudWritePosition) - Sanitised(engine_get_head_phase(engine, h));
        head.position = float(x - std::floor(x));
        head.rate = Sanitised(engine_get_head_rate(engine, h));
        head.pan = state.working.heads[h].pan;
    }
    for (int g = 0; g < count; ++g) {
        const CloudGrainRecord& r = records[g];
        GrainView& view = s.grains[g];
        view.position = Sanitised(r.start);
        view.phase = Sanitised(r.progress);
        view.amplitude = Sanitised(r.triangle);
        view.extra = Sanitised(r.pan);
        view.pitchRatio = Sanitised(r.pitchRatio);
        // The head number arrives as a float and is rounded to 0, 1 or 2. Anything else, NaN
        // included, becomes -1, and the grain is then left out of the per-head counts.
        view.head = std::isfinite(r.head) && r.head > -0.5f && r.head < 2.5f ? int(std::lround(r.head)) : -1;
        if (view.head >= 0) {
            ++s.heads[view.head].grainCount;
        }
    }
    if (full) {
        // The waveform is read at most about 20 times a second. Its cleaned copy stays in the
        // bench state and is handed out on the full fills between.
        if (s.time >= state.nextTapeRead) {
            state.nextTapeRead = s.time + kTapeReadPeriod;
            state.tapeWaveformCount =
                std::clamp(engine_read_cloud_waveform(engine, state.tapeWaveform, kBenchTapePoints), 0,
                           kBenchTapePoints);
            for (int k = 0; k < state.tapeWaveformCount; ++k) {
                state.tapeWaveform[k] = Sanitised(state.tapeWaveform[k]);
            }
        }
        std::copy(state.tapeWaveform, state.tapeWaveform + state.tapeWaveformCount, s.tapeWaveform);
        s.tapeWaveformCount = state.tapeWaveformCount;
        s.tapeWaveformValid = s.tapeWaveformCount > 0 ? 1 : 0;
        s.cloudLengthSeconds = Sanitised(engine_get_cloud_length_seconds(engine));
        s.cloudWritePosition = Sanitised(engine_get_cloud_write_position(engine));
    }
}

// Keeps recent splices visible for a while after the engine reports them. Expired ones are removed
// first to make room, then the new ones are appended, so the list stays oldest first.
void ReadSplices(Engine* engine, QVWindowsBenchState& state, DiagnosticsSnapshot& s) {
    CloudSpliceEvent events[kBenchSplices];
    const int count = std::clamp(engine_read_cloud_events(engine, events, kBenchSplices), 0, kBenchSplices);
    int kept = 0;
    for (int i = 0; i < state.spliceCount; ++i) {
        if (s.time - state.splices[i].time <= kSpliceLifeSeconds) {
            // Compacts in place: kept cannot pass i, so no entry is overwritten before it has been
            // looked at.
            state.splices[kept++] = state.splices[i];
        }
    }
    state.spliceCount = kept;
    for (int i = 0; i < count; ++i) {
        if (state.spliceCount == kBenchSplices) {
            std::move(state.splices + 1, state.splices + kBenchSplices, state.splices);
            --state.spliceCount;
        }
        SpliceView& v = state.splices[state.spliceCount++];
        // The age is measured from the fill that picked the event up, in the snapshot's clock. The
        // engine's own event time is passed on separately in extra.
        v.time = s.time;
        v.position = SanitisedUnit(events[i].position);
        v.strength = SanitisedUnit(events[i].windowSize);
        v.head = events[i].head;
        v.extra = events[i].time;
    }
    std::copy(state.splices, state.splices + state.spliceCount, s.splices);
    s.spliceCount = state.spliceCount;
    s.cloudTelemetryOn = engine_get_cloud_telemetry(engine) ? 1 : 0;
}

} // namespace

bool FillDiagnosticsSnapshot(Quorvel* plugin, DiagnosticsSnapshot* snapshot, bool full) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch();
    // The steady clock does not jump when the system time is changed, so differences between fills
    // stay meaningful.
    const double now = double(std::chrono::duration_cast<std::chrono::nanoseconds>(ticks).count()) / 1e9;
    return FillDiagnosticsSnapshotAt(plugin, snapshot, full, now);
}

bool FillDiagnosticsSnapshotAt(Quorvel* plugin, DiagnosticsSnapshot* snapshot, bool full, double now) {
    if (snapshot == nullptr) {
        return false;
    }
    DiagnosticsSnapshot& s = *snapshot;
    // Reset comes before the checks, so a failed call leaves defaults and the time rather than
    // values from an earlier fill.
    s.Reset();
    s.time = now;
    if (plugin == nullptr) {
        return false;
    }
    Engine* engine = plugin->GetEngine();
    const std::uint64_t runId = plugin->Bench().runId.load(std::memory_order_acquire);
    // Holding a shared pointer keeps the bench state alive until the fill ends, even if the
    // plug-in lets go of its own reference.
    const std::shared_ptr<QVWindowsBenchState> held = plugin->BenchState();
    if (engine == nullptr || runId == 0 || held == nullptr) {
        return false;
    }
    QVWindowsBenchState& state = *held;
    AnalysisTapRing& tap = plugin->BenchTap();

    // A clock that went backwards gives 0 here, so nothing below receives a negative step.
    double dt = state.lastFillTime > 0.0 ? std::max(now - state.lastFillTime, 0.0) : kDefaultStep;
    // A gap of more than a second, or a time earlier than the last one, breaks continuity. A last
    // fill at 10.0 followed by 11.5 or by 9.9 restarts the scopes, splices and analysis; 10.9
    // carries on.
    if (state.lastFillTime > 0.0 && (state.lastFillTime > now || now - state.lastFillTime > kPauseSeconds)) {
        state.spliceCount = 0;
        for (StageScope& scope : state.scopes) {
            ResetStageScope(scope);
        }
        RestartAnalysis(state, tap);
        CloudSpliceEvent discard[kBenchSplices];
        // Events that built up over the gap are read and dropped, since they would otherwise be
        // stamped with the present time and shown as new.
        engine_read_cloud_events(engine, discard, kBenchSplices);
    }
    state.lastFillTime = now;
    // Scopes are captured in full mode alone, so on returning to it their contents are old and are
    // cleared first.
    if (full && state.fullMode == 0) {
        for (StageScope& scope : state.scopes) {
            ResetStageScope(scope);
        }
    }
    state.fullMode = full ? 1 : 0;
    const std::uint64_t control = tap.Control();
    // A closed tap is reopened with a fresh analysis, but not while it is being reconfigured; a
    // later fill then looks again.
    if ((control & AnalysisTapRing::kOpenBit) == 0 && (control & AnalysisTapRing::kReconfiguringBit) == 0) {
        RestartAnalysis(state, tap);
    }

    s.valid = 1;
    const BenchCounters& bench = plugin->Bench();
    s.sampleRate = bench.sampleRate.load(std::memory_order_relaxed);
    s.blockFrames = std::uint32_t(std::max(bench.blockSize.load(std::memory_order_relaxed), 0));

    // The bench's own analysis of the output.
    TelemetryView view{};
    TelemetryPollContext context{};
    context.dt = float(std::min(dt, 1.0));
    context.sampleRate = float(s.sampleRate);
    state.analysis.Poll(view, context);
    // A poll need not bring a valid spectrum. The last valid view is kept and shown for up to half
    // a second, which avoids flicker between results; after that the fields stay at their
    // defaults.
    if ((view.flags & kSpectralValid) != 0) {
        state.lastView = view;
        state.lastViewTime = now;
    }
    if (state.lastViewTime > 0.0 && now - state.lastViewTime < kViewFreshSeconds) {
        s.spectralValid = (state.lastView.flags & kSpectralValid) != 0 ? 1 : 0;
        s.analysisValid = (state.lastView.flags & kAnalysisValid) != 0 ? 1 : 0;
        s.centroid = Sanitised(state.lastView.spectral.centroid);
        s.flatness = Sanitised(state.lastView.spectral.flatness);
        s.rolloff = Sanitised(state.lastView.spectral.rolloff);
        s.transient = Sanitised(state.lastView.analysis.transient);
        s.harmonic = Sanitised(state.lastView.analysis.harmonic);
    }
    state.lastView.particles = nullptr; // the view's arrays belong to the poll
    state.lastView.heads = nullptr;

    if (now >= state.nextPatchRead) {
        state.nextPatchRead = now + kPatchReadPeriod;
        ReadPatch(*plugin, state);
    }
    // Must come before the live modulation values are written further down, as this copies whole
    // slots and targets and would overwrite them.
    std::copy(std::begin(state.working.modSlots), std::end(state.working.modSlots), s.modSlots);
    std::copy(std::begin(state.working.modTargets), std::end(state.working.modTargets), s.modTargets);
    for (int i = 0; i < kBenchStageCount; ++i) {
        std::memcpy(s.stages[i].summary, state.working.stages[i].summary, sizeof s.stages[i].summary);
    }

    StageTapMeter& input = s.stages[kStageInput];
    input.tapPresent = 1;
    input.rmsAvailable = 0;
    float level = float(plugin->GetValueByName("__inputLevel", -1));
    // Non-finite and negative levels become 0, so the logarithm gets a positive number. A level of
    // 0.1 gives -20 dB, and silence is shown as -120 dB.
    level = std::isfinite(level) && level > 0.0f ? level : 0.0f;
    input.peakDb = level > kSilentLinear ? 20.0f * std::log10(level) : -120.0f;

    int outputCount = 0;
    for (const StageTap& t : kStageTaps) {
        const int count = std::clamp(t.read(engine, state.tapScratch, kBenchTapFrames), 0, kBenchTapFrames);
        StageTapMeter& meter = s.stages[t.stage];
        const float peak = FillStageMeter(meter, state.tapScratch, count);
        if (full) {
            for (int i = 0; i < count; ++i) {
                // The scratch buffer holds interleaved stereo frames, so the even indices give the
                // left channel, which is what the scope shows.
                state.monoScratch[i] = state.tapScratch[2 * i];
            }
            StageScope& scope = state.scopes[t.stage];
            // A silent stage passes 0 frames instead of its samples, so noise below the threshold
            // is not captured as a waveform.
            CaptureStageScope(scope, state.monoScratch, kBenchTapFrames, peak > kSilentLinear ? count : 0, dt);
            std::copy(std::begin(scope.display), std::end(scope.display), meter.scope);
            meter.scopeScale = scope.scale;
            meter.scopeSilent = scope.silent;
            meter.scopeValid = 1;
        }
        outputCount = count; // the output tap is read last
    }
    StageTapMeter& limiter = s.stages[kStageLimiter];
    char limiterSummary[64];
    // The limiter has no entry in the tap table and mirrors the output's meter. The assignment
    // copies the whole struct, summary included, so its own text is saved first and put back
    // afterwards.
    std::memcpy(limiterSummary, limiter.summary, sizeof limiterSummary);
    limiter = s.stages[kStageOutput];
    limiter.mirrorsOutput = 1;
    std::memcpy(limiter.summary, limiterSummary, sizeof limiterSummary);

    FillStereoAnalysis(s, state.tapScratch, outputCount);
    FillOutputSpectrum(s, state.spectrum, state.tapScratch, outputCount, s.sampleRate);

    s.bloomFeedback = Sanitised(engine_get_bloom_level(engine));
    s.clockBpm = Sanitised(engine_get_clock_bpm(engine));
    s.sequencerValid = 1;
    s.sequencerRunning = engine_get_auto_enabled(engine) ? 1 : 0;
    s.midiActive = s.sequencerRunning != 0 || bench.midiReceived.load(std::memory_order_relaxed) != 0 ? 1 : 0;
    // One word carries the sequencer state: bits 0-15 the step mask, 16-19 the current step, 20
    // the valid flag, 24-28 the length. For example, 0x10131111 means mask 0x1111, step 3, valid,
    // length 16.
    const std::uint32_t sequencer = engine_get_clock_state_word(engine);
    s.stepMask = std::uint16_t(sequencer & 0xFFFFu);
    s.currentStep = int((sequencer >> 16) & 0xFu);
    s.patternValid = (sequencer >> 20) & 1u;
    // Five bits can hold 0..31, so the length is limited to the 16 steps the mask can describe and
    // is at least 1.
    s.patternLength = std::clamp(int((sequencer >> 24) & 0x1Fu), 1, 16);
    s.autoMode = state.working.autoMode;
    s.stepCounter = engine_get_clock_counter(engine);
    // Packed as degree, degree count and valid flag from the low end: 0x00010702 gives degree 2 of
    // 7, valid.
    const std::uint32_t step = engine_get_clock_step_word(engine);
    s.driftDegree = int(step & 0xFFu);
    s.driftDegreeCount = int((step >> 8) & 0xFFu);
    s.driftValid = (step >> 16) & 1u;
    s.cloudFreeze = engine_get_cloud_freeze(engine) ? 1 : 0;
    const int mode = engine_get_cloud_mode(engine);
    CopyText(s.cloudModeName, mode >= 0 && mode < 4 ? kCloudModeNames[mode] : "UNKNOWN");

    for (int i = 0; i < kBenchModSlots; ++i) {
        std::uint32_t phase = 0, output = 0;
        // Phase and output come as the bit patterns of floats, hence the conversion before the
        // finite check.
        engine_get_mod_slot_output(engine, i, &phase, &output);
        s.modSlots[i].phase = Sanitised(BitsToFloat(phase));
        s.modSlots[i].value = Sanitised(BitsToFloat(output));
    }
    // Zeroed first, so targets the engine does not write read as 0 with no flags.
    float values[kBenchModTargets] = {};
    std::uint8_t flags[kBenchModTargets] = {};
    engine_get_mod_target_values(engine, values, kBenchModTargets);
    engine_get_mod_target_flags(engine, flags, kBenchModTargets);
    for (int k = 0; k < kBenchModTargets; ++k) {
        s.modTargets[k].value = Sanitised(values[k]);
        s.modTargets[k].flags = flags[k];
        s.modTargets[k].valid = 1;
    }

    ReadGrainsAndTape(engine, state, s, full);
    ReadSplices(engine, state, s);
    // Must precede ReadVoices, which matches voices against the note-ons collected here.
    ReadMidi(*plugin, state, s, runId);
    ReadVoices(engine, state, s);
    ReadTiming(*plugin, state, s, runId);
    return true;
}
