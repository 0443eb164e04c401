// The modulation panel driven through its hit regions: the message each control sends, the keys,
// double-click defaults and the wheel, the disabled controls, the target menu, the paced refresh and
// the scope history it keeps; and the panel drawn at 1280 x 760 and at the smallest width.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "editor/panels/mod_panel.h"
#include "framework/graphics/graphics.h"
#include "gfx/surface.h"
#include "tests/editor/widget_fixture.h"
#include "tests/gfx/render_test_support.h"

namespace {

using nlohmann::json;
using qvskia::ModPanel;
using qvskia::ModPanelLayout;

// Slot 0 an LFO with two routes, 1 a Euclidean rhythm of 5 in 16 rotated by -1, 2 off with a parked
// route, 3 a free unipolar RANDOM LFO holding a saved detune route, 4 a one-step rhythm, 5 four routes.
const char* const kSlotsJson = R"({"modSlots":[
 {"type":1,"shape":0,"sync":true,"divisionBeats":1,"bipolar":true,
  "routes":[{"targetRaw":0,"depth":0.5},{"targetRaw":7,"depth":0.25}]},
 {"type":2,"euSteps":16,"euHits":5,"euRotation":-1,"euMorph":0.3,"sync":false,"rateHz":2,"bipolar":false,
  "routes":[{"targetRaw":34,"depth":0.75}]},
 {"type":0,"routes":[{"targetRaw":3,"depth":0.5}]},
 {"type":1,"shape":4,"sync":false,"rateHz":0.5,"bipolar":false,"routes":[{"targetRaw":14,"depth":0.5}]},
 {"type":2,"euSteps":1,"euHits":1},
 {"type":1,"shape":2,"routes":[{"targetRaw":1},{"targetRaw":2},{"targetRaw":4},{"targetRaw":5}]},
 {"type":0},{"type":0}]})";

// The panel's place in a 1280 x 760 editor: 16 in from the left, right and bottom, and 52 down
// from the top.
const gfx::Rect kWide = gfx::Rect::MakeLTRB(16, 52, 1264, 744);

// Attaches a panel to a fake editor that logs messages instead of applying them. Its state stays
// as stateJson has it, so a control's message never alters what the next control starts from; a
// test that needs a changed state assigns the JSON itself.
class ModPanelTest : public qvtest::RenderTest {
protected:
    void SetUp() override {
        qvtest::RenderTest::SetUp();
        surface = MakeSurface(1280, 760);
        ed.stateJson = kSlotsJson;
        // The readout key is slot, then 0 for the phase or 1 for the output.
        ed.readouts[{0, 0}] = 0.25;
        ed.readouts[{0, 1}] = 0.5;
        Make(kWide);
    }
    void Make(const gfx::Rect& rect) {
        panel = ed.Attach<ModPanel>(
            ed, rect, [this] { ++closes; }, 0);
        // The test owns the time, so pacing and scope history depend on nowNs and not on how fast
        // the test runs.
        panel->clockNs = [this] { return nowNs; };
        Redraw();
        // Building and drawing the panel may leave entries in the logs, so they are cleared and a
        // test sees only what it caused.
        ed.ClearLogs();
    }
    // Drawing lays out the hit regions that the mouse calls are matched against. After a change of
    // slot or state the panel must be drawn again, or a press would meet the regions of the old
    // picture.
    void Redraw() {
        surface->GetCanvas()->Clear(0xFF0B0C0E);
        panel->Draw(*surface->GetCanvas());
    }
    ModPanelLayout Layout() const { return ModPanelLayout::For(panel->GetRect()); }
    // A press and release at a fraction of a rectangle's width, in its vertical middle (a slider's
    // middle lies in its region), then the next picture.
    void Press(const gfx::Rect& r, float fx = 0.5f) {
        // Six units above the bottom suits buttons and sliders alike. A slider 35 high takes
        // presses only from 13 down, and 35 - 6 = 29 falls inside that.
        const float x = r.left + fx * r.Width(), y = r.bottom - 6;
        panel->OnMouseDown(x, y, qvtest::Left());
        panel->OnMouseUp(x, y, qvtest::Left());
        Redraw();
    }
    // Selects through the row itself, near its right end and well clear of the toggle. Press
    // redraws, so the controls of the new slot's kind are in place before the next press.
    void Select(int slot) {
        Press(Layout().RowSelect(slot), 0.9f);
        ed.ClearLogs();
    }
    // An empty log gives an empty string, so a missing message shows up as a failed comparison and
    // not as a read past the end.
    std::string Last() const { return ed.messages.empty() ? "" : ed.messages.back(); }

    std::shared_ptr<gfx::Surface> surface;
    qvtest::FakeEditor ed;
    ModPanel* panel = nullptr;
    int closes = 0;
    // Starts well above 0, the value lastRefreshNs goes back to when the panel is hidden.
    std::int64_t nowNs = 5'000'000'000;
};

// nlohmann sorts object keys when it writes them, so the handwritten messages in these tests keep
// alphabetical order too. The number type matters: 16.0 is written as 16.0 and the integer 15 as
// 15, and the comparison is on text.
std::string Edit(const char* field, int slot, const json& value) {
    return "mod.edit " + json{{"field", field}, {"slot", slot}, {"value", value}}.dump();
}

// Selects a slot, presses one control and compares the whole log. Because the fake editor applies
// nothing, HITS - expects 4 from the stored 5 even though the case before it sent 6.
TEST_F(ModPanelTest, EveryControlSendsItsMessage) {
    struct Case {
        int slot;
        const char* control;
        // A function and not a rectangle, so the position is worked out from the panel's layout
        // when the case runs.
        std::function<gfx::Rect(const ModPanelLayout&)> rect;
        // Fractions such as 0.25, 0.5 and 0.75 are exact in binary, so the values they give can be
        // compared as text. The 0.999 stays just inside the right edge and still snaps to the last
        // division.
        float fx;
        std::string message;
    };
    // The first number given to Sync, Rate, Bipolar, Morph and the route rectangles is the kind of
    // the selected slot: 1 for slot 0, 2 for slot 1, 0 for slot 2. It sets the height of the row,
    // so a wrong kind would press somewhere else.
    const Case cases[] = {
        {0, "breathe toggle", [](auto& l) { return l.BreatheToggle(); }, 0.5f,
         R"(breathe {"depth":0.25,"enabled":true})"},
        {0, "breathe depth", [](auto& l) { return l.BreatheDepth(); }, 0.5f,
         R"(breathe {"depth":0.5,"enabled":false})"},
        {0, "row toggle of slot 2", [](auto& l) { return l.RowToggle(2); }, 0.5f, R"(mod.toggle {"slot":2})"},
        {0, "kind EUCLID", [](auto& l) { return l.Kind(2); }, 0.5f, R"(mod.kind {"kind":2,"slot":0})"},
        {0, "shape SQUARE", [](auto& l) { return l.Shape(3); }, 0.5f, Edit("shape", 0, 3)},
        {0, "SYNC", [](auto& l) { return l.Sync(1); }, 0.5f, Edit("sync", 0, false)},
        {0, "rate at the first division", [](auto& l) { return l.Rate(1); }, 0.0f,
         Edit("divisionBeats", 0, 16.0)},
        {0, "rate at the last division", [](auto& l) { return l.Rate(1); }, 0.999f,
         Edit("divisionBeats", 0, 0.125)},
        {0, "BIPOLAR", [](auto& l) { return l.Bipolar(1); }, 0.5f, Edit("bipolar", 0, true)},
        {0, "UNIPOLAR", [](auto& l) { return l.Unipolar(1); }, 0.5f, Edit("bipolar", 0, false)},
        {0, "route 1 depth", [](auto& l) { return l.RouteDepth(1, 1); }, 0.25f,
         R"(mod.route.depth {"depth":0.25,"route":1,"slot":0})"},
        {0, "route 1 remove", [](auto& l) { return l.RouteRemove(1, 1); }, 0.5f,
         R"(mod.route.toggle {"slot":0,"target":7})"},
        {1, "steps -", [](auto& l) { return l.Stepper(0, false); }, 0.5f, Edit("euSteps", 1, 15)},
        {1, "hits +", [](auto& l) { return l.Stepper(1, true); }, 0.5f, Edit("euHits", 1, 6)},
        {1, "hits -", [](auto& l) { return l.Stepper(1, false); }, 0.5f, Edit("euHits", 1, 4)},
        {1, "rotation - below zero", [](auto& l) { return l.Stepper(2, false); }, 0.5f,
         Edit("euRotation", 1, -2)},
        {1, "rotation +", [](auto& l) { return l.Stepper(2, true); }, 0.5f, Edit("euRotation", 1, 0)},
        {1, "FREE", [](auto& l) { return l.Sync(2); }, 0.5f, Edit("sync", 1, true)},
        {1, "free rate", [](auto& l) { return l.Rate(2); }, 0.5f,
         Edit("rateHz", 1, ModRateFromNormalized(0.5))},
        {1, "morph", [](auto& l) { return l.Morph(2); }, 0.75f, Edit("euMorph", 1, 0.75)},
        {1, "route depth", [](auto& l) { return l.RouteDepth(2, 0); }, 0.5f,
         R"(mod.route.depth {"depth":0.5,"route":0,"slot":1})"},
        {2, "remove a parked route", [](auto& l) { return l.RouteRemove(0, 0); }, 0.5f,
         R"(mod.route.toggle {"slot":2,"target":3})"},
        {2, "kind LFO from off", [](auto& l) { return l.Kind(1); }, 0.5f, R"(mod.kind {"kind":1,"slot":2})"},
    };
    for (const Case& c : cases) {
        Select(c.slot);
        Press(c.rect(Layout()), c.fx);
        // Comparing the full list also proves that the press and release together send one
        // message, not two.
        EXPECT_EQ(ed.messages, std::vector<std::string>{c.message}) << c.control;
    }
    ed.ClearLogs();
    Press(Layout().Close());
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(ed.messages.empty());
}

// Presses where a control would be if it were enabled and expects neither a message nor a menu.
// Each slot is chosen for its limit: slot 1 has 16 steps, slot 4 one step and one hit, and slot 5
// four routes.
TEST_F(ModPanelTest, DisabledControlsHaveNoRegion) {
    struct Case {
        int slot;
        const char* control;
        std::function<gfx::Rect(const ModPanelLayout&)> rect;
    };
    const Case cases[] = {
        {1, "steps + at 16", [](auto& l) { return l.Stepper(0, true); }},
        {4, "steps - at 1", [](auto& l) { return l.Stepper(0, false); }},
        {4, "hits + at the steps", [](auto& l) { return l.Stepper(1, true); }},
        {5, "add target with four routes", [](auto& l) { return l.AddTarget(1); }},
        {2, "a rate slider of an off slot", [](auto& l) { return l.Rate(1); }},
    };
    for (const Case& c : cases) {
        Select(c.slot);
        Press(c.rect(Layout()));
        EXPECT_TRUE(ed.messages.empty()) << c.control;
        EXPECT_EQ(ed.menusShown, 0) << c.control;
    }
    // A press on an empty part of the panel: nothing, and a later drag does nothing either.
    panel->OnMouseDown(kWide.left + 150, kWide.top + 10, qvtest::Left());
    // -1 means that no slider is held, which is also the state after a release.
    EXPECT_EQ(panel->dragRegion, -1);
    panel->OnMouseDrag(kWide.left + 200, kWide.top + 10, 50, 0, qvtest::Left());
    EXPECT_TRUE(ed.messages.empty());
}

// The toggle acts on its own row without moving the selection, so its message names slot 3 while
// slot 0 stays selected. Selecting is local to the panel.
TEST_F(ModPanelTest, RowsSelectOnlyRightOfTheirToggle) {
    Press(Layout().RowToggle(3));
    EXPECT_EQ(panel->selectedSlot, 0) << "the toggle does not select";
    EXPECT_EQ(Last(), R"(mod.toggle {"slot":3})");
    ed.ClearLogs();
    // 0.02 presses close to the left edge of the selecting part, next to the toggle, where a wrong
    // boundary would show.
    Press(Layout().RowSelect(3), 0.02f);
    EXPECT_EQ(panel->selectedSlot, 3);
    EXPECT_TRUE(ed.messages.empty()) << "selecting sends nothing";
}

TEST_F(ModPanelTest, DragDoubleClickAndWheelOnSliders) {
    const gfx::Rect depth = qvskia::SliderRegion(Layout().RouteDepth(1, 0));
    const float y = depth.CenterY();
    panel->OnMouseDown(depth.left + 0.5f * depth.Width(), y, qvtest::Left());
    // Once pressed, the slider keeps the drag even when the pointer leaves its region. The
    // position 40 left of it clamps to 0.
    panel->OnMouseDrag(depth.left - 40, y + 80, -40, 80, qvtest::Left()); // only x counts, clamped
    panel->OnMouseUp(depth.left - 40, y + 80, qvtest::Left());
    // The press sends 0.5 although the route already has that depth, the drag sends 0.0, and the
    // release adds nothing.
    EXPECT_EQ(ed.messages, (std::vector<std::string>{R"(mod.route.depth {"depth":0.5,"route":0,"slot":0})",
                                                     R"(mod.route.depth {"depth":0.0,"route":0,"slot":0})"}));
    EXPECT_EQ(panel->dragRegion, -1);
    Redraw();

    struct Case {
        const char* what;
        std::function<void(float x, float y)> act;
        gfx::Rect rect;
        std::string message; // empty: nothing sent
    };
    const auto wheel = [this](float d, bool shift) {
        // The values are captured by copy because this inner function outlives the call that makes
        // it. Shift selects the fine step.
        return [this, d, shift](float x, float y) { panel->OnMouseWheel(x, y, qvtest::Left(shift), d); };
    };
    const auto dbl = [this](float x, float y) { panel->OnMouseDblClick(x, y, qvtest::Left()); };
    const ModPanelLayout l = Layout();
    // Steps start from the stored depth of 0.25: a notch up gives 0.27 and a fine notch down
    // 0.248. The position passes through a float, so the expected text needs double(0.27f); a
    // plain 0.27 would be written with different digits.
    const Case cases[] = {
        {"double-click on the breathe depth", dbl, l.BreatheDepth(),
         R"(breathe {"depth":0.25,"enabled":false})"},
        {"double-click on a route depth", dbl, l.RouteDepth(1, 1),
         R"(mod.route.depth {"depth":0.5,"route":1,"slot":0})"},
        {"double-click on a button", dbl, l.Kind(0), ""},
        {"wheel up a notch", wheel(1, false), l.RouteDepth(1, 1),
         "mod.route.depth " + json{{"depth", double(0.27f)}, {"route", 1}, {"slot", 0}}.dump()},
        {"wheel with Shift", wheel(-1, true), l.RouteDepth(1, 1),
         "mod.route.depth " + json{{"depth", double(0.248f)}, {"route", 1}, {"slot", 0}}.dump()},
        {"wheel never above 1", wheel(100, false), l.BreatheDepth(),
         R"(breathe {"depth":1.0,"enabled":false})"},
        {"wheel never below 0", wheel(-100, false), l.RouteDepth(1, 1),
         R"(mod.route.depth {"depth":0.0,"route":1,"slot":0})"},
        {"wheel over a button", wheel(1, false), l.Kind(0), ""},
    };
    // Each case starts again from the stored state. The double-click sends 0.5 for the route, yet
    // the wheel case after it still counts from 0.25.
    for (const Case& c : cases) {
        ed.ClearLogs();
        Redraw();
        c.act(c.rect.CenterX(), c.rect.bottom - 6);
        EXPECT_EQ(ed.messages,
                  c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
            << c.what;
    }
}

// Arrow keys count as handled even when the selection is already at an end, so Up on slot 0
// answers true and stays there. Escape closes only without Shift, and a key the panel doesn't use
// answers false so that others may have it.
TEST_F(ModPanelTest, KeysMoveTheSlotAndEscapeCloses) {
    qvg::KeyPress up, down, escape, shiftEscape;
    up.key = qvg::kKeyUp;
    down.key = qvg::kKeyDown;
    escape.key = qvg::kKeyEscape;
    shiftEscape.key = qvg::kKeyEscape;
    shiftEscape.shift = true;
    EXPECT_TRUE(panel->OnKeyDown(0, 0, up));
    EXPECT_EQ(panel->selectedSlot, 0);
    // Nine presses from slot 0 go two beyond what slot 7 needs, which shows that the selection
    // stops and does not wrap.
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(panel->OnKeyDown(0, 0, down));
    }
    EXPECT_EQ(panel->selectedSlot, 7);
    EXPECT_TRUE(panel->OnKeyDown(0, 0, up));
    EXPECT_EQ(panel->selectedSlot, 6);
    EXPECT_FALSE(panel->OnKeyDown(0, 0, shiftEscape));
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(panel->OnKeyDown(0, 0, escape));
    EXPECT_EQ(closes, 1);
    qvg::KeyPress other;
    other.key = 'a';
    EXPECT_FALSE(panel->OnKeyDown(0, 0, other));
}

// The item of a submenu (or of the top level) with a tag.
std::pair<qvg::PopupMenu*, int> FindTag(qvg::PopupMenu& menu, int tag) {
    // Searches depth first and returns the menu that directly holds the item, because the
    // selection callback needs that submenu and the index within it. Items that open a submenu are
    // searched, not matched by their own tag. A miss gives a null menu and -1.
    for (int i = 0; i < menu.NItems(); ++i) {
        qvg::PopupMenu::Item* item = menu.GetItem(i);
        if (item->submenu) {
            auto found = FindTag(*item->submenu, tag);
            if (found.first != nullptr) {
                return found;
            }
        } else if (item->tag == tag) {
            return {&menu, i};
        }
    }
    return {nullptr, -1};
}

// Plays the user's choice by hand: the press opens the menu, the test sets the chosen index and
// then calls the panel's callback. menuRoute, set when the menu opens, decides whether that
// callback adds a route or retargets one.
TEST_F(ModPanelTest, TargetMenuAddsAndRetargets) {
    // "+ ADD TARGET": the free targets; a choice adds a route.
    Press(Layout().AddTarget(1));
    ASSERT_EQ(ed.lastMenu, &panel->targetMenu);
    // -1 marks a menu opened to add a route; a route's chip stores its index here instead.
    EXPECT_EQ(panel->menuRoute, -1);
    EXPECT_EQ(panel->targetMenu.NItems(), 5);
    EXPECT_EQ(FindTag(panel->targetMenu, 0).first, nullptr) << "a routed target is not offered again";
    auto [sub, index] = FindTag(panel->targetMenu, 16);
    ASSERT_NE(sub, nullptr);
    sub->SetChosenItemIdx(index);
    panel->OnPopupMenuSelection(sub, 0);
    EXPECT_EQ(Last(), R"(mod.route.toggle {"slot":0,"target":16})");

    // A route's chip: its own target is offered back ticked, and choosing it still retargets.
    ed.ClearLogs();
    Redraw();
    Press(Layout().RouteChip(1, 1));
    EXPECT_EQ(panel->menuRoute, 1);
    // The menu was filled again by the press on the chip, so the item is looked up afresh; the
    // earlier pointer and index belong to the previous contents.
    std::tie(sub, index) = FindTag(panel->targetMenu, 7);
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->GetItem(index)->checked);
    EXPECT_EQ(sub->Title(), "FX");
    sub->SetChosenItemIdx(index);
    panel->OnPopupMenuSelection(sub, 0);
    EXPECT_EQ(Last(), R"(mod.route.retarget {"route":1,"slot":0,"target":7})");

    // Group holders, dismissals and foreign tags do nothing.
    ed.ClearLogs();
    // Item 0 of the top level only opens a group, so choosing it carries no target. The tag 52
    // further down lies just past the last target, and the panel must ignore it even though an
    // item was chosen.
    panel->targetMenu.SetChosenItemIdx(0);
    panel->OnPopupMenuSelection(&panel->targetMenu, 0);
    panel->OnPopupMenuSelection(nullptr, 0);
    qvg::PopupMenu foreign;
    foreign.AddItem("x", 52);
    foreign.SetChosenItemIdx(0);
    panel->OnPopupMenuSelection(&foreign, 0);
    EXPECT_TRUE(ed.messages.empty());

    // A saved detune route: a ticked top-level item; choosing it retargets to 14.
    Select(3);
    Press(Layout().RouteChip(1, 0));
    // The saved detune entry comes after the groups, as the last item of the top level.
    const int last = panel->targetMenu.NItems() - 1;
    const qvg::PopupMenu::Item* detune = panel->targetMenu.GetItem(last);
    EXPECT_EQ(detune->text, "DETUNE (saved route)");
    EXPECT_TRUE(detune->checked);
    panel->targetMenu.SetChosenItemIdx(last);
    panel->OnPopupMenuSelection(&panel->targetMenu, 0);
    EXPECT_EQ(Last(), R"(mod.route.retarget {"route":0,"slot":3,"target":14})");
}

// Send passes the message on and then reads the state, whatever became of the message. Its result
// tells whether the message was accepted, not whether the state changed.
TEST_F(ModPanelTest, EverySendReadsTheStateAgain) {
    // "+" on HITS reads the state at once: the next picture bounds HITS by the new step count.
    Select(4);
    // Stands in for the processor having applied the edit. It must be assigned before Send, which
    // reads the state during the call.
    ed.stateJson = R"({"modSlots":[{},{},{},{},{"type":2,"euSteps":2,"euHits":1}]})";
    const int reads = ed.stateReads;
    EXPECT_TRUE(panel->Send("mod.edit", json{{"field", "euSteps"}, {"slot", 4}, {"value", 2}}));
    EXPECT_EQ(ed.stateReads, reads + 1);
    EXPECT_EQ(panel->slots[4].euSteps, 2);
    Redraw();
    ed.ClearLogs();
    // With one step and one hit this button was disabled. The state just read allows two steps, so
    // the redrawn button accepts the press and sends 2.
    Press(Layout().Stepper(1, true));
    EXPECT_EQ(Last(), Edit("euHits", 4, 2));

    // A refused message answers false; without a sender nothing goes out, but the state is read.
    ed.acceptMessages = false;
    EXPECT_FALSE(panel->Send("mod.toggle", json{{"slot", 0}}));
    ed.bridge.sendMessage = nullptr;
    ed.ClearLogs();
    ed.stateJson = kSlotsJson;
    EXPECT_FALSE(panel->Send("mod.toggle", json{{"slot", 0}}));
    EXPECT_TRUE(ed.messages.empty());
    // Going back to one step proves that the state was read although no sender was set.
    EXPECT_EQ(panel->slots[4].euSteps, 1);
}

// Refresh copies the breathe status and the readouts into the panel. Phases are held to 0 to 1 and
// outputs to -1 to 1, so 7 becomes 1 and -3 becomes -1.
TEST_F(ModPanelTest, BreatheAndReadoutsFollowTheProcessor) {
    ed.statuses["breathe"] = R"({"enabled":true,"depth":0.6})";
    ed.readouts[{1, 0}] = 7.0; // phases and outputs are clamped, NaN reads 0
    ed.readouts[{1, 1}] = std::nan("");
    ed.readouts[{2, 1}] = -3.0;
    panel->Refresh();
    EXPECT_TRUE(panel->breatheEnabled);
    EXPECT_DOUBLE_EQ(panel->breatheDepth, 0.6);
    EXPECT_DOUBLE_EQ(panel->phase[0], 0.25);
    EXPECT_DOUBLE_EQ(panel->output[0], 0.5);
    EXPECT_DOUBLE_EQ(panel->phase[1], 1.0);
    EXPECT_DOUBLE_EQ(panel->output[1], 0.0);
    EXPECT_DOUBLE_EQ(panel->output[2], -1.0);
    ed.statuses["breathe"] = "not json";
    panel->Refresh();
    EXPECT_TRUE(panel->breatheEnabled) << "a status that does not parse changes nothing";
    // Valid JSON with missing fields differs from text that does not parse: the fields take their
    // defaults, disabled and 0.25, in place of the earlier true and 0.6.
    ed.statuses["breathe"] = "{}";
    panel->Refresh();
    EXPECT_FALSE(panel->breatheEnabled);
    EXPECT_DOUBLE_EQ(panel->breatheDepth, 0.25);
    ed.ClearLogs();
    Redraw();
    Press(Layout().BreatheToggle());
    EXPECT_EQ(Last(), R"(breathe {"depth":0.25,"enabled":true})");
}

// IsDirty does the paced refresh itself, so asking has a side effect. The counter of state reads
// shows which checks really refreshed.
TEST_F(ModPanelTest, RefreshIsPacedAtFifteenASecond) {
    panel->SetDirty(false);
    const int reads = ed.stateReads;
    EXPECT_TRUE(panel->IsDirty()) << "the first check refreshes";
    EXPECT_EQ(panel->lastRefreshNs, nowNs);
    // The panel stays dirty until SetDirty(false), but the period has not passed, so this check
    // reads nothing new.
    EXPECT_TRUE(panel->IsDirty()) << "a second check before the frame still sees it";
    EXPECT_EQ(ed.stateReads, reads + 1);
    panel->SetDirty(false);
    const std::int64_t start = nowNs;
    // One nanosecond short of the period must not refresh.
    nowNs += ModPanel::kRefreshPeriodNs - 1;
    EXPECT_FALSE(panel->IsDirty());
    nowNs = start + 2 * ModPanel::kRefreshPeriodNs + 1000; // late: the grid keeps its phase
    EXPECT_TRUE(panel->IsDirty());
    // The stored time is the grid point, not the late 1000 ns after it, so lateness does not add
    // up. The skipped period is not made up for either: the two periods cost one read.
    EXPECT_EQ(panel->lastRefreshNs, start + 2 * ModPanel::kRefreshPeriodNs);
    EXPECT_EQ(ed.stateReads, reads + 2);

    panel->Hide(true);
    // Hiding resets the pacing, so no time from before the pause is carried over to the next
    // showing.
    EXPECT_EQ(panel->lastRefreshNs, 0);
    nowNs += 10 * ModPanel::kRefreshPeriodNs;
    EXPECT_FALSE(panel->IsDirty()) << "a hidden panel is never dirty";
    EXPECT_EQ(ed.stateReads, reads + 2);
    panel->Hide(false);
    EXPECT_EQ(ed.stateReads, reads + 3) << "showing refreshes";
}

TEST_F(ModPanelTest, RandomSlotsKeepAHistory) {
    ed.readouts[{3, 1}] = std::nan("");
    panel->Refresh();
    EXPECT_TRUE(panel->history[3].valid) << "a NaN readout keeps the ring valid, filled with 0";
    EXPECT_FLOAT_EQ(panel->history[3].Newest(), 0.0f);
    // Slot 0 is an LFO too, but its shape is SINE.
    EXPECT_FALSE(panel->history[0].valid) << "only RANDOM and S&H LFOs keep one";

    ed.readouts[{3, 1}] = 0.5;
    // The gap exceeds the ring's 1 s limit, so the earlier zeros vanish and even the oldest value
    // reads 0.5.
    nowNs += 2'000'000'000; // a pause of 2 s refills it flat
    panel->Refresh();
    EXPECT_EQ(panel->history[3].writeIndex, 0);
    EXPECT_FLOAT_EQ(panel->history[3].At(0), 0.5f);

    nlohmann::json state = nlohmann::json::parse(kSlotsJson);
    // Only the shape changes; the slot remains an LFO, so it is the shape that decides whether the
    // history is kept.
    state["modSlots"][3]["shape"] = 0;
    ed.stateJson = state.dump();
    panel->Refresh();
    EXPECT_FALSE(panel->history[3].valid) << "switching to SINE clears it";

    panel->Hide(true);
    for (const auto& h : panel->history) {
        EXPECT_FALSE(h.valid);
    }
}

class ModPanelRenderTest : public qvtest::RenderTest {};

// Compares both drawings with stored reference pictures, so an intended change of the panel's look
// needs new references. The readouts and the clock are fixed for the wide panel to make its scope
// traces repeatable.
TEST_F(ModPanelRenderTest, WideAndNarrow) {
    // 1280 x 760 with the LFO slot selected and live readouts; then the smallest editor width (780)
    // with the Euclidean slot selected, drawn into the same picture's lower half would overlap, so
    // each goes into its own reference.
    qvtest::FakeEditor ed;
    ed.stateJson = kSlotsJson;
    ed.statuses["breathe"] = R"({"enabled":true,"depth":0.4})";
    for (int i = 0; i < 8; ++i) {
        ed.readouts[{i, 0}] = 0.125 * i;
        ed.readouts[{i, 1}] = 0.9 - 0.25 * i;
    }
    // Declared before the panel because the clock function keeps a reference to it, and locals are
    // destroyed in reverse order.
    std::int64_t now = 1'000'000'000;
    auto wide = std::make_unique<ModPanel>(ed, kWide, nullptr, 0);
    wide->clockNs = [&now] { return now; };
    // 61 steps at fifteen a second cover a little over 4 s. The clock moves before each refresh;
    // without that no time would pass and the ring would take no new values.
    for (int k = 0; k < 61; ++k) { // a RANDOM slot's trace of the last 4 s
        now += ModPanel::kRefreshPeriodNs;
        ed.readouts[{3, 1}] = std::sin(k * 0.37) * 0.8;
        wide->Refresh();
    }
    auto s = MakeSurface(1280, 760);
    s->GetCanvas()->Clear(0xFF0B0C0E);
    wide->Draw(*s->GetCanvas());
    EXPECT_TRUE(qvtest::MatchesReference(*s, QV_EDITOR_REFERENCE_DIR, "mod_panel_wide"));

    // The last argument is the slot selected at the start, here 1, the Euclidean one. The right
    // edge 764 is 780 - 16, the same margin as in the wide panel.
    auto narrow = std::make_unique<ModPanel>(ed, gfx::Rect::MakeLTRB(16, 52, 764, 744), nullptr, 1);
    auto n = MakeSurface(780, 760);
    n->GetCanvas()->Clear(0xFF0B0C0E);
    narrow->Draw(*n->GetCanvas());
    EXPECT_TRUE(qvtest::MatchesReference(*n, QV_EDITOR_REFERENCE_DIR, "mod_panel_narrow"));
}

} // namespace
