/*
 * Checks snapping to the nearest published point and the pitch lists behind tuning, automatic
 * notes and drone notes. The first test drives a bare table, and the rest go through the engine's
 * C-style entry points and then read the engine's own members to see what arrived. Steps inside a
 * test build on each other: a later call replaces the list an earlier one set, and the drone
 * checks depend on the mode chosen before them.
 */
#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/snap_table.h"
#include "tests/engine/engine_ptr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

TEST(SnapTable, NearestPointWinsAndTiesGoToTheLowerIndex) {
    SnapTable table;
    float out = -1.0f;
    EXPECT_FALSE(table.Snap(0.5f, out));
    const float points[] = {0.25f, 0.75f};
    const float values[] = {10.0f, 20.0f};
    table.Publish(points, values, 2);
    // 0.5 lies exactly 0.25 from both points, so the tie must give index 0 and its value 10. 0.7
    // is only 0.05 from 0.75 and gives 20.
    ASSERT_TRUE(table.Snap(0.5f, out));
    EXPECT_EQ(out, 10.0f);
    ASSERT_TRUE(table.Snap(0.7f, out));
    EXPECT_EQ(out, 20.0f);
    // Publishing zero points empties the table again, and Snap then reports false as it did before
    // the first publish.
    table.Publish(nullptr, nullptr, 0);
    EXPECT_FALSE(table.Snap(0.7f, out));
}

TEST(SnapTable, EngineEntryChecksSlotCountAndArrays) {
    EnginePtr e(engine_create(48000.0, 256));
    std::vector<float> points(30), values(30);
    for (int i = 0; i < 30; ++i) {
        points[std::size_t(i)] = float(i) / 30.0f;
        values[std::size_t(i)] = float(i);
    }
    // Slot 12 and a null value array must both be rejected whole, so the loop below expects every
    // table to stay empty.
    engine_set_snap_points(e.get(), 12, points.data(), values.data(), 3);
    engine_set_snap_points(e.get(), 0, points.data(), nullptr, 3);
    for (const SnapTable& t : e->snapTables) {
        EXPECT_EQ(t.Count(), 0);
    }
    engine_set_snap_points(e.get(), 4, points.data(), values.data(), 30);
    EXPECT_EQ(e->snapTables[4].Count(), SnapTable::kMaxPoints);
    float out = 0.0f;
    // The last stored point is index 23 at 23/30, about 0.767, which is the nearest to 1.0. Had
    // all 30 been kept, the answer would be 29.
    ASSERT_TRUE(e->snapTables[4].Snap(1.0f, out));
    EXPECT_EQ(out, 23.0f); // only the first 24 points were taken
}

TEST(PitchLists, TuningPitchesPadTo64AndReachTheParts) {
    EnginePtr e(engine_create(48000.0, 256));
    const float pitches[] = {60.0f, 62.0f};
    engine_set_tuning_pitches(e.get(), pitches, 2);
    const PitchList::View view = e->tuningPitches.Snapshot();
    EXPECT_EQ(view.count, 2);
    EXPECT_EQ(view.data[0], 60.0f);
    for (int i = 1; i < PitchList::kCapacity; ++i) {
        EXPECT_EQ(view.data[i], 62.0f) << i;
    }
    EXPECT_EQ(e->resA.PitchTable(), view.data);
    EXPECT_EQ(e->resB.PitchCount(), 2);
    EXPECT_EQ(e->cloudSettings.tuningPitches, view.data);

    // A non-12 scale: 19 equal steps per octave, in semitones.
    std::vector<float> edo19(19);
    for (int i = 0; i < 19; ++i) {
        edo19[std::size_t(i)] = 12.0f * float(i) / 19.0f;
    }
    engine_set_tuning_pitches(e.get(), edo19.data(), 19);
    EXPECT_EQ(e->resA.PitchCount(), 19);
    EXPECT_FLOAT_EQ(e->resA.PitchTable()[18], 12.0f * 18.0f / 19.0f);
    // Entry 18, about 11.37 semitones, is the last real pitch. Entry 63 is padding and repeats it.
    EXPECT_FLOAT_EQ(e->resA.PitchTable()[63], 12.0f * 18.0f / 19.0f);

    const float broken[] = {0.0f, std::numeric_limits<float>::quiet_NaN(), 7.0f};
    // The NaN must not reach the parts; its place in the table reads 0 instead.
    engine_set_tuning_pitches(e.get(), broken, 3);
    EXPECT_EQ(e->resA.PitchTable()[1], 0.0f);

    // An empty list has no last pitch to repeat, so the padding is 0.
    engine_set_tuning_pitches(e.get(), nullptr, 0);
    EXPECT_EQ(e->resA.PitchCount(), 0);
    EXPECT_EQ(e->tuningPitches.Snapshot().data[63], 0.0f);
    engine_set_tuning_pitches(e.get(), nullptr, 3); // no array: ignored
    EXPECT_EQ(e->resA.PitchCount(), 0);
}

TEST(PitchLists, NotePoolKeepsAtLeastOneAndAtMost64Notes) {
    EnginePtr e(engine_create(48000.0, 256));
    EXPECT_EQ(e->notePool.Count(), 1);
    EXPECT_EQ(e->notePool.At(0), 60.0f);

    // Default tuning: a seven-note scale from 48 over two octaves gives 15 notes up to 72.
    const std::uint8_t major[] = {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72};
    engine_set_auto_notes_from_bytes(e.get(), major, 15);
    EXPECT_EQ(e->notePool.Count(), 15);
    EXPECT_EQ(e->notePool.At(0), 48.0f);
    EXPECT_EQ(e->notePool.At(14), 72.0f);

    // A 19-step scale: every MIDI note 48..67 over one period is a step.
    std::vector<std::uint8_t> steps(80);
    for (int i = 0; i < 80; ++i) {
        steps[std::size_t(i)] = std::uint8_t(40 + i);
    }
    // The bytes run from 40 to 119. Only the first 64 are kept, so the last note is 40 + 63 = 103.
    engine_set_auto_notes_from_bytes(e.get(), steps.data(), 80);
    EXPECT_EQ(e->notePool.Count(), 64);
    EXPECT_EQ(e->notePool.At(63), 103.0f);

    const float one[] = {55.5f};
    // The first element is taken even at count 0, so a caller that passes an array must have at
    // least one note in it.
    engine_set_auto_notes(e.get(), one, 0); // at least one note
    EXPECT_EQ(e->notePool.Count(), 1);
    EXPECT_EQ(e->notePool.At(0), 55.5f);
}

TEST(PitchLists, DroneNotesRetuneRESBInTheListModes) {
    EnginePtr e(engine_create(48000.0, 256));
    const float notes[] = {40.0f, 43.0f, 47.0f, 50.0f, 52.0f};
    engine_set_parallel_mode(e.get(), 2);
    engine_set_drone_notes(e.get(), notes, 5);
    EXPECT_EQ(e->resB.Note(), 47.0f); // the middle entry
    // Changing the mode retunes RES B by itself; the drone list is not sent again.
    engine_set_parallel_mode(e.get(), 3);
    EXPECT_EQ(e->resB.Note(), 40.0f); // the first entry
    engine_note_on(e.get(), 64.0f, 100.0f);
    engine_set_drone_notes(e.get(), nullptr, 0);
    EXPECT_EQ(e->resB.Note(), 64.0f); // empty list: RES A's note
    engine_set_parallel_mode(e.get(), 1);
    EXPECT_EQ(e->resB.Note(), 64.0f); // the drone base note: the last note-on
}

} // namespace
