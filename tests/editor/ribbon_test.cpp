/*
 * Pointer events go through a fake editor to a Ribbon, and the notes and messages it logs are
 * compared with pitches from a scale map built on the same bridge. The mode value selects the
 * behaviour: keys by default, 1 for a glide on one held note, 2 for a strum. Speed sets many of
 * the velocities, so a test moves the editor's clock by hand before a move whose velocity it
 * checks. The map is a value, so a change of scale or ridge density needs a new one.
 */
#include "editor/widgets/ribbon.h"

#include <gtest/gtest.h>

#include "tests/editor/widget_fixture.h"

namespace {

using qvtest::FakeEditor;
using qvtest::Left;

// A 7-note major scale from C3 over two octaves: 15 steps on a 300-pixel ribbon.
class RibbonTest : public ::testing::Test {
protected:
    RibbonTest() {
        ed.Named("rootNote") = 48;
        ed.Named("scaleID") = 2;
        ribbon = ed.Attach<qvskia::Ribbon>(ed, gfx::Rect::MakeXYWH(100, 600, 300, 50));
        map = qvskia::Ribbon::BuildScaleMap(ed.Bridge());
    }
    // Gives the centre of a step. StepCount() is the number of intervals, one less than the
    // playable steps, hence the + 1: 15 steps of 20 px put step 2 at 100 + 2.5 * 20 = 150.
    float XOfStep(int step) const { return 100 + (step + 0.5f) * 300.0f / float(map.StepCount() + 1); }
    float XOfCell(int cell) const { return 100 + (cell + 0.5f) * 300.0f / float(map.CellCount()); }
    // The text must match the fake editor's log exactly: pitch to two decimals, then velocity.
    std::string On(float pitch, int velocity) const {
        char t[48];
        std::snprintf(t, sizeof t, "on %.2f %d", pitch, velocity);
        return t;
    }
    std::string Off(float pitch) const {
        char t[48];
        std::snprintf(t, sizeof t, "off %.2f", pitch);
        return t;
    }
    FakeEditor ed;
    qvskia::Ribbon* ribbon = nullptr;
    ScaleMap map;
};

TEST_F(RibbonTest, ScaleOfSevenNotesGivesFifteenCellsAndItsRidges) {
    EXPECT_EQ(map.StepCount() + 1, 15);
    // Each of the 14 intervals holds 4 cells at density 0, 8 at density 1 and 16 at density 2: 56,
    // 112 and 224.
    EXPECT_EQ(map.CellCount(), 56);
    ed.Named("__ridgeDensity") = 1;
    EXPECT_EQ(qvskia::Ribbon::BuildScaleMap(ed.Bridge()).CellCount(), 112);
    ed.Named("__ridgeDensity") = 2;
    EXPECT_EQ(qvskia::Ribbon::BuildScaleMap(ed.Bridge()).CellCount(), 224);
    ed.autoOctaves = {60};
    EXPECT_EQ(qvskia::Ribbon::BuildScaleMap(ed.Bridge()).StepCount(), 14) << "a one-note list is ignored";
    // A list of three notes replaces the scale and leaves two intervals between them.
    ed.autoOctaves = {60, 62, 65};
    EXPECT_EQ(qvskia::Ribbon::BuildScaleMap(ed.Bridge()).StepCount(), 2);
}

TEST_F(RibbonTest, KeysPlayOneNoteAStepOffBeforeOn) {
    ed.UI().OnMouseDown(XOfStep(2), 620, Left());
    EXPECT_EQ(ed.notes, (std::vector<std::string>{On(map.StepPitch(2), 80)}));
    ed.now += 0.05;
    ed.UI().OnMouseMove(XOfStep(2) + 1, 620, Left());
    EXPECT_EQ(ed.notes.size(), 1u) << "moving within a step sends nothing";
    ed.now += 0.05;
    ed.UI().OnMouseMove(XOfStep(3), 620, Left());
    ASSERT_EQ(ed.notes.size(), 3u);
    EXPECT_EQ(ed.notes[1], Off(map.StepPitch(2)));
    // Speed is measured from the last move, not from the press: 19 px in 50 ms, or 19 / 6 in the
    // units RibbonVelocity takes.
    EXPECT_EQ(ed.notes[2],
              On(map.StepPitch(3), RibbonVelocity((XOfStep(3) - XOfStep(2) - 1) / (120 * 0.05))));
    ed.UI().OnMouseUp(XOfStep(3), 620, Left());
    EXPECT_EQ(ed.notes.back(), Off(map.StepPitch(3)));
    EXPECT_LT(ribbon->HeldPitch(), 0);
}

TEST_F(RibbonTest, VelocityFollowsTheSpeed) {
    ed.UI().OnMouseDown(XOfStep(0), 620, Left());
    ed.now += 0.05;
    ed.UI().OnMouseMove(XOfStep(1), 620, Left()); // one step (20 px) in 50 ms
    EXPECT_EQ(ed.notes.back(),
              On(map.StepPitch(1), RibbonVelocity((XOfStep(1) - XOfStep(0)) / (120 * 0.05))));
    ed.now += 1.0 / 60;
    ed.UI().OnMouseMove(XOfStep(1) + 30, 620, Left());
    ed.UI().OnMouseMove(XOfStep(3), 620, Left()); // no time at all: counted as 1/480 s
    EXPECT_EQ(ed.notes.back(), On(map.StepPitch(3), 124));
    ed.UI().OnMouseUp(XOfStep(3), 620, Left());
    // A slow change while the vocal synth sings still plays at 100.
    ed.Named("vocalSynth") = 1;
    ed.Named("exciterMode") = 6;
    ed.Named("__voiceAvailable") = 1;
    // This repeats the first gesture, 20 px in 50 ms, so the fixed 100 comes from the vocal
    // settings and not from a different speed.
    ed.UI().OnMouseDown(XOfStep(0), 620, Left());
    ed.now += 0.05;
    ed.UI().OnMouseMove(XOfStep(1), 620, Left());
    EXPECT_EQ(ed.notes.back(), On(map.StepPitch(1), 100));
}

TEST_F(RibbonTest, FixedPitchGlideAndLeaving) {
    ed.Named("__fixedPitch") = 1;
    ed.UI().OnMouseDown(XOfStep(5), 620, Left());
    ed.now += 0.05;
    ed.UI().OnMouseMove(XOfStep(9), 620, Left());
    // The press at step 5 sounds step 0, and crossing to step 9 neither retriggers nor releases
    // it.
    EXPECT_EQ(ed.notes, (std::vector<std::string>{On(map.StepPitch(0), 100)}));
    ed.UI().OnMouseUp(XOfStep(9), 620, Left());

    ed.Named("__fixedPitch") = 0;
    ed.Named("__ribbonMode") = 1;
    ed.ClearLogs();
    ed.UI().OnMouseDown(250, 620, Left());
    ed.now += 0.02;
    ed.UI().OnMouseMove(280, 620, Left());
    ed.UI().OnMouseMove(300, 620, Left());
    // x 250 is halfway along the ribbon, so 48 + 24 * 0.5 = 60 starts the only note. Moving to 280
    // and 300 sends just pitches: 0.6 * 24 + 48 = 62.4, and two thirds gives 64.
    EXPECT_EQ(ed.notes, (std::vector<std::string>{On(48 + 24 * 0.5f, 100)}));
    // The pitch goes out as "%f" of the float pitch.
    EXPECT_EQ(ed.messages, (std::vector<std::string>{"ribbonPitch 60.000000", "ribbonPitch 62.400002",
                                                     "ribbonPitch 64.000000"}));
    ed.UI().OnMouseMove(500, 620, {}); // the pointer leaves the ribbon with the note held
    ed.UI().OnMouseOut();
    EXPECT_EQ(ed.notes.back(), Off(60)) << "the note-off carries the pitch the note started with";
}

TEST_F(RibbonTest, StrumPlucksTheCellsItCrosses) {
    ed.Named("__ribbonMode") = 2;
    ed.UI().OnMouseDown(XOfCell(2), 620, Left());
    EXPECT_TRUE(ed.notes.empty()) << "a press only records its cell";
    ed.now += 0.05;
    ed.UI().OnMouseMove(XOfCell(30), 620, Left());
    std::vector<std::string> expected;
    // Counting starts at the pressed cell 2, which is not plucked itself, and takes every fourth
    // cell up to 30. Each pluck is released before the next starts.
    for (int cell = 6; cell <= 30; cell += 4) {
        expected.push_back(On(map.CellPitch(cell), 124)); // 150 px in 50 ms
        expected.push_back(Off(map.CellPitch(cell)));
    }
    EXPECT_EQ(ed.notes, expected) << "stride 4: seven plucks";
    ed.ClearLogs();
    ed.now += 0.05;
    // A move of a single cell is shorter than the stride above, yet it still plucks the cell it
    // reaches.
    ed.UI().OnMouseMove(XOfCell(29), 620, Left());
    ASSERT_EQ(ed.notes.size(), 2u);
    EXPECT_EQ(ed.notes[1], Off(map.CellPitch(29)));
    ed.UI().OnMouseUp(XOfCell(29), 620, Left());
    EXPECT_EQ(ed.notes.size(), 2u) << "nothing held in strum mode";
}

TEST(RibbonLifetimeTest, DestroyingTheRibbonReleasesItsNoteOnce) {
    FakeEditor ed;
    {
        // The test owns this ribbon instead of attaching it, so the scope's end destroys it with
        // the note held. The editor is declared outside because the destructor still sends the
        // note-off to it.
        auto ribbon = std::make_unique<qvskia::Ribbon>(ed, gfx::Rect::MakeXYWH(0, 0, 300, 50));
        ribbon->OnMouseDown(10, 10, Left());
        ASSERT_EQ(ed.notes.size(), 1u);
    }
    ASSERT_EQ(ed.notes.size(), 2u);
    EXPECT_EQ(ed.notes[1].substr(0, 3), "off");
}

} // namespace
