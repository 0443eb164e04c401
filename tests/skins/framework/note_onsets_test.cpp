/*
 * Tests how note onsets are found from changes in each slot's state word, and how the frame clock
 * turns wall times into steps. The tracker remembers the state of each slot between calls, and its
 * first valid list only primes it; later lists are compared with that memory and fill the frame's
 * onsets and summary. The frame is reused from call to call, so each call must also clear what the
 * last one reported. The clock tests cover irregular times and the reuse of list storage.
 */
#include "skins/framework/frame_clock.h"
#include "skins/framework/note_onsets.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds a valid list whose entries give slot, state word, pitch and level in that order. The
// tests vary these to trigger or suppress an onset.
ActiveNoteList Notes(std::initializer_list<ActiveNote> entries) {
    ActiveNoteList list;
    int i = 0;
    for (const ActiveNote& n : entries) {
        list.notes[i++] = n;
    }
    list.count = i;
    list.valid = 1;
    return list;
}

TEST(NoteOnsets, TheFirstFrameRecordsWithoutReporting) {
    NoteOnsetTracker tracker;
    FrameContext frame;
    // A note already sounding at the start is recorded but not reported, or a skin would flash for
    // notes that began before it was shown.
    TrackNoteOnsets(tracker, frame, Notes({{0, 7, 60, 0.8f, 1}}));
    EXPECT_EQ(frame.noteOnset, 0);
    EXPECT_TRUE(frame.onsets.empty());
    EXPECT_TRUE(tracker.primed);
    TrackNoteOnsets(tracker, frame, Notes({{0, 7, 60, 0.8f, 1}}));
    EXPECT_EQ(frame.onsetCount, 0);
}

TEST(NoteOnsets, AChangedStateWordIsReportedOnce) {
    NoteOnsetTracker tracker;
    FrameContext frame;
    TrackNoteOnsets(tracker, frame, Notes({{0, 7, 60, 0.8f, 1}}));
    // A second note starts while the first plays; the stronger onset wins the summary.
    TrackNoteOnsets(tracker, frame, Notes({{0, 7, 60, 0.8f, 1}, {1, 3, 67, 0.05f, 1}, {2, 9, 72, 4.0f, 1}}));
    ASSERT_EQ(frame.onsets.size(), 2u);
    EXPECT_EQ(frame.onsetCount, 2);
    EXPECT_EQ(frame.noteOnset, 1);
    EXPECT_EQ(frame.onsets[0].velocity, 0.2f); // clamped up
    EXPECT_EQ(frame.onsets[1].velocity, 1.0f); // clamped down
    EXPECT_EQ(frame.onsetPitch, 72.0f);
    EXPECT_EQ(frame.onsetSlot, 2);
    TrackNoteOnsets(tracker, frame, Notes({{0, 7, 60, 0.8f, 1}, {1, 3, 67, 0.05f, 1}, {2, 9, 72, 4.0f, 1}}));
    EXPECT_EQ(frame.onsetCount, 0);
    EXPECT_TRUE(frame.onsets.empty());
}

TEST(NoteOnsets, AFifthNoteIsNeverExamined) {
    NoteOnsetTracker tracker;
    FrameContext frame;
    // An empty list is enough to prime the tracker, so the next call can report onsets.
    TrackNoteOnsets(tracker, frame, Notes({}));
    TrackNoteOnsets(
        tracker, frame,
        Notes({{0, 1, 60, 1, 1}, {1, 1, 61, 1, 1}, {2, 1, 62, 1, 1}, {3, 1, 63, 1, 1}, {4, 1, 64, 1, 1}}));
    EXPECT_EQ(frame.onsetCount, 4);
    // The fifth entry uses slot 4, so no entry for that slot proves it was neither reported nor
    // remembered.
    EXPECT_EQ(tracker.stateBySlot.count(4), 0u);
}

TEST(NoteOnsets, AnInvalidListClearsTheFrameAndKeepsTheMap) {
    NoteOnsetTracker tracker;
    FrameContext frame;
    ActiveNoteList invalid = Notes({{0, 1, 60, std::nanf(""), 1}});
    invalid.valid = 0;
    TrackNoteOnsets(tracker, frame, invalid);
    // An invalid list does not prime the tracker; the empty valid list after it does.
    EXPECT_FALSE(tracker.primed);
    TrackNoteOnsets(tracker, frame, Notes({}));
    TrackNoteOnsets(tracker, frame, Notes({{5, 2, 50, std::nanf(""), 1}}));
    ASSERT_EQ(frame.onsets.size(), 1u);
    EXPECT_EQ(frame.onsets[0].velocity, 0.2f); // a NaN level is the weakest onset
    invalid.valid = 0;
    TrackNoteOnsets(tracker, frame, invalid);
    EXPECT_EQ(frame.noteOnset, 0);
    EXPECT_TRUE(frame.onsets.empty());
    // Slot 5 still has state 2. No onset now proves that the map survived the invalid list, since
    // a cleared map would make this note look new. The changed level does not matter.
    MergeFrameNotes(tracker, frame, Notes({{5, 2, 50, 0.5f, 1}}));
    EXPECT_EQ(frame.notes.count, 1);
    EXPECT_EQ(frame.onsetCount, 0);
}

TEST(FrameClock, StepRules) {
    FrameClock clock;
    FrameContext frame;
    VisualPointer pointer;
    pointer.pressCount = 4;
    struct Step {
        double time;
        float dt;
    };
    // The first call, a step backwards and a repeated time all give 1/30 s. The jump of 10 s is
    // cut to 1/15, the gap of 1 ms is raised to 1/120, and 0.02 s passes unchanged.
    const Step steps[] = {{100.0, 1.0f / 30}, {110.0, 1.0f / 15},    {105.0, 1.0f / 30},
                          {105.0, 1.0f / 30}, {105.001, 1.0f / 120}, {105.021, 0.02f}};
    for (const Step& s : steps) {
        clock.Advance(frame, s.time, pointer);
        EXPECT_NEAR(frame.delta, s.dt, 1e-6) << s.time;
        // Elapsed time is measured from the first call and is not limited like the step: 110 gives
        // 10, and 105 after it goes back to 5.
        EXPECT_DOUBLE_EQ(frame.elapsed, s.time - 100.0);
        EXPECT_EQ(frame.input.pressCount, 4);
    }
}

TEST(FrameClock, AFrameKeepsItsListsCapacity) {
    FrameClock clock;
    FrameContext frame;
    frame.particles.reserve(96);
    frame.onsets.resize(3);
    clock.Advance(frame, 1.0, VisualPointer{});
    EXPECT_TRUE(frame.onsets.empty());
    // Emptying the lists must keep their storage, so that the running frame loop need not allocate
    // again.
    EXPECT_GE(frame.particles.capacity(), 96u);
    EXPECT_EQ(frame.notes.valid, 0);
}

} // namespace
