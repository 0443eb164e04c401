/*
 * Steps the bench display model through scripted snapshots and checks its meters, recorded rows,
 * MIDI scroll position and voice rows against worked-out timings. A test edits the rig's snapshot,
 * then calls Step, which moves the clock on before every update, so elapsed time reaches the model
 * only through the snapshot's time field. State carries over between steps, which makes the order
 * of edits and steps part of each check.
 */
#include "telemetry/bench_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A history stepped at 60 snapshots a second from one scripted snapshot.
struct BenchRig {
    std::unique_ptr<DiagnosticsSnapshot> s = std::make_unique<DiagnosticsSnapshot>();
    std::unique_ptr<BenchHistory> h = std::make_unique<BenchHistory>();
    double t = 10.0;

    // Rounds to whole updates, so Step(1.0 / 60.0) is exactly one and Step(0.5) is 30.
    void Step(double seconds) {
        const int n = int(std::lround(seconds * 60.0));
        for (int i = 0; i < n; ++i) {
            t += 1.0 / 60.0;
            s->time = t;
            UpdateBenchModel(*h, *s);
        }
    }
    void SetStage(int stage, float peakDb, float rmsDb) {
        s->stages[stage].tapPresent = 1;
        s->stages[stage].peakDb = peakDb;
        s->stages[stage].rmsDb = rmsDb;
    }
};

} // namespace

TEST(BenchHistory, APeakFallsTwelveDbASecondWhileTheHoldWaitsOneAndAHalfSeconds) {
    BenchRig rig;
    rig.SetStage(kStageOutput, -6.0f, -9.0f);
    rig.Step(0.5);
    // From here the peak falls from -6 dB at 12 dB a second and reaches -30 dB after two
    // one-second steps. The hold ignores that slope: once its time is up it drops straight to the
    // present input of -120 dB.
    rig.SetStage(kStageOutput, -120.0f, -120.0f);
    rig.Step(1.0);
    EXPECT_NEAR(rig.h->meters[kStageOutput].holdDb, -6.0f, 1e-6f) << "held";
    rig.Step(1.0);
    EXPECT_NEAR(rig.h->meters[kStageOutput].fallingPeakDb, -30.0f, 0.01f) << "2 s after the drop";
    EXPECT_EQ(rig.h->meters[kStageOutput].holdDb, -120.0f) << "the hold let go after 1.5 s";
    // A value up to an eighth of a second old can lag by 12 / 8 = 1.5 dB, hence the wide
    // tolerance.
    EXPECT_NEAR(rig.h->displayedPeakDb[kStageOutput], -30.0f, 1.6f) << "refreshed eight times a second";
}

TEST(BenchHistory, RmsFollowsWithAThreeTenthsSecondTimeConstant) {
    BenchRig rig;
    rig.SetStage(kStageResA, 0.0f, 0.0f);
    rig.Step(0.3);
    // 0 dB is a mean square of 1, and one time constant from zero covers 1 - 1/e of the way, about
    // 0.632.
    EXPECT_NEAR(rig.h->meters[kStageResA].meanSquare, 1.0 - std::exp(-1.0), 0.03);
}

TEST(BenchHistory, ASecondCallWithTheSameSnapshotChangesNothing) {
    BenchRig rig;
    rig.SetStage(kStageCloud, -12.0f, -18.0f);
    rig.Step(0.2);
    const BenchMeter before = rig.h->meters[kStageCloud];
    const int rows = rig.h->rowCount;
    const double next = rig.h->nextRowTime;
    UpdateBenchModel(*rig.h, *rig.s);
    EXPECT_EQ(rig.h->meters[kStageCloud].fallingPeakDb, before.fallingPeakDb);
    EXPECT_EQ(rig.h->meters[kStageCloud].meanSquare, before.meanSquare);
    EXPECT_EQ(rig.h->meters[kStageCloud].holdTimer, before.holdTimer);
    EXPECT_EQ(rig.h->rowCount, rows);
    EXPECT_EQ(rig.h->nextRowTime, next);
}

TEST(BenchHistory, AGapOfThreeSecondsClearsAllButTheLaneAndPointer) {
    BenchRig rig;
    rig.SetStage(kStageOutput, -6.0f, -9.0f);
    rig.Step(0.5);
    rig.h->selectedLane = 3;
    rig.h->pointerX = 100;
    rig.h->pointerInside = 1;
    rig.t += 3.0;
    // Emptied before the step, or the first update after the gap would take in -6 dB again and
    // hide whether the hold was cleared. That update also records a row, so one row is expected
    // and not zero.
    rig.s->stages[kStageOutput] = StageTapMeter{};
    rig.Step(1.0 / 60.0);
    EXPECT_EQ(rig.h->rowCount, 1);
    EXPECT_EQ(rig.h->meters[kStageOutput].holdDb, -120.0f);
    EXPECT_EQ(rig.h->selectedLane, 3);
    EXPECT_EQ(rig.h->pointerX, 100);
    EXPECT_EQ(rig.h->pointerInside, 1);
}

TEST(BenchHistory, NewMidiKeepsTheScrolledLinesInView) {
    BenchRig rig;
    rig.s->midiHistoryCount = 20;
    rig.s->midiSerial = 20;
    rig.Step(1.0 / 60.0);
    rig.h->midiScroll = 5;
    rig.s->midiSerial = 23;
    rig.Step(1.0 / 60.0);
    // Three new messages move the offset from 5 to 8.
    EXPECT_EQ(rig.h->midiScroll, 8);
    rig.s->midiHistoryCount = 3;
    rig.s->midiSerial = 24;
    rig.Step(1.0 / 60.0);
    EXPECT_EQ(rig.h->midiScroll, 0) << "no scrolling while fewer than four messages are held";
}

TEST(BenchHistory, AHostNoteEndsAtItsNoteOffNotWhenTheVoiceFallsSilent) {
    BenchRig rig;
    rig.s->voicesValid = 1;
    VoiceView& v = rig.s->voices[0];
    v.active = v.gate = 1;
    v.generation = 7;
    v.pitch = 60.0f;
    v.hostMidi = 1;
    v.velocity = 0.8f;
    v.startTime = rig.t + 0.01;
    rig.Step(0.5);
    const double noteOff = rig.t;
    MidiHistoryEntry& off = rig.s->midiHistory[0];
    off.status = 0x80;
    off.data1 = 60;
    off.time = noteOff;
    rig.s->midiHistoryCount = 1;
    v.gate = 0; // released; the voice rings on for 2 s
    rig.Step(2.0);
    v.active = 0;
    rig.Step(0.1);
    const BenchVoiceRow& row = rig.h->voiceRows[0];
    EXPECT_EQ(row.open, 0);
    EXPECT_EQ(row.hostMidi, 1);
    // The row ends at the message's time, although the voice went inactive about 2 s later.
    EXPECT_DOUBLE_EQ(row.end, noteOff);
    EXPECT_EQ(rig.h->voiceWrite, 1) << "one row for the one note";
}

TEST(BenchHistory, RowsRecordStagesSlotsAndHeadActivity) {
    BenchRig rig;
    rig.SetStage(kStageExcIn, -10.0f, -12.0f);
    rig.s->modSlots[2].value = std::nanf("");
    rig.s->modSlots[3].value = 0.25f;
    rig.s->grainCount = 2;
    rig.s->grains[0] = {0.5f, 0.5f, 1.0f, 1.0f, 0.0f, 1};
    // The grains differ only in the last field: 1 shows up in headActivity[1], while -1 must leave
    // entry 0 at zero.
    rig.s->grains[1] = {0.5f, 0.5f, 1.0f, 1.0f, 0.0f, -1};
    rig.Step(1.0);
    EXPECT_EQ(rig.h->rowCount, 60);
    const BenchRow& row = rig.h->RowBack(0);
    EXPECT_EQ(row.stagePeakDb[0], -10.0f);
    EXPECT_EQ(row.stagePeakDb[7], -120.0f) << "OUTPUT without a tap";
    EXPECT_EQ(row.modValue[2], 0.0f);
    EXPECT_EQ(row.modValue[3], 0.25f);
    EXPECT_NEAR(row.headActivity[1], 0.1f, 1e-6f);
    EXPECT_EQ(row.headActivity[0], 0.0f);
    rig.Step(20.0);
    // 21 s at 60 rows a second would make 1,260 rows; the count stops at kBenchRows.
    EXPECT_EQ(rig.h->rowCount, kBenchRows);
}
