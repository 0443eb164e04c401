/*
 * Fills diagnostics snapshots from a real plug-in and checks what they hold: stage meters, the
 * MIDI history, block timing and the bench's per-run state. A rig turns the bench on, MIDI and
 * rendered blocks put data into the plug-in, and a fill at a time chosen by the test copies it
 * into the snapshot. The order matters, since blocks rendered before the bench is active belong to
 * no run. The passed time stands for the clock, so pauses and rate limits are tested without
 * waiting.
 */
#include "plugin/editor/diagnostics_fill.h"

#include "engine/engine_api.h"
#include "framework/midi_message.h"
#include "plugin/editor/editor_host.h"
#include "telemetry/diagnostics_snapshot.h"
#include "telemetry/qv_windows_bench_state.h"
#include "tests/plugin/editor_test_support.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A plug-in with the bench running, rendered block by block.
struct BenchRig {
    EditorRig rig;
    std::unique_ptr<DiagnosticsSnapshot> snapshot = std::make_unique<DiagnosticsSnapshot>();
    std::vector<double> left = std::vector<double>(512), right = std::vector<double>(512);

    BenchRig() {
        rig.q().OnReset();
        SetBenchActive(&rig.q(), true);
    }
    Quorvel& q() { return rig.q(); }
    void Render(int blocks) {
        double* outs[2] = {left.data(), right.data()};
        // The inputs are null, so any sound that is metered comes from the engine itself.
        double* ins[2] = {nullptr, nullptr};
        for (int b = 0; b < blocks; ++b) {
            q().ProcessBlock(ins, outs, 512);
        }
    }
    // The snapshot lives as long as the rig, so later fills work on the record the earlier ones
    // left, as the history and pause tests need.
    bool Fill(double time, bool full = true) { return FillDiagnosticsSnapshotAt(&q(), snapshot.get(), full, time); }
    const StageTapMeter& Stage(int i) const { return snapshot->stages[i]; }
};

} // namespace

TEST(DiagnosticsFill, WithTheBenchClosedTheRecordKeepsItsDefaults) {
    EditorRig rig;
    rig.q().OnReset();
    auto s = std::make_unique<DiagnosticsSnapshot>();
    // These fields are made dirty on purpose: the fill must put the defaults back even though it
    // returns false, and not just leave the record alone.
    s->valid = 1;
    s->grainCount = 40;
    std::snprintf(s->cloudModeName, sizeof s->cloudModeName, "LOOP");
    EXPECT_FALSE(FillDiagnosticsSnapshotAt(&rig.q(), s.get(), true, 12.5));
    EXPECT_EQ(s->time, 12.5);
    EXPECT_EQ(s->valid, 0);
    EXPECT_EQ(s->grainCount, 0);
    EXPECT_STREQ(s->cloudModeName, "");
    EXPECT_EQ(s->stages[kStageOutput].peakDb, -120.0f);
    EXPECT_EQ(s->stages[kStageOutput].rmsAvailable, 1);
    EXPECT_EQ(s->patternLength, 16);
    EXPECT_FALSE(FillDiagnosticsSnapshotAt(nullptr, s.get(), true, 1.0));
    EXPECT_FALSE(FillDiagnosticsSnapshotAt(&rig.q(), nullptr, true, 1.0));
}

TEST(DiagnosticsFill, APlayedNoteMetersTheChainAndTheMonitorReadsItsMidi) {
    BenchRig b;
    b.q().ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 60, 100));
    b.q().ProcessMidiMsg(qvf::MidiMessage::ControlChange(0, 0, 7, 90));
    b.Render(24);
    ASSERT_TRUE(b.Fill(100.0));
    const DiagnosticsSnapshot& s = *b.snapshot;
    EXPECT_EQ(s.valid, 1);
    EXPECT_GT(b.Stage(kStageOutput).peakDb, -60.0f);
    EXPECT_EQ(b.Stage(kStageOutput).hasSamples, 1);
    EXPECT_EQ(b.Stage(kStageOutput).scopeValid, 1);
    EXPECT_EQ(b.Stage(kStageDelay).tapPresent, 0) << "no engine tap for the delay";
    EXPECT_EQ(b.Stage(kStageInput).tapPresent, 1);
    EXPECT_EQ(b.Stage(kStageInput).rmsAvailable, 0);

    // LIMITER repeats OUTPUT with its own summary.
    const StageTapMeter& lim = b.Stage(kStageLimiter);
    EXPECT_EQ(lim.mirrorsOutput, 1);
    EXPECT_EQ(lim.peakDb, b.Stage(kStageOutput).peakDb);
    EXPECT_EQ(lim.rmsDb, b.Stage(kStageOutput).rmsDb);
    // Compares the scope bytes, so the mirror has to be an exact copy and not a second measurement
    // that happens to be close.
    EXPECT_EQ(std::memcmp(lim.scope, b.Stage(kStageOutput).scope, sizeof lim.scope), 0);
    EXPECT_STREQ(lim.summary, "OUT mirror / GR unavailable");
    EXPECT_STREQ(b.Stage(kStageOutput).summary, "post mix / soft limit");
    // rfind with position 0 only tests the start of the text, so whatever follows "mode " is left
    // open.
    EXPECT_EQ(std::string(b.Stage(kStageExcIn).summary).rfind("mode ", 0), 0u);

    ASSERT_EQ(s.midiHistoryCount, 2);
    EXPECT_STREQ(s.midiHistory[0].text, "NOTE ON  C4   v100 ch1");
    EXPECT_EQ(s.midiHistory[0].ignored, 0);
    EXPECT_EQ(s.midiHistory[1].ignored, 1) << "volume is not a message the instrument plays";
    EXPECT_STREQ(s.lastMidiLine, "HOST CC   7  90 ch1 (ignored)");
    EXPECT_EQ(s.midiSerial, 2u);
    EXPECT_EQ(s.midiActive, 1);
    EXPECT_EQ(s.midiValid, 1);

    EXPECT_EQ(s.timingValid, 1);
    // Matches the 24 blocks rendered above. The histogram below has to add up to the same number,
    // so no block is lost or counted twice.
    EXPECT_EQ(s.blocksRendered, 24u);
    float binned = 0.0f;
    for (float bin : s.costHistogram) {
        binned += bin;
    }
    EXPECT_EQ(binned, 24.0f) << "every block cost lands in a bin";
    EXPECT_GT(s.blockP99Us, 0.0f);
    EXPECT_EQ(s.spectrumBandCount, 64);
    EXPECT_EQ(s.stereoValid, 1);
    EXPECT_STREQ(s.cloudModeName, "GRAINS");
    EXPECT_EQ(s.sequencerValid, 1);
    EXPECT_EQ(s.grainsValid, 1);
    EXPECT_EQ(s.modTargets[0].valid, 1);
    EXPECT_STRNE(s.modTargets[0].label, "");
}

TEST(DiagnosticsFill, MidiFromAnEarlierRunIsSkippedAndTheHistoryKeepsForty) {
    BenchRig b;
    b.q().ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 62, 90));
    b.Render(1);
    SetBenchActive(&b.q(), false);
    SetBenchActive(&b.q(), true); // a new run: the old record stays in the ring with the old id
    EXPECT_EQ(b.q().Bench().midiReceived.load(), 0) << "a new run starts without MIDI received";
    ASSERT_TRUE(b.Fill(50.0));
    // The note was played and is still in the ring, but its record carries the old run id, so the
    // new run's history begins empty.
    EXPECT_EQ(b.snapshot->midiHistoryCount, 0);
    EXPECT_EQ(b.snapshot->midiActive, 0);
    // One message more than the history holds. Serials run from 1 to 41 and the first entry is
    // dropped, so entry 0 has serial 2. The note of the earlier run is not counted, or the last
    // serial would be 42.
    for (int i = 0; i < 41; ++i) {
        b.q().ProcessMidiMsg(qvf::MidiMessage::ControlChange(0, 0, 1, i));
        b.Render(1);
    }
    ASSERT_TRUE(b.Fill(50.1));
    EXPECT_EQ(b.snapshot->midiHistoryCount, 40);
    EXPECT_EQ(b.snapshot->midiSerial, 41u);
    EXPECT_EQ(b.snapshot->midiHistory[0].serial, 2u) << "the oldest was dropped";
}

TEST(DiagnosticsFill, APauseRestartsTheNoteOnsAndScopes) {
    BenchRig b;
    b.q().ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 60, 100));
    b.Render(8);
    ASSERT_TRUE(b.Fill(10.0));
    std::shared_ptr<QVWindowsBenchState> state = b.q().BenchState();
    ASSERT_NE(state, nullptr);
    EXPECT_GT(state->noteOns[0].time, 0.0);
    // The gap between the two fill times, 12.0 - 10.0, is taken as a pause: note-ons and splices
    // gathered before it are cleared, while the bench tap stays open.
    ASSERT_TRUE(b.Fill(12.0)); // 2 s later
    EXPECT_EQ(state->noteOns[0].time, 0.0);
    EXPECT_EQ(state->spliceCount, 0);
    EXPECT_TRUE(b.q().BenchTap().IsOpen());
}

TEST(DiagnosticsFill, AWarmFillAllocatesNothing) {
    BenchRig b;
    // Plays a note straight in the engine, past ProcessMidiMsg, so the warm-up fills see a
    // sounding voice but no MIDI message.
    engine_ui_note_on(b.q().GetEngine(), 64.0f, 110);
    b.Render(8);
    ASSERT_TRUE(b.Fill(20.0));
    ASSERT_TRUE(b.Fill(20.016));
    b.Render(2);
    // Gives the measured fill a new MIDI message to record, so the count covers that path too and
    // not only an unchanged history.
    b.q().ProcessMidiMsg(qvf::MidiMessage::NoteOn(0, 0, 67, 80));
    b.Render(1);
    // Rendering is finished before the counter starts, so only the two fills are measured: one
    // full, one with `full` false.
    qvtest::AllocationCounter counter;
    ASSERT_TRUE(b.Fill(20.033)); // within the patch read's 0.25 s
    ASSERT_TRUE(b.Fill(20.05, false));
    EXPECT_EQ(counter.Count(), 0u);
}
