/*
 * Holds the panel's logic that needs no canvas and no bridge: the history ring behind random
 * traces, the layout, the slider conversions, the texts and the target menu. The functions work
 * only from their arguments and the shared target tables, and only ModHistory keeps state between
 * calls. Layout positions build on one another, so each kind of slot gets its rows from a chain of
 * tops. The rate functions form a set: one gives the slider position, one its reset point and one
 * turns a position back into an edit, and all three branch on the same sync flag.
 */
#include "editor/panels/mod_panel_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "content/mod_menu.h"
#include "engine/mod_targets.h"

namespace qvskia {

namespace {

constexpr double kWheelStep = 0.02, kFineWheelStep = 0.002;
constexpr int kSyncedDivisionSteps = 15;                // the rate slider spans the 16 divisions
constexpr double kDefaultDivisionPosition = 7.0 / 15.0; // one beat
constexpr double kDefaultRateHz = 1.0;
// Sets the order of the submenus and also which exist: a target whose group text matches none of
// these gets no menu item.
constexpr const char* kGroupOrder[] = {"RESONATOR", "EXCITER", "PARTICLES", "HEADS", "FX"};

bool IsOn(const ModSlot& s) {
    return s.type != kModKindOff;
}

} // namespace

// Turns irregular refreshes into evenly spaced values. The elapsed time plus the carried fraction
// gives the count to write: 2.6 steps write two values and carry 0.6, so the trace keeps pace over
// time without drifting.
void ModHistory::Push(double t, double value, int slotIndex) {
    if (!std::isfinite(t)) {
        Clear();
        return;
    }
    const float v = std::isfinite(value) ? float(std::clamp(value, -1.0, 1.0)) : 0.0f;
    // A new slot, a clock that went back or too long a gap breaks the trace, and the code below
    // starts a new one.
    if (valid && slot == slotIndex && t >= lastTime && t - lastTime <= kMaxGapSeconds) {
        const double steps = (t - lastTime) * kValuesPerSecond + carry;
        // After a long wait one full ring is enough, as more would only overwrite itself. With
        // kSize + 3.4 steps the remainder is 3.4, which the check below drops.
        const int n = int(std::min(std::floor(steps), double(kSize)));
        lastTime = t;
        carry = steps - n;
        if (carry >= 1.0) {
            carry = 0.0; // capped at a full ring: the rest is not owed
        }
        // Each elapsed step repeats the newest value, so the trace moves in steps and is not
        // interpolated.
        for (int i = 0; i < n; ++i) {
            values[std::size_t(writeIndex)] = v;
            writeIndex = (writeIndex + 1) % kSize;
        }
        return;
    }
    // Starts as a flat line at the first value, so nothing from an earlier trace can show.
    values.fill(v);
    lastTime = t;
    writeIndex = 0;
    slot = slotIndex;
    valid = true;
    carry = 0.0;
}

// The old values stay in the array, but with valid off the next Push refills it.
void ModHistory::Clear() {
    valid = false;
    carry = 0.0;
}

bool IsRandomLfo(const ModSlot& s) {
    return s.type == kModKindLfo && (s.shape == kModShapeRandom || s.shape == kModShapeSampleHold);
}

// Compares exactly, so the smallest rate change counts. Routes and the Euclidean fields are left
// out, and editing a route's depth keeps the trace.
bool ModScopeShapeChanged(const ModSlot& a, const ModSlot& b) {
    return a.type != b.type || a.shape != b.shape || a.bipolar != b.bipolar || a.sync != b.sync ||
           a.rateHz != b.rateHz || a.divisionBeats != b.divisionBeats;
}

// A slot that is on but has no routes does not count, nor does an off slot with routes.
int ActiveModSlotCount(const ModSlots& slots) {
    return int(std::count_if(slots.begin(), slots.end(),
                             [](const ModSlot& s) { return IsOn(s) && !s.routes.empty(); }));
}

// Only the right column stretches with the panel: its width is the panel's less 284, so a panel
// 900 wide gives 616. That width alone decides between the wide and narrow arrangement.
ModPanelLayout ModPanelLayout::For(const gfx::Rect& p) {
    ModPanelLayout l;
    l.lx = p.left + 18;
    l.lr = p.left + 242;
    l.rx = p.left + 264;
    l.rr = p.right - 20;
    l.rw = l.rr - l.rx;
    l.ty = p.top + 18;
    l.bottom = p.bottom;
    l.wide = l.rw >= kModWideColumn;
    return l;
}

gfx::Rect ModPanelLayout::Close() const {
    return gfx::Rect::MakeLTRB(rr - 96, ty - 3, rr, ty + 24);
}
gfx::Rect ModPanelLayout::BreatheToggle() const {
    return gfx::Rect::MakeLTRB(lx, ty + 40, lx + 80, ty + 66);
}
gfx::Rect ModPanelLayout::BreatheDepth() const {
    return gfx::Rect::MakeLTRB(lx + 92, ty + 37, lr, ty + 74);
}
// Rows repeat every 48 and their background is 42 high, leaving a gap of 6.
float ModPanelLayout::RowTop(int slot) const {
    return ty + 106 + 48.0f * float(slot);
}
gfx::Rect ModPanelLayout::RowBackground(int slot) const {
    return gfx::Rect::MakeLTRB(lx, RowTop(slot), lr, RowTop(slot) + 42);
}
gfx::Rect ModPanelLayout::RowToggle(int slot) const {
    return gfx::Rect::MakeLTRB(lx + 5, RowTop(slot) + 7, lx + 35, RowTop(slot) + 34);
}
gfx::Rect ModPanelLayout::RowSelect(int slot) const {
    return gfx::Rect::MakeLTRB(lx + 39, RowTop(slot), lr, RowTop(slot) + 42);
}
gfx::Rect ModPanelLayout::RowScope(int slot) const {
    return gfx::Rect::MakeLTRB(lx + 163, RowTop(slot) + 5, lr - 5, RowTop(slot) + 22);
}
gfx::Rect ModPanelLayout::Kind(int kind) const {
    return gfx::Rect::MakeLTRB(rx + 100 + 84.0f * float(kind), ty + 43, rx + 176 + 84.0f * float(kind),
                               ty + 70);
}
gfx::Rect ModPanelLayout::Scope() const {
    return gfx::Rect::MakeLTRB(rx, ty + 83, rr, ty + 157);
}
gfx::Rect ModPanelLayout::Shape(int shape) const {
    // Six buttons with five gaps of 7, which is the 35. The last one ends exactly at the column's
    // right edge.
    const float w = (rw - 35) / 6, left = rx + float(shape) * (w + 7);
    return gfx::Rect::MakeLTRB(left, ShapeTop(), left + w, ShapeTop() + 25);
}
gfx::Rect ModPanelLayout::Stepper(int field, bool plus) const {
    // Each field takes 165: text up to 89, minus from 89 to 114, plus from 120 to 145.
    const float x = rx + 165.0f * float(field) + (plus ? 120 : 89);
    return gfx::Rect::MakeLTRB(x, ShapeTop(), x + 25, ShapeTop() + 25);
}
// LFO and Euclid slots have a row of shapes or steppers above this, which takes 38; other kinds do
// not.
float ModPanelLayout::SyncTop(int type) const {
    return ShapeTop() + (type == kModKindLfo || type == kModKindEuclid ? 38 : 0);
}
gfx::Rect ModPanelLayout::Sync(int type) const {
    return gfx::Rect::MakeLTRB(rx, SyncTop(type), rx + 73, SyncTop(type) + 27);
}
gfx::Rect ModPanelLayout::Rate(int type) const {
    // Starts 4 above the sync button to make room for the label over the track.
    return gfx::Rect::MakeLTRB(rx + 90, SyncTop(type) - 4, rr, SyncTop(type) + 35);
}
float ModPanelLayout::PolarityTop(int type) const {
    return SyncTop(type) + 49;
}
gfx::Rect ModPanelLayout::Bipolar(int type) const {
    return gfx::Rect::MakeLTRB(rx, PolarityTop(type), rx + 123, PolarityTop(type) + 25);
}
gfx::Rect ModPanelLayout::Unipolar(int type) const {
    return gfx::Rect::MakeLTRB(rx + 131, PolarityTop(type), rx + 254, PolarityTop(type) + 25);
}
float ModPanelLayout::MorphTop(int type) const {
    // In a narrow column the polarity note sits below the buttons, which needs 10 more.
    return PolarityTop(type) + (wide ? 39 : 49);
}
gfx::Rect ModPanelLayout::Morph(int type) const {
    return gfx::Rect::MakeLTRB(rx, MorphTop(type), rr, MorphTop(type) + 35);
}
// An LFO has no morph slider, so its targets begin where that slider would be. In a wide column,
// measured from ShapeTop, this gives 38 + 49 + 39 = 126 for an LFO and 173 for Euclid.
float ModPanelLayout::TargetsTop(int type) const {
    if (type == kModKindLfo) {
        return MorphTop(type);
    }
    if (type == kModKindEuclid) {
        return MorphTop(type) + 47;
    }
    return ShapeTop() + 41; // an off slot shows one line of text
}
gfx::Rect ModPanelLayout::AddTarget(int type) const {
    return gfx::Rect::MakeLTRB(rr - 116, TargetsTop(type) - 6, rr, TargetsTop(type) + 21);
}
float ModPanelLayout::RouteTop(int type, int route) const {
    // The first 30 hold the heading and the add button. Routes repeat every 40 with strips 35
    // high.
    return TargetsTop(type) + 30 + 40.0f * float(route);
}
gfx::Rect ModPanelLayout::RouteChip(int type, int route) const {
    const float r = RouteTop(type, route);
    return gfx::Rect::MakeLTRB(rx + 4, r + 4, rx + 154, r + 31);
}
gfx::Rect ModPanelLayout::RouteDepth(int type, int route) const {
    const float r = RouteTop(type, route);
    // Ends 133 before the right edge to leave room for the live value and the remove button.
    return gfx::Rect::MakeLTRB(rx + 169, r - 1, rr - 133, r + 35);
}
gfx::Rect ModPanelLayout::RouteRemove(int type, int route) const {
    const float r = RouteTop(type, route);
    return gfx::Rect::MakeLTRB(rr - 39, r + 4, rr - 5, r + 31);
}
gfx::Rect ModPanelLayout::FallbackMenuAnchor(const gfx::Rect& p) const {
    return gfx::Rect::MakeLTRB(p.left + 250, p.top + 325, p.left + 570, p.top + 349);
}

// Leaves out the top 13, where the label is, so pressing the text does not move the slider.
gfx::Rect SliderRegion(const gfx::Rect& s) {
    return gfx::Rect::MakeLTRB(s.left, s.top + 13, s.right, s.bottom);
}

float SliderPosition(const gfx::Rect& region, float x) {
    const float w = region.right - region.left;
    // Written as a negation so that a NaN width is caught along with zero and negative ones,
    // before the division. For a region from 100 to 300, x = 150 gives 0.25.
    if (!(w > 0) || !std::isfinite(x)) {
        return 0.0f;
    }
    return std::clamp((x - region.left) / w, 0.0f, 1.0f);
}

// One notch takes 0.5 to 0.52, or to 0.502 when fine. If the sum is not finite, the current value
// is kept.
double ModWheelValue(double current, float delta, bool fine) {
    const double v = current + double(delta) * (fine ? kFineWheelStep : kWheelStep);
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : std::clamp(current, 0.0, 1.0);
}

std::string ModReadoutText(double phase, double output) {
    char text[72];
    std::snprintf(text, sizeof text, "PHASE %.2f   OUTPUT %+.3f", phase, output);
    return text;
}

std::string ModSignedText(double value) {
    char text[32];
    // The sign is printed for positive values too, and a non-finite value shows as zero.
    std::snprintf(text, sizeof text, "%+.3f", std::isfinite(value) ? value : 0.0);
    return text;
}

std::string WholePercent(double value) {
    // Truncates instead of rounding, so 0.999 shows 99%. The clamp comes before the cast because
    // converting a double outside the range of int is undefined.
    const double percent = std::isfinite(value) ? std::trunc(value * 100.0) : 0.0;
    return std::to_string(int(std::clamp(percent, -1e6, 1e6))) + "%";
}

std::string PolarityNote(const ModSlot& s) {
    if (s.type == kModKindEuclid) {
        return s.bipolar ? "Rests swing below the target base" : "Rests stay at the target base";
    }
    return s.bipolar ? "Swings both ways from the target base" : "Folds the same shape into 0 to 1";
}

std::string RateSliderLabel(const ModSlot& s) {
    return "RATE  " + FormatModSlotRate(s) + "      SLOW > FAST";
}

std::string MorphSliderLabel(const ModSlot& s) {
    return "MORPH " + WholePercent(s.euMorph) + "   0: HARD GATE / 1: DECAY TO ZERO";
}

double RateSliderValue(const ModSlot& s) {
    if (s.sync) {
        // Synced slots place the knob by division index: index 7 of 15 lands at about 0.467, the
        // default position. The cast keeps this from being an integer division.
        return double(NearestModDivision(s.divisionBeats)) / kSyncedDivisionSteps;
    }
    return ModRateToNormalized(s.rateHz);
}

double RateSliderDefault(const ModSlot& s) {
    return s.sync ? kDefaultDivisionPosition : ModRateToNormalized(kDefaultRateHz);
}

// The reverse of RateSliderValue. It names the field along with the value, so the caller can send
// the edit without knowing the mode.
ModEdit RateEditFor(const ModSlot& s, double position) {
    if (s.sync) {
        return {"divisionBeats", ModDivisionFromNormalized(position)};
    }
    return {"rateHz", ModRateFromNormalized(position)};
}

const char* ModTargetLabel(int target) {
    // Ids outside the label table give an empty text. The caller handles the saved detune target
    // itself before asking.
    return target >= 0 && target < kModTargetCount ? mod_targets()[target].label : "";
}

bool CanAddModTarget(const ModSlots& slots, int slot) {
    if (slot < 0 || slot >= kModSlotCount) {
        return false;
    }
    // Both conditions are needed: a free place among the slot's routes and at least one target
    // still assignable.
    return slots[std::size_t(slot)].routes.size() < std::size_t(kMaxModRoutes) &&
           !AssignableModTargets(slots, slot).empty();
}

ModTargetMenu BuildModTargetMenu(const ModSlots& slots, int slot, int route) {
    ModTargetMenu menu;
    if (slot < 0 || slot >= kModSlotCount) {
        return menu;
    }
    const ModSlot& s = slots[std::size_t(slot)];
    menu.candidates = AssignableModTargets(slots, slot);
    // A route that is negative or past the end means adding, and then nothing is ticked.
    const bool existing = route >= 0 && route < int(s.routes.size());
    const int current = existing ? s.routes[std::size_t(route)].target : -1;
    // The route's own target may not be among the assignable ones; it is added so that the menu
    // can show it ticked.
    if (existing &&
        std::find(menu.candidates.begin(), menu.candidates.end(), current) == menu.candidates.end()) {
        menu.candidates.push_back(current);
    }
    for (const char* group : kGroupOrder) {
        ModTargetGroup g{group, {}};
        for (const int id : menu.candidates) {
            // The range check must come before mod_targets is indexed. The detune target is
            // reported through savedDetune instead.
            if (id == kDroneDetuneTarget || id < 0 || id >= kModTargetCount) {
                continue;
            }
            // Made into a string so that the text is compared, not the two pointers.
            if (std::string(mod_targets()[id].group) == group) {
                g.choices.push_back({mod_targets()[id].label, id, existing && id == current});
            }
        }
        if (!g.choices.empty()) {
            menu.groups.push_back(std::move(g));
        }
    }
    menu.savedDetune = std::find(menu.candidates.begin(), menu.candidates.end(), kDroneDetuneTarget) !=
                       menu.candidates.end();
    return menu;
}

} // namespace qvskia
