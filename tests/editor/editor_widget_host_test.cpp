/*
 * Exercises the adapter between widgets and the editor, with the plugin side played by a fake that
 * supplies values, status, state and readouts and logs notes. Widget events and idle ticks run
 * through a real editor, and the tests then check parameters, open gestures, modulation slots and
 * ring levels. Both fixtures open the graphics before a test touches a widget. Time is simulated
 * by passing a later clock value or moving the editor's stored times back, so no test sleeps. The
 * second fixture opens a test layout and drives its controls with mouse events.
 */
#include "editor/editor_widget_host.h"
#include "editor/main_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "editor/editor.h"
#include "editor/editor_entry.h"
#include "editor/widget_test_layout.h"
#include "editor/widgets/knob.h"
#include "editor/widgets/ribbon.h"
#include "framework/param.h"
#include "tests/editor/widget_fixture.h"

namespace {

using Clock = qvskia::EditorWidgetHost::Clock;

// The real editor over the fake's bridge (its values by name and status), with the host adapter.
struct EditorHostFixture : ::testing::Test {
    // Members are built in declaration order and destroyed in reverse: the editor needs the fake's
    // bridge, and the host needs the editor, so the order of the fields below matters.
    EditorHostFixture() : editor(fake.bridge, 1280, 760), host(editor) {
        editor.window = &window;
        EXPECT_TRUE(editor.OpenGraphics());
    }
    int window = 0;
    qvtest::FakeEditor fake;
    qvskia::Editor editor;
    qvskia::EditorWidgetHost host;
};

TEST_F(EditorHostFixture, WheelGesturesCloseAfterTheirLastNotch) {
    // The rect spans x 100 to 170 and y 100 to 200, so the wheel events at (135, 150) fall inside
    // the knob.
    auto* knob = editor.GetUI()->Attach<qvskia::Knob>(host, gfx::Rect::MakeXYWH(100, 100, 70, 100), 2);
    editor.GetParam(2)->Set(0.5);
    knob->OnMouseWheel(135, 150, {}, 1);
    knob->OnMouseWheel(135, 150, {}, 1);
    EXPECT_TRUE(editor.InGesture(2)) << "the wheel's gesture stays open between notches";
    EXPECT_TRUE(host.WheelGestureOpen(2));
    host.EndStaleWheelGestures(Clock::now());
    EXPECT_TRUE(editor.InGesture(2));
    // A clock value 250 ms ahead stands for the pause after the last notch; the call with the
    // present time above must leave the gesture open.
    host.EndStaleWheelGestures(Clock::now() + std::chrono::milliseconds(250));
    EXPECT_FALSE(editor.InGesture(2));
    EXPECT_FALSE(host.WheelGestureOpen(2));
    // Two notches took the value from 0.5 to 0.54, so each adds 0.02.
    EXPECT_NEAR(editor.GetParam(2)->Value(), 0.54, 1e-9);
}

TEST_F(EditorHostFixture, ModulationEntriesComeFromTheStatesSlots) {
    // Slot 2 routes the target, slot 3 is full: assign, a disabled slot, remove and edit.
    fake.stateJson =
        R"({"modSlots":[{},{},{"type":1,"routes":[{"targetRaw":5}]},)"
        R"({"type":1,"routes":[{"targetRaw":0},{"targetRaw":1},{"targetRaw":2},{"targetRaw":3}]}]})";
    // The editor reads through its own bridge member, so callbacks are set and cleared there, not
    // only on the fake.
    editor.bridge.getStateJson = fake.bridge.getStateJson;
    const std::vector<ModMenuItem> entries = host.ModMenuEntries(5);
    // Entries 2 and 3 line up with the slots of the same index, and the remove and edit entries
    // follow at 8 and 9, even though the JSON lists just four slots.
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_TRUE(entries[2].ticked);
    EXPECT_FALSE(entries[3].enabled) << "a slot with four routes takes no more";
    EXPECT_EQ(entries[8].label, "Remove Modulation");
    EXPECT_EQ(entries[9].label, "Edit Modulation");
    // The edit entry carries the index of the slot that already routes target 5, which is slot 2.
    EXPECT_EQ(entries[9].slot, 2);
    editor.bridge.getStateJson = nullptr;
    EXPECT_TRUE(host.ModMenuEntries(5).empty());
}

TEST_F(EditorHostFixture, TuningLadderFromThePitchContext) {
    // Static storage lets the lambda below read the string without a capture; the test changes the
    // string between refreshes.
    static std::string status;
    fake.bridge.getStatus = [](void*, const char*) { return status; };
    editor.bridge.getStatus = fake.bridge.getStatus;
    status = "{\"ladder\":[0,2.5,5,7.5],\"degreesPerPeriod\":5}";
    host.RefreshTuning();
    EXPECT_EQ(host.TuningLadder(), (std::vector<float>{0, 2.5f, 5, 7.5f}));
    EXPECT_EQ(host.DegreesPerPeriod(), 5);
    // An unreadable status must clear the ladder from the previous refresh, not keep it.
    status = "not json";
    host.RefreshTuning();
    EXPECT_TRUE(host.TuningLadder().empty());
    EXPECT_EQ(host.DegreesPerPeriod(), 12) << "a missing context leaves 12 degrees";
}

TEST_F(EditorHostFixture, ExcitationChainSummary) {
    editor.GetParam(0)->Set(2);
    fake.Named("exciterSlotAKind") = 5;
    fake.Named("exciterSlotBKind") = 8;
    // With cutoff and resonance both at -1 the filter does not count as manual. They stay at -1 in
    // the second half, so the later change of filterManual comes from the other values set there.
    fake.Named("excitationCutoffHz") = -1;
    fake.Named("excitationResonance") = -1;
    qvskia::ExcitationChainState chain = host.ReadExcitationChain();
    EXPECT_TRUE(chain.slotBActive);
    EXPECT_FALSE(chain.envelopeInUse);
    EXPECT_FALSE(chain.filterManual);
    editor.GetParam(28)->Set(0.5);
    fake.Named("excitationMode") = 0.5;
    fake.Named("exciterSlotBKind") = 5;
    // The summary is a snapshot, so it has to be read again after the values change.
    chain = host.ReadExcitationChain();
    EXPECT_FALSE(chain.slotBActive) << "slot B holds the same kind";
    EXPECT_TRUE(chain.envelopeInUse);
    EXPECT_TRUE(chain.filterManual);
}

TEST_F(EditorHostFixture, ModRingsFollowTheirTargets) {
    std::array<float, qvskia::kModIndicatorCount> values;
    // NaN marks a target with no modulation. Only index 7 gets a number, so index 8 must stay
    // dark, and so must 99, which was given no value either.
    values.fill(NAN);
    values[7] = 0.4f;
    host.StepModIndicators(values, 1.0f / 30);
    EXPECT_FLOAT_EQ(host.ModIndicatorFor(7).value, 0.4f);
    EXPECT_GT(host.ModIndicatorFor(7).activity, 0.0f);
    EXPECT_EQ(host.ModIndicatorFor(8).activity, 0.0f);
    EXPECT_EQ(host.ModIndicatorFor(99).activity, 0.0f);
}

// The idle tick's reads: the slots once after each refresh (every change of them comes with one),
// the rings at most every 1/30 s from the readouts of which -2 (modulated) and -1 (value).
TEST_F(EditorHostFixture, TheIdleTickReadsTheSlotsAndStepsTheRings) {
    // The tick steps the rings of the editor's own host, not those of the fixture's separate host,
    // so the levels are checked on this one.
    qvskia::EditorWidgetHost& rings = *editor.widgetHost;
    fake.stateJson = R"({"modSlots":[{"type":1,"routes":[{"targetRaw":5}]}]})";
    fake.readouts[{-2, 5}] = 1.0;
    fake.readouts[{-1, 5}] = 0.8;
    fake.readouts[{-1, 6}] = 0.3; // a value without the modulated flag stays dark
    EditorIdleTick(&editor);
    EXPECT_EQ(editor.modSlots[0].type, 1);
    EXPECT_TRUE(editor.modSlots[0].HasRouteTo(5));
    EXPECT_FLOAT_EQ(rings.ModIndicatorFor(5).value, 0.8f) << "a ring that lights starts at its value";
    const float lit = rings.ModIndicatorFor(5).activity;
    EXPECT_GT(lit, 0.0f);
    EXPECT_EQ(rings.ModIndicatorFor(6).activity, 0.0f);

    // Changes both the slots and the modulated flag without a refresh, so the next tick should
    // pick up neither.
    fake.stateJson = R"({"modSlots":[{"type":2}]})";
    fake.readouts[{-2, 5}] = 0.0;
    EditorIdleTick(&editor);
    EXPECT_EQ(editor.modSlots[0].type, 1) << "no refresh, no read";
    EXPECT_EQ(rings.ModIndicatorFor(5).activity, lit) << "too soon for another step";
    // An older read time alone must not trigger another read of the state.
    editor.lastModReadTime -= std::chrono::seconds(1);
    EditorIdleTick(&editor);
    EXPECT_EQ(editor.modSlots[0].type, 1) << "nothing changed: the state is not read again";

    // 100 ms is more than the 1/30 s between ring steps, so the next tick may step them again.
    editor.lastIndicatorTime -= std::chrono::milliseconds(100);
    editor.Refresh(); // the state changed: the next tick reads it
    EditorIdleTick(&editor);
    EXPECT_EQ(editor.modSlots[0].type, 2);
    EXPECT_LT(rings.ModIndicatorFor(5).activity, lit) << "no longer modulated: the ring fades";
    // The new slot 0 has no routes, so target 5 loses its tick, also when asked through the
    // fixture's own host.
    EXPECT_EQ(host.ModMenuEntries(5)[0].ticked, false) << "the menus list the slots the tick read";

    editor.bridge.getReadout = nullptr;
    editor.bridge.getStateJson = nullptr;
    editor.lastIndicatorTime -= std::chrono::milliseconds(100);
    // Clearing the stamp lets the last check see that the tick sets it again even though there is
    // no state to read.
    editor.lastModReadTime = {};
    EditorIdleTick(&editor);
    EXPECT_EQ(editor.modSlots[0].type, 2) << "without the state the copy stays";
    EXPECT_NE(editor.lastModReadTime, Clock::time_point{});
}

} // namespace

namespace {

// An editor opened with the test layout chosen through the environment.
struct WidgetTestLayoutTest : ::testing::Test {
    // The variable is set only around OpenGraphics and removed straight after, so an editor opened
    // later in the same process gets the main view.
    WidgetTestLayoutTest() {
        ::setenv("QV_EDITOR_TEST_LAYOUT", "widgets", 1);
        editor->window = &window;
        opened = editor->OpenGraphics();
        ::unsetenv("QV_EDITOR_TEST_LAYOUT");
    }
    qvtest::FakeEditor fake;
    int window = 0;
    // Held by pointer so that a test can destroy the editor early while the fake, declared before
    // it, lives on to be inspected.
    std::unique_ptr<qvskia::Editor> editor = std::make_unique<qvskia::Editor>(fake.bridge, 1280, 760);
    bool opened = false;
};

TEST_F(WidgetTestLayoutTest, TheEnvironmentAddsAKnobThatDragsThroughTheEditor) {
    ASSERT_TRUE(opened);
    qvg::Graphics* g = editor->GetUI();
    const gfx::Rect r = qvskia::kTestLayoutKnobRect;
    // Finding the knob by position also proves that the mouse events below will reach it.
    auto* knob = dynamic_cast<qvskia::Knob*>(g->ControlAt(r.CenterX(), r.CenterY()));
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->GetParamIdx(), qvskia::kTestLayoutKnobParam);
    editor->GetParam(qvskia::kTestLayoutKnobParam)->Set(0.3);
    g->OnMouseDown(r.CenterX(), r.CenterY(), qvtest::Left());
    // Ten moves of 10 units each drag the knob 100 up. At 0.004 per unit that adds 0.4, taking 0.3
    // to 0.7.
    for (int i = 1; i <= 10; ++i)
        g->OnMouseMove(r.CenterX(), r.CenterY() - 10.0f * i, qvtest::Left());
    g->OnMouseUp(r.CenterX(), r.CenterY() - 100, qvtest::Left());
    EXPECT_NEAR(editor->GetParam(qvskia::kTestLayoutKnobParam)->Value(), 0.7, 1e-9);
    EXPECT_FALSE(editor->InGesture(qvskia::kTestLayoutKnobParam));

    qvskia::Editor plain(fake.bridge, 1280, 760);
    plain.window = &window;
    ASSERT_TRUE(plain.OpenGraphics());
    EXPECT_EQ(plain.placements.size(), std::size_t(qvskia::kMainControlCount))
        << "without the variable the shell lays out the main view";
    EXPECT_TRUE(editor->placements.empty());
}

// The layout's controls go with the graphics: a ribbon still holding a note sends its note-off then,
// through a widget host that must still be there.
TEST_F(WidgetTestLayoutTest, ClosingTheEditorReleasesTheRibbonsHeldNote) {
    ASSERT_TRUE(opened);
    qvg::Graphics* g = editor->GetUI();
    constexpr float x = 400, y = 288;
    ASSERT_NE(dynamic_cast<qvskia::Ribbon*>(g->ControlAt(x, y)), nullptr);
    g->OnMouseDown(x, y, qvtest::Left());
    ASSERT_EQ(fake.notes.size(), 1u);
    ASSERT_EQ(fake.notes[0].substr(0, 3), "on ");
    // Destroys the editor with the button still down, so the note-off cannot come from a mouse
    // release.
    editor.reset();
    ASSERT_EQ(fake.notes.size(), 2u);
    // Rebuilds the expected text from the note-on by dropping its "on " prefix and its last field:
    // an entry "on 60 0.8" would give "off 60".
    EXPECT_EQ(fake.notes[1], "off " + fake.notes[0].substr(3, fake.notes[0].rfind(' ') - 3));
}

} // namespace
