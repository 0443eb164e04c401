/*
 * Draws the auto-play controls in a fixed design space scaled to the panel, and lets the same
 * drawing code define what can be pressed. Each draw rebuilds a list of hit regions holding a rect
 * and an action; the mouse handlers map the pointer into design space, look it up there and run
 * the action. Actions mostly end in SetValue, which writes a parameter when the key has one and a
 * named host value otherwise. Nothing in the list can be hit before the first draw. The scroll
 * offset is shared by drawing, hit testing and the scrollbar.
 */
#include "editor/panels/auto_panel.h"

#include <algorithm>
#include <cmath>

#include "drawing/drawing_helpers.h"
#include "editor/panels/panel_drawing.h"
#include "engine/param_table.h"
#include "framework/param.h"
#include "gfx/canvas.h"
#include "gfx/paint.h"
#include "gfx/shader.h"

namespace qvskia {

namespace {

using namespace autoplay;

constexpr uint32_t kText = 0xFFE8DCC4, kSoftText = 0xFFB8A98B, kDimText = 0xFF8D7F65, kGold = 0xFFD4A44A;
constexpr uint32_t kRule = 0xFF45433B;
constexpr float kFixedRows = 103; // rows above this stay put while the content scrolls

// A 1-unit rule across the content.
void Rule(gfx::Canvas& c, float y) {
    DrawLine(&c, 16, y, 394, y, kRule, 1);
}

void SectionTitle(gfx::Canvas& c, const char* text, float y) {
    DrawUiText(&c, text, 16, y, 11.5f, kGold, true, false);
}

// A result of -1 is an ordinary outcome: GetValue and SetValue then take the key to the host by
// name.
int ParamIndexOf(const std::string& key) {
    for (int i = 0; i < 71; ++i) {
        const ParamSpec* s = param_spec(i);
        if (s != nullptr && key == s->key) {
            return i;
        }
    }
    return -1;
}

} // namespace

AutoPanel::AutoPanel(WidgetHost& host, const gfx::Rect& rect, std::function<void()> close,
                     std::function<void()> openTuning)
    : qvg::Control(rect), clockNs(&SteadyNowNs), host_(host), close_(std::move(close)),
      openTuning_(std::move(openTuning)) {
}

// Besides real changes, this asks for a redraw once per kRedrawPeriodNs, so the step display and
// tempo follow playback without input. While hidden it leaves lastRedrawNs alone, so the first
// check after a long hidden spell redraws at once.
bool AutoPanel::IsDirty() {
    if (IsHidden()) {
        return false;
    }
    const std::int64_t now = clockNs();
    if (now - lastRedrawNs >= kRedrawPeriodNs) {
        lastRedrawNs = now;
        SetDirty(); // a second check before the frame still sees it
        return true;
    }
    return Control::IsDirty();
}

// Worked out from the current rect on each call, so a resize leaves no stale scale behind.
DesignSpace AutoPanel::Space() const {
    const gfx::Rect& r = GetRect();
    return DesignSpace::For(r.left, r.top, r.Width(), r.Height());
}

// Prefers the parameter mirror, then the bridge's lookup by name, and falls back to 0 when the
// bridge offers no such call.
double AutoPanel::GetValue(const std::string& key) const {
    const int index = ParamIndexOf(key);
    if (index >= 0 && ParamOf(*this, index) != nullptr) {
        return ParamPlain(*this, index);
    }
    const EditorBridge& b = host_.Bridge();
    return b.getValueByName != nullptr ? b.getValueByName(b.userData, key.c_str(), -1) : 0.0;
}

void AutoPanel::SetValue(const std::string& key, double plain) {
    const int index = ParamIndexOf(key);
    if (const qvf::Param* p = index >= 0 ? ParamOf(*this, index) : nullptr) {
        const double normalised = p->ToNormalized(plain);
        // During a drag OnMouseDown has already opened the gesture for this parameter, so only the
        // value is sent. Any other write has to carry its own begin and end.
        if (index == gestureParam) {
            SendParamFromUser(*this, index, normalised);
        } else {
            SendParamAsGesture(*this, index, normalised);
        }
    } else {
        host_.SetNamedValue(key.c_str(), plain, -1);
    }
    SetDirty();
}

// Can be called at any time: gestureParam returns to -1, so a second call does nothing and each
// begin gets one end.
void AutoPanel::EndGesture() {
    if (gestureParam >= 0) {
        EndParamGesture(*this, gestureParam);
        gestureParam = -1;
    }
}

int AutoPanel::RegionAt(float dx, float dy, bool firstToLast) const {
    const int n = int(regions.size());
    for (int k = 0; k < n; ++k) {
        // Searching backwards finds the region added last, which is the one drawn on top. Header
        // buttons are added after the content, so they win over rows scrolled beneath them.
        const int i = firstToLast ? k : n - 1 - k;
        if (regions[std::size_t(i)].rect.Contains(dx, dy)) {
            return i;
        }
    }
    return -1;
}

void AutoPanel::OnMouseDown(float x, float y, const qvg::MouseMod&) {
    // Clears whatever an earlier press left behind, in case its mouse-up never arrived; a gesture
    // still open is ended before a new one can begin.
    scrollbarDrag = false;
    dragRegion = -1;
    EndGesture();
    const DesignSpace d = Space();
    const float dx = (x - d.left) / d.scale, viewY = (y - d.top) / d.scale;
    // The scrollbar does not move with the content, so it is tested in view coordinates and before
    // the regions.
    if (expanded && d.MaxScroll(true) > 0 && dx >= 398 && dx < 408 && viewY >= 12 && viewY < d.view - 12) {
        scrollbarDrag = true;
        const float top = d.ThumbTop(scroll, true), h = d.ThumbHeight();
        // A press on the thumb keeps its distance from the thumb's top; a press elsewhere on the
        // track grabs the middle. With the thumb at 100 and 60 high, a press at 110 keeps 10,
        // while one at 300 uses 30 and centres the thumb there.
        scrollGrab = viewY >= top && viewY <= top + h ? viewY - top : h * 0.5f;
        scroll = d.ScrollForThumb(viewY, scrollGrab, true);
        SetDirty();
        return;
    }
    const int i = RegionAt(dx, viewY + scroll, false);
    if (i < 0) {
        return;
    }
    AutoHitRegion& r = regions[std::size_t(i)];
    double v = 0;
    if (r.draggable) {
        dragRegion = i;
        if (r.paramIndex >= 0) {
            gestureParam = r.paramIndex;
            // The gesture must be open before the action runs, because SetValue compares against
            // gestureParam to choose how to send.
            BeginParamGesture(*this, gestureParam);
        }
        // Takes off the 16 units the region extends past each end of the track. For a region from
        // 117 to 333, a pointer at 225 gives (225 - 117 - 16) / 184 = 0.5.
        v = std::clamp((dx - r.rect.left - 16) / (r.rect.Width() - 32), 0.0f, 1.0f);
    }
    const auto action = r.action; // the action may redraw, which rebuilds the regions
    if (action) {
        action(v);
    }
}

void AutoPanel::OnMouseUp(float, float, const qvg::MouseMod&) {
    scrollbarDrag = false;
    dragRegion = -1;
    EndGesture();
}

void AutoPanel::OnMouseDrag(float x, float y, float, float, const qvg::MouseMod&) {
    const DesignSpace d = Space();
    const float dx = (x - d.left) / d.scale, viewY = (y - d.top) / d.scale;
    if (scrollbarDrag) {
        scroll = d.ScrollForThumb(viewY, scrollGrab, true);
        SetDirty();
    } else if (dragRegion >= 0 && dragRegion < int(regions.size())) {
        const AutoHitRegion& r = regions[std::size_t(dragRegion)];
        const auto action = r.action;
        if (action) {
            // The pointer may leave the region while dragging; the clamp then holds the slider at
            // its end.
            action(std::clamp((dx - r.rect.left - 16) / (r.rect.Width() - 32), 0.0f, 1.0f));
        }
    }
}

void AutoPanel::OnMouseDblClick(float x, float y, const qvg::MouseMod&) {
    const DesignSpace d = Space();
    const float dx = (x - d.left) / d.scale, dy = (y - d.top) / d.scale + scroll;
    for (const AutoHitRegion& r : regions) {
        if (r.draggable && r.rect.Contains(dx, dy)) {
            const auto action = r.action;
            // defaultValue is a slider position from 0 to 1, not a stored value; the action
            // converts it as it does for a drag.
            action(r.defaultValue);
            return;
        }
    }
}

void AutoPanel::OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) {
    if (delta == 0 || !std::isfinite(delta)) {
        return;
    }
    const DesignSpace d = Space();
    // With the options closed, or with Ctrl held, the wheel turns the slider under the pointer.
    // The return after the loop means that a miss in this mode does not scroll.
    if (!expanded || mod.ctrl) {
        const float dx = (x - d.left) / d.scale, dy = (y - d.top) / d.scale + scroll;
        for (const AutoHitRegion& r : regions) {
            if (r.draggable && r.rect.Contains(dx, dy)) {
                const auto action = r.action;
                action(WheelPosition(r.value, delta, mod.shift));
                return;
            }
        }
        return;
    }
    scroll = d.WheelScroll(scroll, delta, expanded);
    SetDirty();
}

bool AutoPanel::OnKeyDown(float, float, const qvg::KeyPress& key) {
    // Only a bare Escape closes; with a modifier the key is passed on as unhandled.
    if (key.key == qvg::kKeyEscape && !key.shift && !key.ctrl && !key.alt) {
        if (close_) {
            close_();
        }
        return true;
    }
    return false;
}

void AutoPanel::OnPopupMenuSelection(qvg::PopupMenu* chosen, int) {
    // Both a missing menu and a menu closed without a choice end up as an index below zero and
    // change nothing.
    const int item = chosen != nullptr ? chosen->GetChosenItemIdx() : -1;
    if (item < 0 || item >= int(menuActions.size())) {
        return;
    }
    // Copied before the call, since ShowMenu clears menuActions and would otherwise destroy the
    // function while it runs.
    const auto action = menuActions[std::size_t(item)];
    action();
}

void AutoPanel::ShowMenu(const std::vector<MenuItem>& items, const gfx::Rect& r,
                         const std::function<void(const MenuItem&)>& choose) {
    if (items.empty()) {
        return;
    }
    // The menu and menuActions are cleared and filled together, so an item's index is also the
    // index of its action.
    menu.Clear();
    menuActions.clear();
    for (const MenuItem& item : items) {
        menu.AddItem(item.label, -1, true, item.ticked);
        // The choice arrives later through OnPopupMenuSelection, after this call's arguments are
        // gone, so both the callback and the item are captured by value.
        menuActions.push_back([choose, item] { choose(item); });
    }
    const DesignSpace d = Space();
    const gfx::Rect screen =
        gfx::Rect::MakeLTRB(d.left + d.scale * r.left, d.top + d.scale * (r.top - scroll),
                            d.left + d.scale * r.right, d.top + d.scale * (r.bottom - scroll));
    host_.ShowPopupMenu(*this, menu, screen);
}

// Draws the button and registers its press in one step, so what is seen and what can be hit share
// one rect.
void AutoPanel::Button(gfx::Canvas& c, const gfx::Rect& r, const std::string& label, bool selected,
                       bool accent, std::function<void()> action) {
    FillRoundRect(c, r, 6, selected ? 0xFF25241F : 0xFF0C0D0F);
    StrokeRoundRect(c, r, 6, accent ? 0xFF75462C : 0xFF48494D, 1);
    if (!label.empty()) {
        DrawUiText(&c, label, r.CenterX(), r.CenterY() + 4, 12, accent ? 0xFFDF6A3C : kText, true, true);
    }
    if (selected) {
        DrawLine(&c, r.left + 5, r.bottom, r.right - 5, r.bottom, kGold, 1.6f);
    }
    AutoHitRegion region;
    region.rect = r;
    // Region actions take a slider position; this wrapper ignores it and tolerates an empty
    // action.
    region.action = [action = std::move(action)](double) {
        if (action) {
            action();
        }
    };
    regions.push_back(std::move(region));
}

// Works in two scales: the stored value, which is shown as text, and the position from 0 to 1,
// which places the knob and is what the region's action receives.
void AutoPanel::SliderRow(gfx::Canvas& c, const Slider& s) {
    const float y = s.rowY;
    const double stored = GetValue(s.key);
    const double value = s.toPosition(stored);
    DrawUiText(&c, s.label, 16, y + 4, 12, kText, false, false);
    DrawUiText(&c, s.valueText(stored), 357, y + 4, 11.5f, kSoftText, false, true);
    DrawLine(&c, 133, y + 1, 317, y + 1, 0xFF252529, 6);
    DrawLine(&c, 133, y, 317, y, 0xFF030405, 5);
    // The track runs from 133 to 317, so a position of 0.25 puts the knob's centre at 133 + 46 =
    // 179. Clamping here keeps the knob on the track even if the stored value maps outside it.
    const float k = 133 + 184 * float(std::clamp(value, 0.0, 1.0));
    DrawLine(&c, 133, y, k, y, 0x20D4A44A, 10);
    DrawLine(&c, 133, y, k, y, 0x32D4A44A, 7);
    DrawLine(&c, 133, y, k, y, kGold, 4);
    FillRoundRect(c, gfx::Rect::MakeLTRB(k - 17, y - 10, k + 17, y + 13), 4, 0x95000000);
    const gfx::Rect body = gfx::Rect::MakeLTRB(k - 16, y - 11, k + 16, y + 11);
    gfx::Paint bodyPaint;
    const gfx::Color stops[2] = {0xFF434448, 0xFF17181C};
    bodyPaint.SetShader(
        gfx::Shader::MakeLinearGradient({body.left, body.top}, {body.right, body.bottom}, stops, nullptr, 2));
    c.DrawRRect(gfx::RRect::MakeRectXY(body, 4, 4), bodyPaint);
    StrokeRoundRect(c, body, 4, 0xFF45464B, 0.65f);
    for (int g = -2; g <= 2; ++g) {
        const float gx = k + 4.0f * float(g);
        DrawLine(&c, gx, y - 5, gx, y + 5, g == 0 ? kSoftText : 0xFF0D0D0E, 1);
        DrawLine(&c, gx + 1, y - 5, gx + 1, y + 5, 0xFF55565A, 0.6f);
    }
    AutoHitRegion region;
    // Reaches 16 units past each end of the track, half a knob's width, so the knob can be grabbed
    // whole at either end. The pointer mapping in OnMouseDown and OnMouseDrag subtracts the same
    // 16, so the three must change together.
    region.rect = gfx::Rect::MakeLTRB(117, y - 14, 333, y + 14);
    region.draggable = true;
    region.defaultValue = s.defaultPosition;
    region.value = value;
    region.paramIndex = s.paramIndex;
    // The slider description is captured by value because the region is used long after this row
    // has been drawn.
    region.action = [this, s](double v) { SetValue(s.key, s.toStored(v)); };
    regions.push_back(std::move(region));
}

void AutoPanel::Dropdown(gfx::Canvas& c, const gfx::Rect& r, const std::string& text,
                         std::function<void(gfx::Rect)> open) {
    Button(c, r, "", false, false, [open = std::move(open), r] { open(r); });
    c.Save();
    // Cuts long text off before it runs into the chevron at the right.
    c.ClipRect(gfx::Rect::MakeLTRB(r.left + 8, r.top, r.right - 23, r.bottom));
    DrawUiText(&c, text, r.left + 9, r.CenterY() + 4, 12, kText, true, false);
    c.Restore();
    DrawChevron(&c, r.right - 12, r.CenterY(), 8, kSoftText, false);
}

void AutoPanel::StepArea(gfx::Canvas& c, float y, Mode mode) {
    if (mode == Mode::kArp) {
        const int pattern = int(std::lround(GetValue("__autoArpPattern")));
        for (int g = 0; g < 8; ++g) {
            // Lays the eight patterns out as two rows of four: pattern 5 falls in column 1 of row
            // 1, at x = 16 + 96 = 112 and 27 below the first row.
            const gfx::Rect r = gfx::Rect::MakeXYWH(16 + float(g % 4) * 96, y + float(g / 4) * 27, 90, 23);
            Button(c, r, kArpPatternLabels[g], g == pattern, false,
                   [this, g] { SetValue("__autoArpPattern", g); });
        }
        return;
    }
    const gfx::Rect box = gfx::Rect::MakeLTRB(16, y, 394, y + 56);
    FillRoundRect(c, box, 6, 0xFF090A0B);
    StrokeRoundRect(c, box, 6, 0xFF45454A, 1);
    const EditorBridge& b = host_.Bridge();
    const double word =
        b.getReadout != nullptr ? b.getReadout(b.userData, mode == Mode::kTuring ? -9 : -10, 0) : 0;
    // The readout is a double that carries a 32-bit word. NaN, infinite and negative values become
    // 0 and larger ones are capped at 4294967295, because converting an out-of-range double to an
    // integer is undefined.
    const auto m = std::uint32_t(std::isfinite(word) && word > 0 ? std::min(word, 4294967295.0) : 0.0);
    const StepDisplay d = DecodeSteps(mode, m, GetValue("__autoEnabled") > 0.5, GetValue("autoTuringLength"));
    const bool enabled = GetValue("__autoEnabled") > 0.5;
    for (int k = 0; k < d.steps; ++k) {
        // Both edges come from the step number rather than a running sum, so neighbours share an
        // edge and the last cell ends at 16 + 378 = 394.
        const float l = 16 + float(k) * 378 / float(d.steps), r = 16 + float(k + 1) * 378 / float(d.steps);
        if (k > 0) {
            DrawLine(&c, l, y, l, y + 56, 0xFF25262A, 1);
        }
        // Narrow cells get a proportional margin and wide ones a fixed one: 16 steps give 23.6 *
        // 0.2, about 4.7, while 8 steps would give 9.45 and are held at 5.
        const float inset = std::min((r - l) * 0.2f, 5.0f);
        if (d.on[std::size_t(k)]) {
            FillRoundRect(c, gfx::Rect::MakeLTRB(l + inset, y + 14, r - inset, y + 35), 2,
                          enabled ? kGold : 0xFF665331);
        } else if (d.dot[std::size_t(k)]) {
            gfx::Paint dot;
            MakePaint(dot, 0xFF5C4B2B);
            c.DrawCircle((l + r) / 2, y + 25, 2.4f, dot);
        }
        if (d.numbers) {
            DrawUiText(&c, std::to_string(k + 1), (l + r) / 2, y + 49, 10, kDimText, false, true);
        }
        if (d.outline && k == d.current) {
            StrokeRoundRect(c, gfx::Rect::MakeLTRB(l + 1, y + 1, r - 1, y + 55), 4, kGold, 1);
        }
    }
}

void AutoPanel::Draw(gfx::Canvas& c) {
    // The list is rebuilt from nothing, so references into it do not survive a draw; handlers copy
    // an action before calling it.
    regions.clear();
    const DesignSpace d = Space();
    // The limit depends on the panel's size and on whether the options are open, either of which
    // may have changed since scroll was last set.
    scroll = std::clamp(scroll, 0.0f, d.MaxScroll(expanded));
    DrawPanelFrame(&c, GetRect());
    c.Save();
    c.ClipRect(GetRect());
    c.Translate(d.left, d.top);
    c.Scale(d.scale, d.scale);

    const Mode mode = ModeOf(GetValue("__autoMode"));
    const bool synced = GetValue("autoSync") > 0.5;
    const bool hosted = GetValue("__hosted") > 0.5;

    // The scrolling content, under the fixed header.
    c.Save();
    // Clips before translating, so the clip edge stays at the header's lower rule while the
    // content moves under it.
    c.ClipRect(gfx::Rect::MakeLTRB(0, kFixedRows, kDesignWidth, d.view));
    c.Translate(0, -scroll);
    const char* patternTitle = mode == Mode::kTuring ? "PATTERN"
                               : mode == Mode::kArp  ? "ARP PATTERN"
                                                     : "DRIFT";
    SectionTitle(c, patternTitle, 131);
    if (mode == Mode::kTuring) {
        Button(c, gfx::Rect::MakeLTRB(302, 115, 394, 141), "New loop", false, true, [this] {
            host_.SendMessage("auto.reseed", "");
            SetDirty();
        });
    }
    StepArea(c, 151, mode);
    // The length is stored as an index from 0 to 7 and not as a step count. The - and + buttons
    // move that index within its limits, and kStepCounts supplies the number shown.
    const int lengthIndex = LengthIndex(GetValue("autoTuringLength"));
    float rateLeft = 127;
    if (mode == Mode::kTuring) {
        rateLeft = 184;
        Button(c, gfx::Rect::MakeLTRB(61, 217, 82, 242), "-", false, false,
               [this, lengthIndex] { SetValue("autoTuringLength", std::max(lengthIndex - 1, 0)); });
        DrawUiText(&c, "Length", 16, 234, 11.5f, kText, false, false);
        DrawUiText(&c, std::to_string(kStepCounts[lengthIndex]), 95, 234, 10, kText, true, true);
        Button(c, gfx::Rect::MakeLTRB(108, 217, 129, 242), "+", false, false,
               [this, lengthIndex] { SetValue("autoTuringLength", std::min(lengthIndex + 1, 7)); });
    }
    DrawUiText(&c, "Rate", mode == Mode::kTuring ? 153.0f : 16.0f, 234, 11.5f, kText, false, false);
    const double division = GetValue("autoDivision"), freePeriod = GetValue("autoRateFree");
    // Rounding and clamping to 0..15 keeps the stored division inside the name table.
    const std::string rateText =
        synced ? kDivisionNames[int(std::clamp(std::round(division), 0.0, 15.0))] : FormatSeconds(freePeriod);
    Dropdown(c, gfx::Rect::MakeLTRB(rateLeft, 217, 287, 242), rateText,
             [this, synced, division, freePeriod](gfx::Rect r) {
                 ShowMenu(RateMenu(synced, division, freePeriod), r, [this, synced](const MenuItem& item) {
                     // Writes whichever rate was on show when the row was drawn, so the chosen
                     // item's value matches the unit of the menu it came from.
                     SetValue(synced ? "autoDivision" : "autoRateFree", item.value);
                 });
             });
    Button(c, gfx::Rect::MakeLTRB(302, 220, 348, 240), "FREE", !synced, false,
           [this] { SetValue("autoSync", 0); });
    Button(c, gfx::Rect::MakeLTRB(348, 220, 394, 240), "SYNC", synced, false,
           [this] { SetValue("autoSync", 1); });
    const EditorBridge& b = host_.Bridge();
    // Without a readout callback the host tempo is taken as 120.
    const double hostTempo = b.getReadout != nullptr ? b.getReadout(b.userData, -7, 0) : 120.0;
    const double tempo = ShownTempo(hosted, hostTempo, GetValue("tempoBpm"));
    // Tempo buttons appear only when not hosted. They step by 1 from the tempo on show and stop at
    // 20 and 300; when hosted, the line of text moves left into their place.
    if (!hosted) {
        Button(c, gfx::Rect::MakeLTRB(16, 249, 39, 271), "-", false, false,
               [this, tempo] { SetValue("tempoBpm", std::max(tempo - 1, 20.0)); });
        Button(c, gfx::Rect::MakeLTRB(43, 249, 66, 271), "+", false, false,
               [this, tempo] { SetValue("tempoBpm", std::min(tempo + 1, 300.0)); });
    }
    DrawUiText(&c, TempoLine(hosted, synced, tempo, PeriodSeconds(synced, division, freePeriod, tempo)),
               hosted ? 16.0f : 76.0f, 264, 11, kSoftText, false, false);

    Rule(c, 277);
    SectionTitle(c, mode == Mode::kTuring ? "REPETITION" : "NOTE PROBABILITY", 298);
    if (mode == Mode::kTuring) {
        DrawUiText(&c, "Changing", 133, 379, 10, kDimText, false, false);
        DrawUiText(&c, "Repeating", 317, 379, 10, kDimText, false, true);
    } else {
        DrawUiText(&c, "The pattern advances through silent steps", 16, 354, 11, kDimText, false, false);
    }
    Rule(c, 392);
    SectionTitle(c, "NOTE SHAPE", 411);
    // The mode and the open state decide which rows exist, and each row brings its own y position.
    for (const Slider& s : SlidersFor(mode, expanded)) {
        SliderRow(c, s);
    }
    const bool bright = GetValue("__velocityBrightness") > 0.5;
    if (!bright) {
        DrawUiText(&c, "Accents need VELOCITY -> BRIGHT (Playing options)", 16, 531, 10, kDimText, false,
                   false);
    }
    Rule(c, 535);
    // The disclosure: an arrow head pointing right while closed, a chevron pointing down while open.
    if (expanded) {
        DrawChevron(&c, 21, 553, 8, kText, false);
    } else {
        DrawGlyphIcon(&c, 5, 21, 553, 12, kText);
    }
    DrawUiText(&c, "Playing options", 33, 557, 11.5f, kText, false, false);
    AutoHitRegion disclosure;
    disclosure.rect = gfx::Rect::MakeLTRB(12, 540, 284, 564);
    disclosure.action = [this](double) {
        expanded = !expanded;
        // The closed layout starts from the top, so the offset is dropped along with the extra
        // rows.
        if (!expanded) {
            scroll = 0;
        }
        SetDirty();
    };
    regions.push_back(std::move(disclosure));
    if (expanded) {
        DrawUiText(&c, "Shapes sustained and bowed exciters;", 16, 611, 10.5f, kDimText, false, false);
        DrawUiText(&c, "struck patches ring out regardless.", 16, 623, 10.5f, kDimText, false, false);
        // The label names the present state, and a press writes the opposite of the state that was
        // drawn.
        Button(c, gfx::Rect::MakeLTRB(16, 705, 280, 731),
               bright ? "VELOCITY -> BRIGHT" : "VELOCITY -> VOLUME", bright, false,
               [this, bright] { SetValue("__velocityBrightness", bright ? 0 : 1); });
        Button(c, gfx::Rect::MakeLTRB(309, 705, 394, 731), "CLOSE", false, false, [this] {
            if (close_)
                close_();
        });
    } else {
        // While the options are closed the button sits beside the disclosure row, whose region
        // ends at 284, so the two do not overlap.
        Button(c, gfx::Rect::MakeLTRB(324, 545, 394, 569), "CLOSE", false, false, [this] {
            if (close_)
                close_();
        });
    }
    c.Restore();

    // The fixed header: its regions are offset by the scroll, since the pointer's y carries it.
    const std::size_t firstHeaderRegion = regions.size();
    DrawUiText(&c, "AUTO PLAY", 16, 33, 15, kText, true, false);
    static const char* const kModes[3] = {"TURING", "ARP", "DRIFT"};
    for (int k = 0; k < 3; ++k) {
        Button(c, gfx::Rect::MakeLTRB(207 + 60.0f * k, 15, 267 + 60.0f * k, 43), kModes[k], int(mode) == k,
               false, [this, k, mode] {
                   // Entering ARP from another mode starts at pattern 0, set before the mode
                   // changes. Pressing ARP while already in it keeps the chosen pattern.
                   if (k == 1 && mode != Mode::kArp) {
                       SetValue("__autoArpPattern", 0);
                   }
                   SetValue("__autoMode", k);
               });
    }
    Rule(c, 55);
    DrawUiText(&c, "KEY", 16, 82, 10, kSoftText, true, false);
    const double root = GetValue("rootNote");
    // The second % 12 brings negative notes into range: -1 gives -1 + 12 = 11, while 60 gives 0.
    Dropdown(c, gfx::Rect::MakeLTRB(45, 66, 101, 90), kNoteNames[((int(std::lround(root)) % 12) + 12) % 12],
             [this, root](gfx::Rect r) {
                 ShowMenu(RootMenu(root), r,
                          [this](const MenuItem& item) { SetValue("rootNote", item.value); });
             });
    DrawUiText(&c, "SCALE", 115, 82, 10, kSoftText, true, false);
    const double scale = GetValue("scaleID");
    Dropdown(c, gfx::Rect::MakeLTRB(158, 66, 279, 90),
             kScaleLabels[int(std::clamp(std::round(scale), 0.0, 26.0))], [this, scale](gfx::Rect r) {
                 ShowMenu(ScaleMenu(scale, GetValue("__tuningActive") > 0.5, GetValue("__tuningDegrees")), r,
                          [this](const MenuItem& item) {
                              // A custom scale is selected by a message carrying its slot and
                              // leaves scaleID unwritten here. That path needs its own SetDirty,
                              // which SetValue does for the other.
                              if (item.customSlot >= 0) {
                                  host_.SendMessage("customScale.select",
                                                    CustomScalePayload(item.customSlot));
                                  SetDirty();
                              } else {
                                  SetValue("scaleID", item.value);
                              }
                          });
             });
    Button(c, gfx::Rect::MakeLTRB(331, 66, 394, 90), "Tuning...", false, false, [this] {
        if (openTuning_) {
            openTuning_();
        }
    });
    Rule(c, 103);
    for (std::size_t i = firstHeaderRegion; i < regions.size(); ++i) {
        // At a scroll of 100, a mode button drawn from 15 to 43 is stored as 115 to 143; a pointer
        // at view height 30 is looked up at 130 and hits it.
        regions[i].rect = regions[i].rect.Offset(0, scroll);
    }

    // Drawn after the content's translation has been undone, with the same bounds that OnMouseDown
    // tests: 398 to 408 across and 12 units in from the top and bottom of the view.
    if (expanded && d.MaxScroll(true) > 0) {
        FillRoundRect(c, gfx::Rect::MakeLTRB(398, 12, 408, d.view - 12), 4, 0xFF202124);
        const float top = d.ThumbTop(scroll, true);
        FillRoundRect(c, gfx::Rect::MakeLTRB(398, top, 408, top + d.ThumbHeight()), 4, kSoftText);
    }
    c.Restore();
}

} // namespace qvskia
