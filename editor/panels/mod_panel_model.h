#pragma once
// The modulation panel's model: the recent output ring a random LFO's scope draws, the panel's
// geometry as a pure function of its rectangle and the selected slot's kind, the texts its controls
// carry, the rate slider's mapping and the target menu's groups. Only reads slots. UI thread.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/mod_slot.h"
#include "gfx/rect.h"

namespace qvskia {

// The last 4 s of one slot's output, 15 values a second, oldest at writeIndex.
struct ModHistory {
    static constexpr int kSize = 60;
    static constexpr double kValuesPerSecond = 15.0;
    static constexpr double kMaxGapSeconds = 1.0; // a longer pause refills the ring flat

    std::array<float, kSize> values{};
    int writeIndex = 0;
    int slot = -1;
    double lastTime = 0.0;
    double carry = 0.0; // the part of a value not yet written
    bool valid = false;

    // t in steady-clock seconds; the value is clamped to -1..1 (a non-finite value gives 0).
    void Push(double t, double value, int slotIndex);
    void Clear();
    // i = 0 is the oldest value, kSize - 1 the newest.
    float At(int i) const { return values[std::size_t((writeIndex + i) % kSize)]; }
    float Newest() const { return At(kSize - 1); }
};

inline constexpr int kModKindOff = 0, kModKindLfo = 1, kModKindEuclid = 2;
inline constexpr int kModShapeRandom = 4, kModShapeSampleHold = 5;
inline constexpr float kModWideColumn = 650.0f; // from this width the readouts sit beside their rows

bool IsRandomLfo(const ModSlot& slot);
// True when a change between the two needs the scope's history cleared.
bool ModScopeShapeChanged(const ModSlot& before, const ModSlot& after);
// Slots that are on and route at least one target.
int ActiveModSlotCount(const ModSlots& slots);

// Where everything of the panel sits, in the editor's design units.
struct ModPanelLayout {
    float lx = 0, lr = 0;         // the slot list
    float rx = 0, rr = 0, rw = 0; // the selected slot's column
    float ty = 0, bottom = 0;
    bool wide = false; // rw >= 650

    static ModPanelLayout For(const gfx::Rect& panel);

    gfx::Rect Close() const;
    gfx::Rect BreatheToggle() const;
    gfx::Rect BreatheDepth() const;
    float RowTop(int slot) const;
    gfx::Rect RowBackground(int slot) const;
    gfx::Rect RowToggle(int slot) const;
    gfx::Rect RowSelect(int slot) const;
    gfx::Rect RowScope(int slot) const;
    gfx::Rect Kind(int kind) const;
    gfx::Rect Scope() const;
    // The rows below the scope move with the kind (type 0, 1 or 2 of the selected slot).
    float ShapeTop() const { return ty + 171; }
    gfx::Rect Shape(int shape) const;
    // field 0 steps, 1 hits, 2 rotation; plus false is "-".
    gfx::Rect Stepper(int field, bool plus) const;
    float SyncTop(int type) const;
    gfx::Rect Sync(int type) const;
    gfx::Rect Rate(int type) const;
    float PolarityTop(int type) const;
    gfx::Rect Bipolar(int type) const;
    gfx::Rect Unipolar(int type) const;
    float MorphTop(int type) const;
    gfx::Rect Morph(int type) const;
    float TargetsTop(int type) const;
    gfx::Rect AddTarget(int type) const;
    float RouteTop(int type, int route) const;
    gfx::Rect RouteChip(int type, int route) const;
    gfx::Rect RouteDepth(int type, int route) const;
    gfx::Rect RouteRemove(int type, int route) const;
    // Where the target menu opens when no region was pressed.
    gfx::Rect FallbackMenuAnchor(const gfx::Rect& panel) const;
};

// A slider's region: its rectangle less the 13 units of its label.
gfx::Rect SliderRegion(const gfx::Rect& slider);
// The slider position of a pointer x within a region, 0..1.
float SliderPosition(const gfx::Rect& region, float x);
// currentValue plus the notches at 0.02 (0.002 with Shift), within 0..1.
double ModWheelValue(double current, float delta, bool fine);

std::string ModReadoutText(double phase, double output); // "PHASE 0.25   OUTPUT +0.500"
std::string ModSignedText(double value);                 // "%+.3f"
std::string WholePercent(double value);                  // "25%", "-12%"
std::string PolarityNote(const ModSlot& slot);
std::string RateSliderLabel(const ModSlot& slot);
std::string MorphSliderLabel(const ModSlot& slot);

struct ModEdit {
    std::string field;
    double value = 0;
};
double RateSliderValue(const ModSlot& slot);
double RateSliderDefault(const ModSlot& slot);
ModEdit RateEditFor(const ModSlot& slot, double position);

// The target menu of a route (-1 adds one): a submenu per group with free targets, in group order,
// and the saved route to the detune target offered back on the top level.
struct ModTargetChoice {
    std::string label;
    int target = -1;
    bool ticked = false;
};
struct ModTargetGroup {
    std::string name;
    std::vector<ModTargetChoice> choices;
};
struct ModTargetMenu {
    std::vector<int> candidates;
    std::vector<ModTargetGroup> groups;
    bool savedDetune = false; // the top-level "DETUNE (saved route)" item, ticked
};
ModTargetMenu BuildModTargetMenu(const ModSlots& slots, int slot, int route);
bool CanAddModTarget(const ModSlots& slots, int slot);
const char* ModTargetLabel(int target); // "" outside 0..51

} // namespace qvskia
