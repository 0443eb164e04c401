/*
 * Holds the step, note, pitch and cell arithmetic of a scale map to worked numbers, along with the
 * ribbon velocity curve. Several queries are repeated through the static form, so both forms must
 * give one answer. The last test hands a map to a fake engine and inspects the note pool it leaves
 * there.
 */
#include "content/scale_map.h"
#include "tests/content/fake_engine.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ScaleMap, ScaleSteps) {
    const ScaleMap map(48, 5, 2, 1);
    EXPECT_EQ(map.StepCount(), 14);
    EXPECT_EQ(ScaleMap::StepCount(map), 14);
    // Seven notes an octave over two octaves make steps 0 to 13, so position 1.0 yields 14, one
    // past the last step, whereas CellAt(1.0) stops at the last cell.
    EXPECT_EQ(map.StepAt(1.0), 14);
    EXPECT_EQ(map.StepAt(0.5), 7);
    EXPECT_EQ(map.StepAt(-3.0), 0);
    EXPECT_EQ(map.StepAt(NAN), 0);
    EXPECT_EQ(map.StepNote(7), 60);
    EXPECT_EQ(map.DegreeNote(-1), 46);
    EXPECT_EQ(map.DegreeNote(-7), 36);
    EXPECT_FLOAT_EQ(map.PitchAt(0.5), 60.0f);
    EXPECT_EQ(ScaleMap(48, 40, 1, 1).StepCount(), 7); // unknown ids use the major scale
    EXPECT_EQ(map.StepNote(2147483647), 2147483647);  // saturates, no overflow
}

TEST(ScaleMap, ExplicitPitches) {
    const ScaleMap map(48, 5, 2, 1, {60.4f, 62.5f, 64.6f});
    // Three pitches bound two steps, so StepNote(2) can still read the closing pitch, and steps
    // outside the list clamp to its first or last entry.
    EXPECT_EQ(map.StepCount(), 2);
    EXPECT_EQ(map.StepNote(0), 60);
    EXPECT_EQ(map.StepNote(1), 63);
    EXPECT_EQ(ScaleMap::StepNote(map, 2), 65);
    EXPECT_FLOAT_EQ(map.StepPitch(9), 64.6f);
    EXPECT_FLOAT_EQ(map.StepPitch(-2), 60.4f);
    EXPECT_EQ(ScaleMap(48, 5, 2, 1, {61.0f}).StepCount(), 14); // a single pitch is dropped
    EXPECT_EQ(ScaleMap(48, 5, 2, 1, {NAN, 1.0f}).StepNote(0), 0);
}

TEST(ScaleMap, Cells) {
    const ScaleMap map(48, 5, 2, 2);
    // The last argument picks the cells per step: 2 gives 16 (14 * 16 = 224), 0 gives 4 and 7
    // gives 8. Cell 223 therefore lies in step 223 / 16 = 13.
    EXPECT_EQ(map.CellCount(), 224);
    EXPECT_EQ(map.CellAt(1.0), 223);
    EXPECT_FLOAT_EQ(map.CellPitch(223), map.StepPitch(13));
    EXPECT_TRUE(map.IsMajorGridLine(0));
    EXPECT_TRUE(map.IsMajorGridLine(16));
    EXPECT_TRUE(ScaleMap::IsMajorGridLine(map, 32));
    EXPECT_FALSE(map.IsMajorGridLine(17));
    EXPECT_EQ(ScaleMap(48, 5, 2, 0).CellCount(), 56);
    EXPECT_EQ(ScaleMap(48, 5, 2, 7).CellCount(), 112);
}

TEST(ScaleMap, RibbonVelocity) {
    EXPECT_EQ(RibbonVelocity(0), 35);
    EXPECT_EQ(RibbonVelocity(1), 41);
    EXPECT_EQ(RibbonVelocity(-1), 41);
    EXPECT_EQ(RibbonVelocity(13.9), 124);
    EXPECT_EQ(RibbonVelocity(100), 124);
    EXPECT_EQ(RibbonVelocity(1e300), 124);
    EXPECT_EQ(RibbonVelocity(NAN), 30);
    EXPECT_EQ(RibbonVelocity(INFINITY), 30);
    EXPECT_EQ(RibbonVelocity(-INFINITY), 30);
}

TEST(ScaleMapEngine, AppliedScaleBecomesTheNotePool) {
    Engine engine;
    engine_apply_scale(nullptr, &engine, ScaleMap(48, 5, 2, 1));
    const auto& pool = engine.autoNotes;
    EXPECT_EQ(pool.size(), 15u); // the step count plus one
    ASSERT_FALSE(pool.empty());
    EXPECT_EQ(pool.front(), 48.0f);
    EXPECT_LE(pool.size(), 64u);
    for (float note : pool) {
        EXPECT_GE(note, 0.0f);
        EXPECT_LE(note, 127.0f);
    }
    engine_apply_scale(nullptr, nullptr, ScaleMap()); // no engine: nothing happens
}
