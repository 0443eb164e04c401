/*
 * Draws the modulation overlay and turns pointer, wheel, key and menu input into messages to the
 * processor. Draw lays out the picture from the slot copy and, beside it, fills regions with
 * rectangles and actions; the input handlers look up a region there and run its action. An action
 * that edits goes through Send, which posts JSON and then calls Refresh, so the new picture comes
 * from the state read back and not from the edit itself. IsDirty calls the same Refresh at a fixed
 * pace. Regions come from the last Draw, so input before a first Draw hits nothing.
 */
#include "editor/panels/mod_panel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "content/mod_menu.h"
#include "drawing/drawing_helpers.h"
#include "editor/panels/mod_scope.h"
#include "editor/panels/panel_drawing.h"

namespace qvskia {

namespace {

using json = nlohmann::json;

constexpr uint32_t kAccent = 0xFFDF6A3C, kText = 0xFFE8DCC4, kSoftText = 0xFFB8A98B, kDimText = 0xFF8D7F65;
constexpr uint32_t kLive = 0xFF8FD8B4, kDivider = 0xFF3B342C;
constexpr uint32_t kRowSelected = 0xFF302722, kRowPlain = 0xFF1B1C20, kRouteStrip = 0xFF1D1D21;
constexpr uint32_t kButtonOn = 0xFF613C2C, kButtonOff = 0xFF222329, kOutlineOn = 0xFFBE6B44,
                   kOutlineOff = 0xFF37383C;
constexpr uint32_t kTrack = 0xFF3C3C40, kTrackFill = 0xFFBE6B44, kKnob = 0xFFE8DCC4;
// Double-click reset values. The breathe one also stands in when the status holds no numeric
// depth.
constexpr float kBreatheDefault = 0.25f, kRouteDepthDefault = 0.5f, kMorphDefault = 0.0f;
// Upper limit of STEPS only; HITS is limited by the slot's current step count.
constexpr int kMaxEuSteps = 16;
// The index is the kind number compared with the slot's type and sent in mod.kind, so the order
// matters. The shape labels below work the same way with the shape number.
constexpr const char* kKindLabels[3] = {"OFF", "LFO", "EUCLID"};
constexpr const char* kShapeLabels[6] = {"SINE", "TRI", "SAW", "SQUARE", "RANDOM", "S&H"};
constexpr const char* kSavedDetuneLabel = "DETUNE (saved route)";

// std::clamp lets NaN through, so readouts pass here first and a NaN becomes 0.
double Finite(double v) {
    return std::isfinite(v) ? v : 0.0;
}

// Tests for the all-zero rectangle, not for zero area.
bool Empty(const gfx::Rect& r) {
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

// Half-open containment: a point on the right or bottom edge belongs to the next region.
bool Holds(const gfx::Rect& r, float x, float y) {
    return !Empty(r) && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

// The clock is set in the initializer list because Refresh in the body may already read it. An
// initial slot out of range is clamped, since selectedSlot indexes the slot arrays without further
// checks.
ModPanel::ModPanel(WidgetHost& host, const gfx::Rect& rect, std::function<void()> close, int initialSlot)
    : qvg::Control(rect), clockNs(&SteadyNowNs), closeAction(std::move(close)),
      selectedSlot(std::clamp(initialSlot, 0, kModSlotCount - 1)), host_(host) {
    Refresh();
}

// Selection is local to the panel and sends no message. Clamping makes stepping past either end
// stay on the end slot.
void ModPanel::SelectSlot(int slot) {
    selectedSlot = std::clamp(slot, 0, kModSlotCount - 1);
    SetDirty();
}

// Each bridge callback is optional. When one is missing, the values it would supply keep their
// last contents; only live is turned off for missing readouts.
void ModPanel::Refresh() {
    const EditorBridge& b = host_.Bridge();
    if (b.getStateJson != nullptr) {
        const ModSlots fresh = ParseModSlots(b.getStateJson(b.userData));
        for (int i = 0; i < kModSlotCount; ++i) {
            // Compared before slots is overwritten, while the old settings are still there. A
            // changed waveform must not share a trace with values recorded under the old one.
            if (ModScopeShapeChanged(slots[std::size_t(i)], fresh[std::size_t(i)])) {
                history[std::size_t(i)].Clear();
            }
        }
        slots = fresh;
    }
    // Decided anew on each refresh and handed to the scopes, so they can tell current phase and
    // output from leftover ones.
    live = b.getReadout != nullptr;
    if (live) {
        const double now = double(clockNs()) / 1e9;
        for (int i = 0; i < kModSlotCount; ++i) {
            const std::size_t k = std::size_t(i);
            phase[k] = std::clamp(Finite(b.getReadout(b.userData, i, 0)), 0.0, 1.0);
            output[k] = std::clamp(Finite(b.getReadout(b.userData, i, 1)), -1.0, 1.0);
            // Uses the slots just read, so a slot that has turned random starts recording in this
            // same pass. The other kinds have their history cleared, and a later switch back
            // starts afresh.
            if (IsRandomLfo(slots[k])) {
                history[k].Push(now, output[k], i);
            } else {
                history[k].Clear();
            }
        }
    }
    if (b.getStatus != nullptr) {
        // With exceptions turned off, malformed text gives a discarded value, which is not an
        // object, so the previous breathe state stays.
        const json status = json::parse(b.getStatus(b.userData, "breathe"), nullptr, false);
        if (status.is_object()) {
            const auto enabled = status.find("enabled");
            // Within a valid object, a missing or non-boolean flag reads as off, and a missing or
            // non-numeric depth reads as the default.
            breatheEnabled = enabled != status.end() && enabled->is_boolean() && enabled->get<bool>();
            const auto depth = status.find("depth");
            breatheDepth = depth != status.end() && depth->is_number() ? Clamp01(depth->get<double>())
                                                                       : double(kBreatheDefault);
        }
    }
}

// The query has a side effect: when a period has passed it reloads the state. A hidden panel
// answers false before it touches the clock or the bridge.
bool ModPanel::IsDirty() {
    if (IsHidden()) {
        return false;
    }
    const std::int64_t now = clockNs();
    // Zero means that no refresh has been paced yet, so one is due at once. Otherwise the stored
    // time moves by whole periods: last at 1000 ms and checked at 1150 ms, the remainder of 150 by
    // 66.67 is about 16.67, so 1133.33 is stored and the next is due at 1200, not 1217.
    if (lastRefreshNs != 0 && now - lastRefreshNs < kRefreshPeriodNs) {
        return Control::IsDirty();
    }
    // Stay on the 1/15 s grid however late this check comes.
    lastRefreshNs = lastRefreshNs == 0 ? now : now - (now - lastRefreshNs) % kRefreshPeriodNs;
    Refresh();
    SetDirty(); // a second check before the frame still sees it
    return true;
}

// Only a real change of visibility resets anything. Random traces would otherwise join values from
// before and after the hidden time, and the zeroed time makes the first check after showing
// refresh at once. Showing also reloads here, so that the first picture does not use old state.
void ModPanel::Hide(bool hide) {
    if (hide != IsHidden()) {
        for (ModHistory& h : history) {
            h.Clear();
        }
        lastRefreshNs = 0;
        if (!hide) {
            Refresh();
        }
    }
    Control::Hide(hide);
}

// Returns what the sender reported, or false without one. The state is read back in either case,
// so callers need no error path: a refused edit simply shows the old value again.
bool ModPanel::Send(const char* name, const json& payload) {
    const EditorBridge& b = host_.Bridge();
    bool sent = false;
    if (b.sendMessage != nullptr) {
        sent = b.sendMessage(b.userData, name, payload.dump());
    }
    Refresh(); // also without a sender: the picture never shows an edit that did not happen
    SetDirty();
    return sent;
}

// Addresses the slot selected when the action runs, not the one selected when the control was
// drawn.
void ModPanel::EditSlotField(const char* field, const json& value) {
    Send("mod.edit", json{{"field", field}, {"slot", selectedSlot}, {"value", value}});
}

// Returns an index into regions, or -1. A press searches backwards, so where regions overlap the
// one drawn last wins. Double click and wheel search forwards and see only sliders, so a button
// never reacts to them. The index holds only until the next Draw rebuilds the list.
int ModPanel::RegionAt(float x, float y, bool slidersFirstToLast) const {
    const int n = int(regions.size());
    for (int k = 0; k < n; ++k) {
        const int i = slidersFirstToLast ? k : n - 1 - k;
        const ModHitRegion& r = regions[std::size_t(i)];
        if ((!slidersFirstToLast || r.draggable) && Holds(r.rect, x, y)) {
            return i;
        }
    }
    return -1;
}

void ModPanel::OnMouseDown(float x, float y, const qvg::MouseMod&) {
    // Forgets an earlier drag first, so a press on a button or on empty space cannot go on moving
    // a slider.
    dragRegion = -1;
    const int i = RegionAt(x, y, false);
    if (i < 0) {
        return;
    }
    const ModHitRegion& r = regions[std::size_t(i)];
    // Kept for ShowTargetMenu, which opens the popup next to whatever was pressed.
    pressedRect = r.rect;
    float v = 0.0f;
    // A slider jumps to the pressed position at once and then follows the drag. Plain buttons
    // receive 0 and ignore it.
    if (r.draggable) {
        dragRegion = i;
        v = SliderPosition(r.rect, x);
    }
    const auto action = r.action; // the action may redraw, which rebuilds the regions
    if (action) {
        action(v);
    }
}

void ModPanel::OnMouseUp(float, float, const qvg::MouseMod&) {
    dragRegion = -1;
}

// Only x counts, so the pointer may leave the slider vertically, and positions past the ends
// clamp. The index outlives redraws during the drag, which relies on Draw adding regions in the
// same order each time; the bounds check covers a list that became shorter.
void ModPanel::OnMouseDrag(float x, float, float, float, const qvg::MouseMod&) {
    if (dragRegion < 0 || dragRegion >= int(regions.size())) {
        return;
    }
    const ModHitRegion& r = regions[std::size_t(dragRegion)];
    // Copied so that the callable stays alive even if running it rebuilds the regions.
    const auto action = r.action;
    if (action) {
        action(SliderPosition(r.rect, x));
    }
}

// Resets the slider under the pointer to its default. Its action sends the same message as a drag
// would.
void ModPanel::OnMouseDblClick(float x, float y, const qvg::MouseMod&) {
    const int i = RegionAt(x, y, true);
    if (i < 0) {
        return;
    }
    const auto action = regions[std::size_t(i)].action;
    if (action) {
        action(regions[std::size_t(i)].defaultValue);
    }
}

// Steps from the value stored when the slider was drawn, not from the pointer position. A
// non-finite delta is dropped before it can reach an edit.
void ModPanel::OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) {
    const int i = RegionAt(x, y, true);
    if (i < 0 || !std::isfinite(delta)) {
        return;
    }
    const ModHitRegion& r = regions[std::size_t(i)];
    const auto action = r.action;
    if (action) {
        action(float(ModWheelValue(r.value, delta, mod.shift)));
    }
}

bool ModPanel::OnKeyDown(float, float, const qvg::KeyPress& key) {
    if (key.key == qvg::kKeyEscape) {
        // Escape with a modifier is reported as unhandled. Plain Escape counts as handled even
        // when no close action is set.
        if (key.shift || key.ctrl || key.alt) {
            return false;
        }
        if (closeAction) {
            closeAction();
        }
        return true;
    }
    if (key.key == qvg::kKeyUp || key.key == qvg::kKeyDown) {
        // At the first or last slot the clamp in SelectSlot leaves the selection alone, and the
        // key still counts as handled.
        SelectSlot(selectedSlot + (key.key == qvg::kKeyUp ? -1 : 1));
        return true;
    }
    return false;
}

// A negative route means adding a target; otherwise it is the index of the route to change. The
// choice arrives later in OnPopupMenuSelection, so the route is remembered in menuRoute until
// then.
void ModPanel::ShowTargetMenu(int route) {
    menuRoute = route;
    targetMenu.Clear();
    const ModTargetMenu menu = BuildModTargetMenu(slots, selectedSlot, route);
    candidateTargets = menu.candidates;
    for (const ModTargetGroup& group : menu.groups) {
        auto sub = std::make_unique<qvg::PopupMenu>(group.name);
        // The item's tag carries the target id, which is all the selection handler reads back.
        for (const ModTargetChoice& choice : group.choices) {
            sub->AddItem(choice.label, choice.target, true, choice.ticked);
        }
        targetMenu.AddSubmenu(group.name, std::move(sub));
    }
    // This target is left out of the groups, so it gets an item of its own at the top level,
    // ticked.
    if (menu.savedDetune) {
        targetMenu.AddItem(kSavedDetuneLabel, kDroneDetuneTarget, true, true);
    }
    const ModPanelLayout l = ModPanelLayout::For(GetRect());
    // The rectangle has no width until something has been pressed, for example when the menu is
    // opened by a direct call; a fixed place in the panel serves then.
    const gfx::Rect anchor = pressedRect.Width() > 0 ? pressedRect : l.FallbackMenuAnchor(GetRect());
    host_.ShowPopupMenu(*this, targetMenu, anchor);
}

// Ignores the passed index and asks the menu for its chosen item. Dismissal without a choice,
// disabled items, separators and submenu headings all end here without a message.
void ModPanel::OnPopupMenuSelection(qvg::PopupMenu* menu, int) {
    if (menu == nullptr) {
        return;
    }
    const qvg::PopupMenu::Item* item = menu->GetChosenItem();
    if (item == nullptr || !item->enabled || item->separator || item->submenu != nullptr) {
        return;
    }
    const int target = item->tag;
    // Checked against the range of all target ids, not the kModTargetCount used for labels, so
    // that the saved detune target is not judged by the label table.
    if (target < 0 || target >= kModTargetIdCount) {
        return;
    }
    if (menuRoute < 0) {
        Send("mod.route.toggle", json{{"slot", selectedSlot}, {"target", target}});
    } else {
        Send("mod.route.retarget", json{{"route", menuRoute}, {"slot", selectedSlot}, {"target", target}});
    }
}

// A disabled button is drawn dimmed and adds no region, so it cannot be pressed. Enabled ones add
// a region that is not draggable, which hides them from double click and wheel.
void ModPanel::DrawButton(gfx::Canvas& c, const gfx::Rect& r, const std::string& label, bool active,
                          std::function<void()> action, bool enabled) {
    FillRoundRect(c, r, 4, active ? kButtonOn : kButtonOff);
    StrokeRoundRect(c, r, 4, active ? kOutlineOn : kOutlineOff, 1);
    DrawUiText(&c, label, r.CenterX(), r.CenterY() + 4, 10, enabled ? kText : kDimText, active, true);
    if (!enabled) {
        return;
    }
    ModHitRegion region;
    region.rect = r;
    region.action = [action = std::move(action)](float) {
        if (action) {
            action();
        }
    };
    regions.push_back(std::move(region));
}

void ModPanel::DrawSlider(gfx::Canvas& c, const gfx::Rect& r, double value, const std::string& label,
                          std::function<void(float)> action, float defaultValue) {
    DrawUiText(&c, label, r.left, r.top + 10, 10, kSoftText, false, false);
    // Centres the track in the space below the label. For a rectangle from 37 to 74 that is (57 +
    // 71) / 2 = 64.
    const float y = ((r.top + 20) + (r.bottom - 3)) / 2;
    const float v = float(Clamp01(value)), end = r.left + v * r.Width();
    gfx::Paint line;
    MakeStrokePaint(line, kTrack, 3);
    c.DrawLine(r.left, y, r.right, y, line);
    MakeStrokePaint(line, kTrackFill, 3);
    c.DrawLine(r.left, y, end, y, line);
    gfx::Paint knob;
    MakePaint(knob, kKnob);
    c.DrawCircle(end, y, 4, knob);
    ModHitRegion region;
    // The region has the same left and right edges as the track, so a pressed x and the knob's x
    // agree.
    region.rect = SliderRegion(r);
    region.action = std::move(action);
    region.draggable = true;
    region.defaultValue = defaultValue;
    // The value stays unclamped and in double precision here; only the knob position uses the
    // clamped float.
    region.value = value;
    regions.push_back(std::move(region));
}

// The key pointer is captured by the actions, so it must outlive the regions; the callers pass
// string literals. Each action sends an absolute value, one off the number drawn, not a relative
// step.
void ModPanel::DrawStepper(gfx::Canvas& c, int field, const char* name, const char* key, int value, int low,
                           int high) {
    const ModPanelLayout l = ModPanelLayout::For(GetRect());
    const gfx::Rect minus = l.Stepper(field, false), plus = l.Stepper(field, true);
    const float x = l.rx + 165.0f * float(field);
    DrawUiText(&c, std::string(name) + " " + std::to_string(value), x, minus.top + 15, 10, kSoftText, false,
               false);
    // A button at its limit is disabled, which also keeps value - 1 and value + 1 from overflowing
    // when the limits are those of int, as for ROTATE.
    DrawButton(
        c, minus, "-", false, [this, key, value] { EditSlotField(key, value - 1); }, value > low);
    DrawButton(
        c, plus, "+", false, [this, key, value] { EditSlotField(key, value + 1); }, value < high);
}

void ModPanel::DrawSlotList(gfx::Canvas& c, const ModPanelLayout& l) {
    const bool on = breatheEnabled;
    // The breathe message carries both depth and enabled, so the toggle repeats the current depth
    // and the slider below repeats the current flag.
    DrawButton(c, l.BreatheToggle(), on ? "BREATHE ON" : "BREATHE OFF", on, [this] {
        Send("breathe", json{{"depth", breatheDepth}, {"enabled", !breatheEnabled}});
    });
    DrawSlider(
        c, l.BreatheDepth(), breatheDepth, "DEPTH " + WholePercent(breatheDepth),
        [this](float v) {
            Send("breathe", json{{"depth", double(v)}, {"enabled", breatheEnabled}});
        },
        kBreatheDefault);
    DrawUiText(&c, "Fixed five targets / separate from slots", l.lx, l.ty + 88, 10, kDimText, false, false);

    for (int i = 0; i < kModSlotCount; ++i) {
        const ModSlot& s = slots[std::size_t(i)];
        const bool selected = i == selectedSlot;
        const float top = l.RowTop(i);
        FillRoundRect(c, l.RowBackground(i), 4, selected ? kRowSelected : kRowPlain);
        const bool slotOn = s.type != kModKindOff;
        // The toggle acts on its own row's slot and leaves the selection where it is.
        DrawButton(c, l.RowToggle(i), slotOn ? "ON" : "OFF", slotOn, [this, i] {
            Send("mod.toggle", json{{"slot", i}});
        });
        DrawUiText(&c, "MOD " + std::to_string(i + 1), l.lx + 45, top + 15, 10, selected ? kText : kSoftText,
                   true, false);
        DrawUiText(&c, FormatModSlotSummary(s), l.lx + 45, top + 31, 10, kDimText, false, false);
        const ModScopeLive scope{live, phase[std::size_t(i)], output[std::size_t(i)],
                                 &history[std::size_t(i)]};
        DrawModScope(c, l.RowScope(i), s, scope, true);
        // Pressing the rest of the row selects it. This region starts to the right of the toggle,
        // so the two never compete.
        ModHitRegion row;
        row.rect = l.RowSelect(i);
        row.action = [this, i](float) { SelectSlot(i); };
        regions.push_back(std::move(row));
    }
}

// Draws from the top down and stops early for an off slot, which has no rate, polarity or morph to
// show. The conditions on the kind must agree with the offsets in ModPanelLayout, which reserve
// space by the same kind.
void ModPanel::DrawSlotEditor(gfx::Canvas& c, const ModPanelLayout& l) {
    const int s = selectedSlot;
    const ModSlot& S = slots[std::size_t(s)];
    DrawUiText(&c, "MOD " + std::to_string(s + 1), l.rx, l.ty + 60, 15, kText, true, false);
    for (int k = 0; k < 3; ++k) {
        DrawButton(c, l.Kind(k), kKindLabels[k], S.type == k, [this, k] {
            Send("mod.kind", json{{"kind", k}, {"slot", selectedSlot}});
        });
    }
    const std::string readout = ModReadoutText(phase[std::size_t(s)], output[std::size_t(s)]);
    // A narrow column has no room to the right of the kind buttons, so the readout moves above the
    // title.
    if (l.wide) {
        DrawUiText(&c, readout, l.rx + 377, l.ty + 60, 10, kLive, false, false);
    } else {
        DrawUiText(&c, readout, l.rx, l.ty + 34, 10, kLive, false, false);
    }
    DrawModScope(c, l.Scope(), S,
                 {live, phase[std::size_t(s)], output[std::size_t(s)], &history[std::size_t(s)]}, false);

    if (S.type == kModKindLfo) {
        for (int m = 0; m < 6; ++m) {
            DrawButton(c, l.Shape(m), kShapeLabels[m], S.shape == m,
                       [this, m] { EditSlotField("shape", m); });
        }
    } else if (S.type == kModKindEuclid) {
        DrawStepper(c, 0, "STEPS", "euSteps", S.euSteps, 1, kMaxEuSteps);
        // HITS can go up only to the current number of steps: with 8 steps, plus is disabled at 8.
        DrawStepper(c, 1, "HITS", "euHits", S.euHits, 0, S.euSteps);
        DrawStepper(c, 2, "ROTATE", "euRotation", S.euRotation, std::numeric_limits<int>::min(),
                    std::numeric_limits<int>::max());
    }
    if (S.type == kModKindOff) {
        DrawUiText(&c, "Slot is off. Targets are parked; choose LFO or EUCLID to play.", l.rx,
                   l.ShapeTop() + 16, 11, kSoftText, false, false);
        return;
    }
    const int t = S.type;
    // Captures the state that was drawn, so a press asks for the opposite of what the button
    // showed.
    DrawButton(c, l.Sync(t), S.sync ? "SYNC" : "FREE", S.sync,
               [this, sync = S.sync] { EditSlotField("sync", !sync); });
    // The action looks at the slot again when it runs, because the sync flag decides whether a
    // position means a beat division or a rate in hertz, and so which field is sent.
    DrawSlider(
        c, l.Rate(t), RateSliderValue(S), RateSliderLabel(S),
        [this](float v) {
            const ModEdit edit = RateEditFor(slots[std::size_t(selectedSlot)], double(v));
            EditSlotField(edit.field.c_str(), edit.value);
        },
        float(RateSliderDefault(S)));
    // Two buttons that each set a fixed value, so pressing the active one again changes nothing.
    DrawButton(c, l.Bipolar(t), "BIPOLAR +/-", S.bipolar, [this] { EditSlotField("bipolar", true); });
    DrawButton(c, l.Unipolar(t), "UNIPOLAR +", !S.bipolar, [this] { EditSlotField("bipolar", false); });
    const float py = l.PolarityTop(t);
    if (l.wide) {
        DrawUiText(&c, PolarityNote(S), l.rx + 272, py + 16, 10, kDimText, false, false);
    } else {
        DrawUiText(&c, PolarityNote(S), l.rx, py + 37, 10, kDimText, false, false);
    }
    if (t == kModKindEuclid) {
        DrawSlider(
            c, l.Morph(t), S.euMorph, MorphSliderLabel(S),
            [this](float v) { EditSlotField("euMorph", double(v)); }, kMorphDefault);
    }
}

// Also runs for an off slot: its routes stay visible and editable, only placed higher because the
// editor above is shorter.
void ModPanel::DrawRoutes(gfx::Canvas& c, const ModPanelLayout& l) {
    const int s = selectedSlot;
    const ModSlot& S = slots[std::size_t(s)];
    const int t = S.type;
    const float y = l.TargetsTop(t);
    const int count = int(S.routes.size());
    // The 4 is plain text, while the add button is limited by kMaxModRoutes; a change to one needs
    // the other.
    DrawUiText(&c, "TARGETS  " + std::to_string(count) + " / 4", l.rx, y + 13, 11, kSoftText, true, false);
    DrawButton(
        c, l.AddTarget(t), "+ ADD TARGET", false, [this] { ShowTargetMenu(-1); }, CanAddModTarget(slots, s));
    if (count == 0) {
        DrawUiText(&c, "Add a target to make this slot audible.", l.rx, y + 30 + 22, 11, kDimText, false,
                   false);
    }
    for (int j = 0; j < count; ++j) {
        const ModRoute& route = S.routes[std::size_t(j)];
        const float r = l.RouteTop(t, j);
        FillRoundRect(c, gfx::Rect::MakeLTRB(l.rx, r, l.rr, r + 35), 3, kRouteStrip);
        const gfx::Rect chip = l.RouteChip(t, j);
        FillRoundRect(c, chip, 4, kButtonOff);
        StrokeRoundRect(c, chip, 4, kOutlineOff, 1);
        const std::string label =
            route.target == kDroneDetuneTarget ? kSavedDetuneLabel : ModTargetLabel(route.target);
        DrawUiText(&c, label, l.rx + 79, r + 21.5f, 10, kText, false, true);
        ModHitRegion chipRegion;
        chipRegion.rect = chip;
        // The chip and the depth slider address the route by its index, the remove button below by
        // its target id.
        chipRegion.action = [this, j](float) { ShowTargetMenu(j); };
        regions.push_back(std::move(chipRegion));
        DrawSlider(
            c, l.RouteDepth(t, j), route.depth, "DEPTH " + WholePercent(route.depth),
            [this, j](float v) {
                Send("mod.route.depth", json{{"depth", double(v)}, {"route", j}, {"slot", selectedSlot}});
            },
            kRouteDepthDefault);
        // The contribution at this moment: depth 0.5 with output -0.4 shows -0.200.
        DrawUiText(&c, ModSignedText(route.depth * output[std::size_t(s)]), l.rr - 116, r + 22, 11, kLive,
                   false, false);
        const gfx::Rect remove = l.RouteRemove(t, j);
        FillRoundRect(c, remove, 4, kButtonOff);
        StrokeRoundRect(c, remove, 4, kOutlineOff, 1);
        DrawUiText(&c, "X", remove.CenterX(), remove.CenterY() + 4, 10, kText, false, true);
        ModHitRegion removeRegion;
        removeRegion.rect = remove;
        // The target is copied because route refers into slots, which Refresh replaces. Removal
        // uses the same toggle message as adding, sent for a target the slot already has.
        removeRegion.action = [this, target = route.target](float) {
            Send("mod.route.toggle", json{{"slot", selectedSlot}, {"target", target}});
        };
        regions.push_back(std::move(removeRegion));
    }
}

// Regions are cleared first and refilled by the helpers as they draw, so each control's picture
// and hit area come from the same state. Calling a helper without the clear would leave stale
// actions behind.
void ModPanel::Draw(gfx::Canvas& c) {
    regions.clear();
    const gfx::Rect& rect = GetRect();
    const ModPanelLayout l = ModPanelLayout::For(rect);
    c.Save();
    c.ClipRect(rect);
    DrawPanelFrame(&c, rect);
    DrawSectionLabel(&c, "MODULATION", l.lx, l.ty + 12, kAccent);
    DrawButton(c, l.Close(), "CLOSE", false, [this] {
        if (closeAction) {
            closeAction();
        }
    });
    DrawUiText(&c, std::to_string(ActiveModSlotCount(slots)) + " ACTIVE SLOTS", l.rx, l.ty + 13, 10, kDimText,
               false, false);
    DrawSlotList(c, l);
    DrawLine(&c, l.rx - 13, l.ty + 36, l.rx - 13, rect.bottom - 18, kDivider, 1);
    DrawSlotEditor(c, l);
    DrawRoutes(c, l);
    c.Restore();
}

} // namespace qvskia
