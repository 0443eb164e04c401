// The auto-play panel driven through its hit regions: the controls' writes and gestures, the
// defaults a double-click restores, the wheel, the scroll and the menus.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "editor/panels/auto_panel.h"
#include "framework/graphics/graphics.h"
#include "gfx/surface.h"
#include "tests/editor/widget_fixture.h"
#include "tests/gfx/render_test_support.h"

namespace {

using qvskia::AutoPanel;

// The editor stands in for the processor: it holds named values and logs writes, gestures and
// messages, which the tests compare. At 410 by 580 the panel is drawn at scale 1, so design units
// equal screen units once the panel's corner and scroll are taken into account.
class AutoPanelTest : public qvtest::RenderTest {
protected:
    void SetUp() override {
        // The base fixture's SetUp is hidden by this one and has to be called by hand, before the
        // surface is made.
        qvtest::RenderTest::SetUp();
        surface = MakeSurface(1280, 760);
        // Seeded with the defaults the sliders restore, and with root and scale values the menus
        // can tick.
        ed.Named("__autoGate") = 0.6;
        ed.Named("__autoOctaves") = 2;
        ed.Named("__autoVelocity") = 72;
        ed.Named("__autoVelocityJitter") = 18;
        ed.Named("tempoBpm") = 120;
        ed.Named("rootNote") = 50;
        ed.Named("scaleID") = 3;
        panel = ed.Attach<AutoPanel>(ed, gfx::Rect::MakeLTRB(78, 164, 488, 744), [this] { ++closes; },
                                     [this] { ++tunings; });
        Redraw();
        // Comes last, so that nothing logged during the setup counts as a test's own write.
        ed.ClearLogs();
    }
    // Needed after a change to a named value, the scroll or the expanded state, so that the next
    // press meets a panel that has drawn its new state.
    void Redraw() {
        surface->GetCanvas()->Clear(0xFF0E0F11);
        panel->Draw(*surface->GetCanvas());
    }
    // Design point to screen (the panel is at scale 1).
    void Press(float dx, float dy, bool dbl = false) {
        // Subtracting the scroll keeps the design coordinates the same wherever the panel stands.
        // With a scroll of 163, design y 591 lands at 164 + 591 - 163 = 592, inside the panel;
        // unscrolled it would be 755, below the edge at 744.
        const float x = 78 + dx, y = 164 + dy - panel->scroll;
        // The release follows each press, so no gesture stays open between two calls.
        dbl ? panel->OnMouseDblClick(x, y, qvtest::Left()) : panel->OnMouseDown(x, y, qvtest::Left());
        panel->OnMouseUp(x, y, qvtest::Left());
        Redraw();
    }
    std::shared_ptr<gfx::Surface> surface;
    qvtest::FakeEditor ed;
    AutoPanel* panel = nullptr;
    int closes = 0, tunings = 0;
};

TEST_F(AutoPanelTest, ControlsWriteTheirValues) {
    struct Case {
        float x, y;
        std::vector<std::string> writes;
    };
    // The rows depend on their order, as each starts from the state the one before left behind.
    // ARP is entered twice from another mode, once from the start and once after mode 2, and both
    // times the pattern is reset before the mode is written.
    const Case cases[] = {
        {297, 29, {"__autoArpPattern=0.0000", "__autoMode=1.0000"}}, // ARP from TURING resets the pattern
        {297, 29, {"__autoMode=1.0000"}},                            // ARP again keeps it
        {357, 29, {"__autoMode=2.0000"}},
        {297, 29, {"__autoArpPattern=0.0000", "__autoMode=1.0000"}},
        {350, 165, {"__autoArpPattern=3.0000"}}, // the fourth pattern button
        {20, 29, {}},
        {27, 260, {"tempoBpm=119.0000"}},
        {54, 260, {"tempoBpm=120.0000"}},
    };
    for (const Case& c : cases) {
        ed.writes.clear();
        Press(c.x, c.y);
        EXPECT_EQ(ed.writes, c.writes) << c.x << "," << c.y;
    }
    // At the lower limit the button still writes, but the value stays at 20 instead of going to
    // 19.
    ed.Named("tempoBpm") = 20;
    Redraw();
    ed.writes.clear();
    Press(27, 260);
    EXPECT_EQ(ed.writes, std::vector<std::string>{"tempoBpm=20.0000"}) << "the tempo stops at 20";
}

TEST_F(AutoPanelTest, HostParametersChangeThroughGestures) {
    // TURING: the length "+", then a drag on the Pitch slider (parameter 58) held from press to release.
    Press(118, 230);
    EXPECT_EQ(ed.gestures.front(), "begin 57") << "autoTuringLength is parameter 57";
    EXPECT_EQ(ed.gestures.back(), "end 57");
    ed.gestures.clear();
    // 133 and 317 are the two ends of the slider's track, so the drag of 184 units covers the full
    // travel and the parameter ends at exactly 1. No release is sent yet.
    panel->OnMouseDown(78 + 133, 164 + 320, qvtest::Left());
    panel->OnMouseDrag(78 + 317, 164 + 320, 184, 0, qvtest::Left());
    ASSERT_GE(ed.gestures.size(), 3u);
    EXPECT_EQ(ed.gestures.front(), "begin 58");
    EXPECT_NE(ed.gestures.back(), "end 58") << "the drag holds the gesture";
    // The release lies outside the panel and must still end the gesture, or the host would go on
    // seeing the parameter as held.
    panel->OnMouseUp(0, 0, qvtest::Left());
    EXPECT_EQ(ed.gestures.back(), "end 58");
    EXPECT_DOUBLE_EQ(ed.ParamValue(58), 1.0);
    // Pressing a new region ends an open gesture first.
    ed.gestures.clear();
    // Two presses with no release between them. The first logs a begin and a value for parameter
    // 59, so the third entry has to be its end, ahead of whatever the second press logs.
    panel->OnMouseDown(78 + 200, 164 + 354, qvtest::Left());
    panel->OnMouseDown(78 + 200, 164 + 475, qvtest::Left());
    EXPECT_EQ(ed.gestures[2], "end 59");
    panel->OnMouseUp(0, 0, qvtest::Left());
}

TEST_F(AutoPanelTest, DoubleClickRestoresDefaultsAndTheWheelNudges) {
    struct Case {
        float y;
        std::string write;
    };
    panel->expanded = true;
    Redraw();
    const Case cases[] = {{511, "__autoVelocityJitter=18.0000"}, {591, "__autoGate=0.6000"}, {640, "__autoOctaves=2.0000"},
                          {676, "__autoVelocity=72.0000"}};
    for (const Case& c : cases) {
        ed.writes.clear();
        // The lower rows need the full scroll of 743 - 580 = 163 to come into view; the first row
        // is reached from the top.
        panel->scroll = c.y > 560 ? 163 : 0;
        Redraw();
        Press(200, c.y, true);
        // Only the last write counts here, since the double click may log others before the
        // default is restored.
        ASSERT_FALSE(ed.writes.empty()) << c.write;
        EXPECT_EQ(ed.writes.back().substr(0, c.write.size()), c.write);
    }
    // Open: the wheel scrolls; with Control it nudges the slider.
    panel->scroll = 0;
    Redraw();
    ed.writes.clear();
    // The same pointer position is used for both wheel events, so the Control key alone decides
    // between scrolling and nudging.
    panel->OnMouseWheel(78 + 200, 164 + 511, {}, -1);
    EXPECT_FLOAT_EQ(panel->scroll, 28);
    EXPECT_TRUE(ed.writes.empty());
    // The scroll has to go back first, or the pointer would no longer be over the slider at design
    // y 511.
    panel->scroll = 0;
    Redraw();
    qvg::MouseMod ctrl;
    ctrl.ctrl = true;
    panel->OnMouseWheel(78 + 200, 164 + 511, ctrl, 1);
    EXPECT_EQ(ed.writes, std::vector<std::string>{"__autoVelocityJitter=19.0000"});
    // Closing the section returns to the top.
    panel->scroll = 100;
    Redraw();
    // The section is still expanded from above. Collapsed content fits the view and has no scroll
    // range, so an offset of 100 kept here would leave the panel shifted with no way to scroll
    // back.
    Press(100, 552);
    EXPECT_FALSE(panel->expanded);
    EXPECT_FLOAT_EQ(panel->scroll, 0);
}

TEST_F(AutoPanelTest, MenusWriteTheChosenItem) {
    Press(70, 78); // KEY
    // A choice is played by setting the chosen index and calling the selection handler, as the
    // menu would. menuActions runs parallel to the menu's items, so the index picks the action:
    // item 7 with root 50 is 55.
    ASSERT_EQ(ed.lastMenu, &panel->menu);
    ASSERT_EQ(panel->menuActions.size(), 12u);
    panel->menu.SetChosenItemIdx(7);
    panel->OnPopupMenuSelection(&panel->menu, 0);
    EXPECT_EQ(ed.writes.back(), "rootNote=55.0000");
    // Index 40 is past the twelve actions and must be caught before the lookup. The single write
    // in the log is still the root note, as opening the menu writes nothing.
    panel->menu.SetChosenItemIdx(40);
    panel->OnPopupMenuSelection(&panel->menu, 0); // a stale index does nothing
    EXPECT_EQ(ed.writes.size(), 1u);

    Press(200, 78); // SCALE
    ASSERT_EQ(panel->menuActions.size(), 27u);
    // A custom scale goes out as a message with its slot, not as a value, so the write count stays
    // at 1.
    panel->menu.SetChosenItemIdx(24);
    panel->OnPopupMenuSelection(&panel->menu, 0);
    EXPECT_EQ(ed.messages.back(), "customScale.select {\"slot\":1}");
    EXPECT_EQ(ed.writes.size(), 1u) << "the processor sets scaleID itself";

    ed.Named("__tuningActive") = 1;
    ed.Named("__tuningDegrees") = 19;
    Redraw();
    // Cleared because it still points at the menu opened earlier, which would hide whether this
    // press opened one.
    ed.lastMenu = nullptr;
    Press(200, 78);
    EXPECT_EQ(ed.lastMenu, nullptr) << "a 19-degree tuning keeps the scale menu shut";

    Press(362, 78);
    EXPECT_EQ(tunings, 1);
    EXPECT_TRUE(panel->OnKeyDown(0, 0, qvg::KeyPress{qvg::kKeyEscape}));
    EXPECT_EQ(closes, 1);
}

TEST_F(AutoPanelTest, RendersTuringWithTheStepDisplay) {
    ed.Named("__autoEnabled") = 1;
    // The same word layout as in the TURING mode's decoder: valid, 8 steps, position 3, with steps
    // 0, 2, 5 and 7 on. A double holds any 32-bit value exactly, so no bit is lost on the way
    // through the readout.
    ed.readouts[{-9, 0}] = double(1u << 20 | 8u << 24 | 3u << 16 | 0b10100101u);
    Redraw();
    EXPECT_TRUE(qvtest::MatchesReference(*surface, QV_EDITOR_REFERENCE_DIR, "auto_panel_turing"));
}

TEST_F(AutoPanelTest, RedrawsTenTimesASecondWhileShown) {
    // The graphics asks every shown control before a frame: the live steps come in at 10 Hz.
    std::int64_t now = 7'000'000'000;
    // The test moves time by hand, so the frame count does not depend on how fast it runs. The
    // clock reads now by reference and may be asked only while this test is running.
    panel->clockNs = [&now] { return now; };
    qvg::Graphics& ui = ed.UI();
    ui.AttachOffscreenSurface(ctx_);
    ui.Draw(true);
    EXPECT_TRUE(ui.IsDirty()) << "the first check after showing";
    // Uses up the redraw that was due after showing, so the count below starts from a fresh
    // period.
    ui.Draw();
    int frames = 0;
    // A hundred checks 10 ms apart cover one second, and only every tenth may draw.
    for (int ms = 10; ms <= 1000; ms += 10) {
        now += 10'000'000;
        frames += ui.Draw() ? 1 : 0;
    }
    EXPECT_EQ(frames, 10);
    panel->Hide(true);
    // A whole period passes, so a panel still shown would be due; being hidden is the only reason
    // for no redraw.
    now += AutoPanel::kRedrawPeriodNs;
    ui.Draw(true);
    EXPECT_FALSE(ui.IsDirty()) << "a hidden panel asks for nothing";
}

} // namespace
