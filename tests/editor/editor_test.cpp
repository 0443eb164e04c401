/*
 * Exercises the editor without a real window, from parameter gestures and host values to resizing,
 * overlays, page scrolling, the fading chrome and window events. A fake plug-in sits behind the
 * bridge, logging the edits that reach the host and answering named values from a map, so a test
 * can both steer the editor and see what it sent. Mouse input goes either straight to the graphics
 * object or through FilterWindowEvent, whose result says whether the editor consumed the event. A
 * recurring rule is that whatever interrupts a drag must release the control and close its
 * gesture.
 */
#include "editor/editor.h"
#include "editor/editor_entry.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "editor/editor_widget_host.h"
#include "editor/panels/mod_panel.h"
#include "framework/graphics/control.h"
#include "framework/host_notifier.h"
#include "framework/plugin_base.h"

namespace {

using qvskia::Editor;

// A plug-in of n parameters whose host records every gesture call, and named values from a map.
struct FakePlugin final : qvf::PluginBase, qvf::HostNotifier {
    explicit FakePlugin(int n) : PluginBase(qvf::InstanceInfo{}, Config(n)) {
        for (int i = 0; i < n; ++i) {
            GetParam(i)->InitDouble("p" + std::to_string(i), 0.5, 0.0, 1.0, 0.001);
        }
        // Registering itself as the notifier sends the begin, value and end of an edit into calls
        // in the order they arrive, and the tests compare that list directly.
        SetHostNotifier(this);
    }
    static qvf::PluginConfig Config(int n) {
        qvf::PluginConfig c;
        c.paramCount = n;
        return c;
    }
    void ProcessBlock(double**, double**, int) override {}
    void BeginEdit(int i) override { calls.push_back("begin " + std::to_string(i)); }
    // std::to_string prints six decimals, so 0.25 is logged as "value 3 0.250000".
    void PerformEdit(int i, double v) override { calls.push_back("value " + std::to_string(i) + " " + std::to_string(v)); }
    void EndEdit(int i) override { calls.push_back("end " + std::to_string(i)); }
    void SetDirty() override {}
    void ParametersChanged() override {}

    EditorBridge Bridge() {
        EditorBridge b;
        b.plugin = this;
        // The callbacks capture nothing and receive this pointer as their first argument, which
        // they cast back to reach the map. A name that is not in the map reads as 0, so a feature
        // counts as off until a test sets its value.
        b.userData = this;
        b.getValueByName = [](void* self, const char* name, int) {
            auto& v = static_cast<FakePlugin*>(self)->values;
            const auto it = v.find(name);
            return it != v.end() ? it->second : 0.0;
        };
        b.setValueByName = [](void* self, const char* name, double value, int) {
            static_cast<FakePlugin*>(self)->values[name] = value;
            return true;
        };
        return b;
    }
    std::vector<std::string> calls;
    std::map<std::string, double> values{{"stretchHeadsLocked", 1.0}};
};

// Its address serves as a non-null window handle; the number stored in it has no meaning.
int fakeWindow = 0;

// The plug-in is declared first because the editor's constructor needs its bridge, and it is
// destroyed last for the same reason. The window handle is set before OpenGraphics is called.
struct EditorFixture : ::testing::Test {
    EditorFixture() : plugin(71), editor(plugin.Bridge(), 1280, 760) {
        editor.window = &fakeWindow;
        EXPECT_TRUE(editor.OpenGraphics());
    }
    FakePlugin plugin;
    Editor editor;
};

// A control that holds the pointer while pressed and moves its parameter through the gestures.
class DragControl : public qvg::Control {
public:
    DragControl(const gfx::Rect& r, int param) : Control(r, param) {}
    void OnMouseDown(float, float, const qvg::MouseMod&) override {
        GetDelegate()->BeginInformHostOfParamChangeFromUI(GetParamIdx());
    }
    void OnMouseDrag(float, float, float, float dy, const qvg::MouseMod&) override {
        // Upward motion has a negative dy and raises the value: 10 units up add 0.1, with the
        // result kept within 0 to 1.
        GetDelegate()->SendParameterValueFromUI(GetParamIdx(), std::clamp(GetValue() - dy / 100, 0.0, 1.0));
    }
    void OnMouseUp(float, float, const qvg::MouseMod&) override {
        ++ups;
        GetDelegate()->EndInformHostOfParamChangeFromUI(GetParamIdx());
    }
    int ups = 0;
};

TEST_F(EditorFixture, GesturesReachTheHostInOrderAndHostValuesWaitForTheirEnd) {
    editor.SendParameterValueFromUI(3, 0.25);
    // A value sent outside a gesture is wrapped in a begin and end of its own, so the host gets a
    // complete edit.
    EXPECT_EQ(plugin.calls, (std::vector<std::string>{"begin 3", "value 3 0.250000", "end 3"}));
    plugin.calls.clear();
    // Indices run from 0 to 70. An index on either side of that range, or a value that is not a
    // number, is dropped before it reaches the host.
    editor.SendParameterValueFromUI(71, 0.5);
    editor.SendParameterValueFromUI(-1, 0.5);
    editor.SendParameterValueFromUI(3, std::nan(""));
    EXPECT_TRUE(plugin.calls.empty());

    auto* knob = static_cast<DragControl*>(
        editor.AddPlacement(editor.GetUI(), std::make_unique<DragControl>(gfx::Rect::MakeXYWH(40, 200, 40, 40), 5), -2));
    qvg::MouseMod left;
    left.left = true;
    editor.GetUI()->OnMouseDown(60, 220, left);
    editor.BeginInformHostOfParamChangeFromUI(5); // a second begin is not forwarded
    editor.GetUI()->OnMouseMove(60, 210, left);
    const double dragged = knob->GetValue();
    // While a gesture is open the host's value is stored and not applied. Applying it would pull
    // the knob away from the pointer in the middle of a drag.
    editor.OnHostParamChange(5, 0.9);
    EXPECT_EQ(knob->GetValue(), dragged) << "automation does not move a knob being dragged";
    editor.OnHostParamChange(5, 0.9); // the last host value is the one kept
    editor.GetUI()->OnMouseUp(60, 210, {});
    EXPECT_DOUBLE_EQ(knob->GetValue(), 0.9) << "the knob jumps to the held host value at the end";
    EXPECT_EQ(plugin.calls.front(), "begin 5");
    EXPECT_EQ(plugin.calls.back(), "end 5");
    // The extra begin above is swallowed, so the one release is enough to balance the gesture for
    // the host.
    EXPECT_EQ(std::count(plugin.calls.begin(), plugin.calls.end(), "begin 5"), 1);

    editor.BeginInformHostOfParamChangeFromUI(6);
    editor.SendParameterValueFromUI(6, 0.4);
    // A host value this close to the one just sent is taken for its echo, and holding it would
    // only make the knob jump to itself when the gesture ends.
    editor.OnHostParamChange(6, 0.4 + 1e-10);
    EXPECT_TRUE(editor.heldHostValues.empty()) << "a host value within 1e-9 is not held";
    editor.EndAllGestures();
    EXPECT_TRUE(editor.gestureParams.empty());
}

TEST_F(EditorFixture, ResizeAndScaleEdgeCases) {
    qvg::Graphics* g = editor.GetUI();
    editor.SetScaleFromHost(1.5f);
    // Scales of 0 and 9 are ignored and leave 1.5 in force, while 8 is still accepted.
    editor.SetScaleFromHost(0.0f);
    editor.SetScaleFromHost(9.0f);
    EXPECT_EQ(g->GetScreenScale(), 1.5f);
    editor.SetScaleFromHost(8.0f);
    EXPECT_EQ(g->GetScreenScale(), 8.0f);
    editor.SetScaleFromHost(1.5f);

    auto* knob = static_cast<DragControl*>(
        editor.AddPlacement(g, std::make_unique<DragControl>(gfx::Rect::MakeXYWH(40, 10, 40, 20), 5), -2));
    qvg::MouseMod left;
    left.left = true;
    g->OnMouseDown(50, 20, left);
    // Host sizes are in pixels and are divided by the scale: 1920 / 1.5 = 1280 and 1140 / 1.5 =
    // 760. Zero and negative sizes are ignored, so none of these three calls may end the drag.
    editor.ResizeFromHost(1920, 1140); // 1280 x 760 at 1.5: the design size is unchanged
    editor.ResizeFromHost(0, 900);
    editor.ResizeFromHost(1920, -1);
    EXPECT_EQ(knob->ups, 0) << "a resize that changes nothing releases nothing";
    // This one does change the layout, to 1500 / 1.5 = 1000 by 900 / 1.5 = 600, so the pressed
    // knob is released.
    editor.ResizeFromHost(1500, 900);
    EXPECT_EQ(knob->ups, 1);
    EXPECT_EQ(g->Width(), 1000);
    EXPECT_EQ(g->Height(), 600);
    EXPECT_EQ(editor.viewWidth, 1000) << "the layout follows the resize";
    // Both directions are clamped after scaling: the width stops at 2560, and the height of 1 is
    // raised to 480.
    editor.ResizeFromHost(100000, 1);
    EXPECT_EQ(g->Width(), 2560);
    EXPECT_EQ(g->Height(), 480);
}

TEST_F(EditorFixture, OverlayRectanglesAt1280By760) {
    struct Case {
        int index;
        gfx::Rect expected;
    };
    // The margins of 16 leave 1248 units at this width, so s is 338 + 16 = 354 and panel 3 spans
    // 354 to 794.
    const float s = (1280 - 32) / 1248.0f * 338 + 16;
    const Case cases[] = {
        {0, {16, 52, 456, 744}},  {1, {16, 52, 1264, 744}}, {2, {78, 164, 488, 744}},
        {3, {s, 52, s + 440, 502}}, {4, {16, 58, 456, 430}}, {5, {608, 48, 1048, 412}},
        {6, {420, 52, 860, 282}}, {7, {200, 70, 1080, 690}}, {8, {16, 52, 1264, 744}},
        {9, {608, 48, 1048, 452}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(editor.OverlayRect(c.index), c.expected) << c.index;
    }
    // The height of the tuning panel depends on a named value that is read when the rectangle is
    // asked for: 230 units normally, 420 for this scale id.
    plugin.values["scaleID"] = 23;
    EXPECT_EQ(editor.OverlayRect(6).bottom, 52 + 420) << "a custom scale makes the tuning panel tall";
}

TEST_F(EditorFixture, OverlaysOpenCloseAndDisableTheMainView) {
    auto* header = editor.AddPlacement(editor.GetUI(), std::make_unique<qvg::Control>(gfx::Rect::MakeXYWH(48, 12, 80, 28)), -2);
    auto* knob = static_cast<DragControl*>(editor.AddPlacement(
        editor.GetUI(), std::make_unique<DragControl>(gfx::Rect::MakeXYWH(10, 10, 40, 40), 7), 0));
    editor.placements.back().sectionSlot = 5;
    editor.Relayout();
    qvg::MouseMod left;
    left.left = true;
    // Relayout moves the knob into its section, so its rectangle is read afterwards; the
    // coordinates it was created with would miss it.
    const gfx::Rect r = knob->GetRect();
    editor.GetUI()->OnMouseDown(r.CenterX(), r.CenterY(), left);
    ASSERT_TRUE(editor.InGesture(7));

    // An index whose maker is empty must leave the editor as it was, without an open state that
    // has no panel behind it.
    editor.SetOverlayMaker(0, nullptr);
    editor.ShowOverlay(0, -1);
    EXPECT_FALSE(editor.overlayOpen) << "no panel for the index: nothing opens";
    editor.SetOverlayMaker(0, [](Editor&, const gfx::Rect& rect) { return std::make_unique<qvg::Control>(rect); });
    editor.ShowOverlay(0, -1);
    ASSERT_TRUE(editor.overlayOpen);
    EXPECT_EQ(knob->ups, 1) << "the knob under the opening overlay is released";
    EXPECT_FALSE(editor.InGesture(7));
    EXPECT_TRUE(knob->IsDisabled());
    EXPECT_FALSE(header->IsDisabled()) << "the header keeps working";
    editor.ShowOverlay(0, 0);
    EXPECT_TRUE(editor.overlayOpen) << "a non-negative argument keeps it open";
    editor.ShowOverlay(0, -1);
    EXPECT_FALSE(editor.overlayOpen) << "a second press closes it";
    EXPECT_FALSE(knob->IsDisabled());

    editor.SetOverlayMaker(5, [](Editor&, const gfx::Rect& rect) { return std::make_unique<qvg::Control>(rect); });
    // Availability is asked for at the moment of opening, so the same call succeeds once the
    // plug-in reports an external input.
    editor.ShowOverlay(5, -1);
    EXPECT_FALSE(editor.overlayOpen) << "the input panel needs an external input";
    plugin.values["__externalAvailable"] = 1;
    editor.ShowOverlay(5, -1);
    EXPECT_TRUE(editor.overlayOpen);
}

TEST_F(EditorFixture, TheModulationPanelOpensOnTheAskedSlot) {
    editor.ShowOverlay(1, 5);
    // No maker was set for this index, so the panel comes from the editor itself, and the cast
    // confirms its type.
    auto* mod = dynamic_cast<qvskia::ModPanel*>(editor.currentOverlay);
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->selectedSlot, 5);
    EXPECT_EQ(mod->GetRect(), editor.OverlayRect(1));
    editor.ShowOverlay(1, 9);
    EXPECT_EQ(mod->selectedSlot, 5) << "an argument beyond the slots keeps the selection";
    editor.ShowOverlay(1, -1);
    EXPECT_FALSE(editor.overlayOpen);
    editor.ShowOverlay(1, 2);
    EXPECT_EQ(editor.currentOverlay, mod) << "the panel lives on, hidden, and opens again";
    EXPECT_EQ(mod->selectedSlot, 2);
    EXPECT_FALSE(mod->IsHidden());
}

TEST_F(EditorFixture, ChromeFadesInTheMaximisedViewOnly) {
    editor.ToggleVizMaximized();
    ASSERT_TRUE(editor.vizMaximized);
    EXPECT_EQ(plugin.values["__vizMaximized"], 1.0) << "the choice is stored";
    // Times are passed in relative to the last activity, so the fade is checked without waiting.
    const qvskia::TimePoint t0 = editor.lastActivityTime;
    const auto at = [&](double s) {
        editor.UpdateChromeFade(t0 + std::chrono::duration_cast<qvskia::Clock::duration>(std::chrono::duration<double>(s)));
        return editor.chromeAlpha;
    };
    EXPECT_FLOAT_EQ(at(2.9), 1.0f);
    // The chrome stays for 3 seconds and then fades over 0.25, so at 3.125 half of the fade is
    // left.
    EXPECT_NEAR(at(3.125), 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(at(3.25), 0.0f);
    EXPECT_FALSE(editor.chromeVisible);
    // The skin is read on each update, so switching to it brings back chrome that had already
    // faded out.
    plugin.values["__visualSkin"] = 17;
    EXPECT_FLOAT_EQ(at(10), 1.0f) << "the bench never fades";
    plugin.values["__visualSkin"] = 3;
    editor.ToggleVizMaximized();
    EXPECT_FLOAT_EQ(at(10), 1.0f);
}

TEST_F(EditorFixture, InertiaStepFollowsItsDecay) {
    // A main-page control reaching 400 below the viewport's bottom (760 - 16).
    editor.AddPlacement(editor.GetUI(), std::make_unique<qvg::Control>(gfx::Rect::MakeLTRB(10, 1000, 20, 1144)), 0);
    editor.Relayout();
    ASSERT_FLOAT_EQ(editor.pageScrollMax[0], 400);
    editor.scrollVelocity = 600;
    editor.StepInertia(0.02);
    // The speed decays as exp(-5.5 * t), and the distance is the exact integral of that over the
    // step, so it does not depend on the tick rate. Over 0.02 s, 600 units per second drop to
    // about 537.5 and the page moves about 11.36 units.
    const double decay = std::exp(-5.5 * 0.02);
    EXPECT_NEAR(editor.pageScroll[0], (1 - decay) * 600 / 5.5, 1e-3);
    EXPECT_NEAR(editor.scrollVelocity, decay * 600, 1e-3);
    // A step of 0.2 s counts as a stall, while the 0.1 s steps below are still carried out.
    editor.StepInertia(0.2);
    EXPECT_EQ(editor.scrollVelocity, 0) << "a stalled tick stops the fling";
    editor.scrollVelocity = 9;
    // After 0.1 s a speed of 9 has decayed to about 5.2, which is under the limit of 8.
    editor.StepInertia(0.1);
    EXPECT_EQ(editor.scrollVelocity, 0) << "below 8 units per second it stops";
    // This speed would run far past the page, so the position is clamped to the 400 units
    // available and the rest of the motion is dropped.
    editor.scrollVelocity = 1e6;
    editor.StepInertia(0.1);
    EXPECT_EQ(editor.pageScroll[0], 400);
    EXPECT_EQ(editor.scrollVelocity, 0) << "the end of the page stops it at once";
}

TEST(EditorConstruction, MirrorsThePluginAndTakesTheSavedMaximisedView) {
    FakePlugin plugin(71);
    plugin.GetParam(2)->Set(0.75);
    plugin.values["__vizMaximized"] = 1;
    Editor editor(plugin.Bridge(), 100, 100);
    // The parameters and the maximised state are copied during construction; the graphics have not
    // been opened at this point.
    EXPECT_DOUBLE_EQ(editor.GetParam(2)->Value(), 0.75);
    EXPECT_TRUE(editor.vizMaximized);
    // A request of 100 x 100 is raised to the smallest size the editor accepts, 780 x 480.
    EXPECT_EQ(editor.EditorWidth(), 780);
    EXPECT_EQ(editor.EditorHeight(), 480);
}

} // namespace

namespace {

TEST(EditorEntry, CreateEditorRefusesAnythingButSeventyOneParameters) {
    // The headless opener lets CreateEditor run without a display. It is replaced for the whole
    // process, which is why the end of the test sets it back.
    qvg::SetWindowOpener(qvg::HeadlessWindowOpener(nullptr));
    for (int n : {70, 72}) {
        FakePlugin plugin(n);
        EXPECT_EQ(CreateEditor(&fakeWindow, plugin.Bridge(), 1280, 760), nullptr) << n;
    }
    FakePlugin plugin(71);
    EXPECT_EQ(CreateEditor(nullptr, plugin.Bridge(), 1280, 760), nullptr);
    EditorBridge noPlugin = plugin.Bridge();
    noPlugin.plugin = nullptr;
    EXPECT_EQ(CreateEditor(&fakeWindow, noPlugin, 1280, 760), nullptr);
    Editor* editor = CreateEditor(&fakeWindow, plugin.Bridge(), 1280, 760);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(EditorNativeWindow(editor), &fakeWindow);
    int w = 0, h = 0;
    float scale = 0;
    EXPECT_TRUE(ReadEditorGraphicsSize(editor, &w, &h, &scale));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(scale, 1.0f);
    EditorIdleTick(editor);
    DestroyEditor(editor);
    qvg::SetWindowOpener({});
}

// Builds a key press with the modifiers as a bit mask; repeat marks an event that comes from a key
// being held down.
platform::WindowEvent Key(std::uint32_t key, unsigned modifiers, bool repeat = false) {
    platform::WindowEvent e;
    e.type = platform::WindowEvent::Type::kKeyDown;
    e.key = key;
    e.modifiers = modifiers;
    e.repeat = repeat;
    return e;
}

TEST_F(EditorFixture, WindowProcedureShortcutsAndClicksBesideAnOverlay) {
    using platform::WindowEvent;
    const unsigned ctrlShift = WindowEvent::kControl | WindowEvent::kShift;
    EXPECT_TRUE(editor.FilterWindowEvent(Key('F', ctrlShift)));
    EXPECT_TRUE(editor.vizMaximized);
    // The repeated press is still consumed, so it does not travel on to the host, but it must not
    // toggle the view back.
    EXPECT_TRUE(editor.FilterWindowEvent(Key('F', ctrlShift, true)));
    EXPECT_TRUE(editor.vizMaximized) << "auto-repeat does not toggle again";
    EXPECT_FALSE(editor.FilterWindowEvent(Key('f', 0))) << "F alone is not ours";
    // With the chain diagram open over the maximised visual, the two Escape presses below can show
    // which of them is left first.
    editor.ToggleChainDiagram();
    ASSERT_TRUE(editor.chainView);
    EXPECT_TRUE(editor.FilterWindowEvent(Key(qvg::kKeyEscape, 0)));
    EXPECT_FALSE(editor.chainView) << "Escape leaves the chain diagram first";
    EXPECT_TRUE(editor.FilterWindowEvent(Key(qvg::kKeyEscape, 0)));
    EXPECT_FALSE(editor.vizMaximized) << "then the maximised visual";

    editor.SetOverlayMaker(0, [](Editor&, const gfx::Rect& rect) { return std::make_unique<qvg::Control>(rect); });
    auto* knob = static_cast<DragControl*>(editor.AddPlacement(
        editor.GetUI(), std::make_unique<DragControl>(gfx::Rect::MakeLTRB(600, 300, 700, 400), 9), -2));
    editor.ShowOverlay(0, -1);
    WindowEvent press;
    press.type = WindowEvent::Type::kMouseDown;
    press.button = 1;
    // Overlay 0 covers x from 16 to 456, so 650 is beside it and right on the knob, which would
    // start a gesture if the press got through. The later x of 100 lies inside the panel.
    press.x = 650;
    press.y = 350;
    editor.modalActive = true;
    EXPECT_FALSE(editor.FilterWindowEvent(press)) << "with a menu running, a click beside the panel keeps it";
    editor.modalActive = false;
    // The closing click is reported as consumed, which keeps it from also pressing the knob that
    // it landed on.
    EXPECT_TRUE(editor.FilterWindowEvent(press));
    EXPECT_FALSE(editor.overlayOpen);
    EXPECT_FALSE(editor.InGesture(9)) << "the click beside the panel pressed nothing";
    editor.ShowOverlay(0, -1);
    press.x = 100;
    EXPECT_FALSE(editor.FilterWindowEvent(press)) << "a click inside the panel goes to it";
    EXPECT_TRUE(editor.FilterWindowEvent(Key(qvg::kKeyEscape, 0)));
    EXPECT_FALSE(editor.overlayOpen);

    qvg::MouseMod left;
    left.left = true;
    editor.GetUI()->OnMouseDown(650, 350, left);
    ASSERT_TRUE(editor.InGesture(9));
    WindowEvent focusOut;
    focusOut.type = WindowEvent::Type::kFocusOut;
    editor.FilterWindowEvent(focusOut);
    EXPECT_FALSE(editor.InGesture(9)) << "losing the focus releases the drag";
    EXPECT_EQ(knob->ups, 1);
}

// A drag whose pointer another client's grab takes ends at once with its gesture closed; a plain
// leave keeps the drag (the press holds the pointer, so its motion still comes).
TEST_F(EditorFixture, ADragThatLosesThePointerEndsItsGesture) {
    using platform::WindowEvent;
    auto* knob = static_cast<DragControl*>(editor.AddPlacement(
        editor.GetUI(), std::make_unique<DragControl>(gfx::Rect::MakeLTRB(600, 300, 700, 400), 9), -2));
    qvg::MouseMod left;
    left.left = true;
    editor.GetUI()->OnMouseDown(650, 350, left);
    WindowEvent leave;
    leave.type = WindowEvent::Type::kLeave;
    // Leave events are passed on even when the editor acts on them, so the state of the gesture is
    // what tells the two cases apart.
    EXPECT_FALSE(editor.FilterWindowEvent(leave));
    EXPECT_TRUE(editor.InGesture(9)) << "leaving the window mid-drag keeps the drag";
    leave.pointerLost = true;
    EXPECT_FALSE(editor.FilterWindowEvent(leave));
    EXPECT_FALSE(editor.InGesture(9));
    EXPECT_EQ(knob->ups, 1);
    EXPECT_EQ(plugin.calls.back(), "end 9");
    // The capture is already gone by now, so a late release finds no control to deliver to and the
    // gesture is not ended twice.
    editor.GetUI()->OnMouseUp(650, 350, {});
    EXPECT_EQ(knob->ups, 1) << "the release that never came changes nothing when it does";
}

// The widgets time the pointer by the handled event's own stamp (a burst handled late keeps its
// spacing); an event without one is timed when it is handled.
TEST_F(EditorFixture, TheWidgetsReadTheHandledEventsOwnTime) {
    using platform::WindowEvent;
    WindowEvent move;
    move.type = WindowEvent::Type::kMouseMove;
    move.time = 5000;
    editor.FilterWindowEvent(move);
    const double first = editor.widgetHost->InputTime();
    // The stamps are in milliseconds on a clock of their own. The first one is mapped onto the
    // editor's clock, no later than now, and the next keeps its distance: 4000 - 5000 is one
    // second earlier.
    EXPECT_LE(first, editor.widgetHost->Now());
    move.time = 4000; // stamped a second before the last, handled after it
    editor.FilterWindowEvent(move);
    EXPECT_NEAR(editor.widgetHost->InputTime(), first - 1.0, 1e-9);
    WindowEvent leave;
    leave.type = WindowEvent::Type::kLeave;
    editor.FilterWindowEvent(leave);
    EXPECT_GE(editor.widgetHost->InputTime(), first);
}

platform::WindowEvent Touch(platform::WindowEvent::Type type, int id, float x, float y) {
    platform::WindowEvent e;
    e.type = type;
    e.touchId = id;
    e.x = x;
    e.y = y;
    return e;
}

// A control that asks for its menu when pressed, as selectors do.
class MenuControl : public qvg::Control {
public:
    // The menu is a member of the control, so it is still there when the editor opens it later, as
    // happens after a touch.
    MenuControl(Editor& editor, const gfx::Rect& r) : Control(r), editor_(editor) { menu.AddItem("one"); }
    void OnMouseDown(float, float, const qvg::MouseMod&) override { editor_.OpenControlMenu(*this, menu, GetRect()); }
    qvg::PopupMenu menu;

private:
    Editor& editor_;
};

TEST_F(EditorFixture, TouchesPressDragAndReleaseOneFingerAtATime) {
    using T = platform::WindowEvent::Type;
    auto* knob = static_cast<DragControl*>(editor.AddPlacement(
        editor.GetUI(), std::make_unique<DragControl>(gfx::Rect::MakeLTRB(600, 300, 700, 400), 9), -2));
    EXPECT_TRUE(editor.FilterWindowEvent(Touch(T::kTouchBegin, 4, 650, 350)));
    EXPECT_TRUE(editor.InGesture(9));
    // The finger that lands first takes the pointer capture, and the drag stays tied to its id
    // until it lifts.
    EXPECT_EQ(editor.GetUI()->GetCapturedControl(), knob);
    editor.FilterWindowEvent(Touch(T::kTouchBegin, 5, 100, 100)); // a second finger
    editor.FilterWindowEvent(Touch(T::kTouchEnd, 5, 100, 100));
    EXPECT_EQ(knob->ups, 0) << "the second finger leaves the first one's drag alone";
    editor.FilterWindowEvent(Touch(T::kTouchUpdate, 4, 650, 340));
    // The control starts from 0 and not from the plug-in's 0.5, so 10 units of upward motion end
    // at 0.1.
    EXPECT_NEAR(editor.GetParam(9)->GetNormalized(), 0.1, 1e-6) << "the finger drags the knob by 10 units";
    editor.FilterWindowEvent(Touch(T::kTouchEnd, 4, 650, 340));
    EXPECT_EQ(knob->ups, 1);
    EXPECT_FALSE(editor.InGesture(9));

    editor.SetOverlayMaker(0, [](Editor&, const gfx::Rect& rect) { return std::make_unique<qvg::Control>(rect); });
    editor.ShowOverlay(0, -1);
    // This touch lands on the knob beside the panel. Like a click there, it is consumed by closing
    // the overlay.
    EXPECT_TRUE(editor.FilterWindowEvent(Touch(T::kTouchBegin, 6, 650, 350)));
    EXPECT_FALSE(editor.overlayOpen) << "a touch beside the panel closes it";
    EXPECT_FALSE(editor.InGesture(9)) << "and presses nothing";
}

TEST_F(EditorFixture, AMenuAskedForByATouchOpensWhenTheFingerLiftsNearby) {
    using T = platform::WindowEvent::Type;
    // The predicate lets the test make the control disappear while a menu request is still
    // pending.
    bool shown = true;
    editor.AddPlacement(editor.GetUI(), std::make_unique<MenuControl>(editor, gfx::Rect::MakeLTRB(600, 300, 700, 340)),
                        -2, [&shown] { return shown; });
    qvg::Graphics& g = *editor.GetUI();
    editor.FilterWindowEvent(Touch(T::kTouchBegin, 1, 620, 320));
    EXPECT_FALSE(g.IsPopupMenuOpen()) << "kept while the finger is down";
    // The finger moved 4 across and 3 down, a distance of 5, which still counts as a tap.
    editor.FilterWindowEvent(Touch(T::kTouchUpdate, 1, 624, 323));
    editor.FilterWindowEvent(Touch(T::kTouchEnd, 1, 624, 323));
    EXPECT_TRUE(g.IsPopupMenuOpen()) << "the finger lifted within 6 units";
    g.DismissPopupMenu();

    editor.FilterWindowEvent(Touch(T::kTouchBegin, 2, 620, 320));
    // 20 units is past the limit, and the request is dropped at that moment. Distance is not
    // measured again at the lift, where it would be only 1.
    editor.FilterWindowEvent(Touch(T::kTouchUpdate, 2, 640, 320));
    editor.FilterWindowEvent(Touch(T::kTouchUpdate, 2, 621, 320)); // back again: still dropped
    editor.FilterWindowEvent(Touch(T::kTouchEnd, 2, 621, 320));
    EXPECT_FALSE(g.IsPopupMenuOpen()) << "a slide beyond 6 units drops the menu";

    editor.FilterWindowEvent(Touch(T::kTouchBegin, 3, 620, 320));
    shown = false;
    // Visibility is asked for again at the lift, so no menu appears for a control that is no
    // longer shown.
    editor.FilterWindowEvent(Touch(T::kTouchEnd, 3, 620, 320));
    EXPECT_FALSE(g.IsPopupMenuOpen()) << "its control went meanwhile";

    shown = true;
    // The control has to be visible again before the mouse can hit it, so the editor is synced
    // after the predicate changes.
    editor.SyncFromPlugin();
    qvg::MouseMod right;
    right.right = true;
    g.OnMouseDown(620, 320, right);
    EXPECT_TRUE(g.IsPopupMenuOpen()) << "the mouse opens it at once";
}

} // namespace
