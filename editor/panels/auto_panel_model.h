#pragma once
// The auto-play panel's model: its design space and scroll, the sliders' mappings between stored
// values and track positions, the rate and tempo line, the three menus' items and the live step
// display decoded from the player's pattern word. Pure arithmetic and tables; UI thread.
#include <cstdint>
#include <string>
#include <vector>

namespace qvskia::autoplay {

inline constexpr float kDesignWidth = 410, kDesignHeight = 580, kExpandedHeight = 743;

// The panel's rectangle mapped uniformly onto the 410 x 580 design box.
struct DesignSpace {
    float left = 0, top = 0, scale = 1, view = kDesignHeight; // view: design units visible
    static DesignSpace For(float left, float top, float width, float height);
    float MaxScroll(bool expanded) const;
    // The scroll bar thumb (design y without the scroll).
    float ThumbHeight() const;
    float ThumbTop(float scroll, bool expanded) const;
    // The scroll for a drag of the thumb to design y, grabbed grab units below its top.
    float ScrollForThumb(float y, float grab, bool expanded) const;
    float WheelScroll(float scroll, float delta, bool expanded) const;
};

// A slider of the panel: where its row is, what it stores under which key, and the mapping
// between the stored (plain) value and the track position 0..1.
struct Slider {
    const char* label;
    const char* key;
    float rowY;
    int paramIndex; // the host parameter whose gesture a drag opens, or -1
    double defaultPosition;
    double (*toPosition)(double stored);
    double (*toStored)(double position);
    std::string (*valueText)(double stored);
};

enum class Mode { kTuring = 0, kArp = 1, kDrift = 2 };
Mode ModeOf(double storedMode);
// The sliders a mode shows, in drawing order; the three of "Playing options" only when expanded.
std::vector<Slider> SlidersFor(Mode mode, bool expanded);
// A slider's track position for a pointer at design x: 16 units of margin at each end.
double TrackPosition(float dx);
// The position after a wheel turn over a slider (finer with Shift).
double WheelPosition(double position, float delta, bool shift);

std::string FormatRoundPercent(double value);
std::string FormatSeconds(double seconds);

inline constexpr int kStepCounts[8] = {2, 3, 4, 5, 6, 8, 12, 16};
int LengthIndex(double stored); // "autoTuringLength" as a whole number clamped 0..7

extern const char* const kNoteNames[12];
extern const char* const kScaleLabels[27];
extern const char* const kDivisionNames[16];
extern const double kDivisionBeats[16];
extern const double kFreePeriods[9];
extern const char* const kArpPatternLabels[8];

// One menu item: its label, whether it is ticked, and the value it writes (or, for a custom
// scale, the slot it selects through "customScale.select").
struct MenuItem {
    std::string label;
    bool ticked = false;
    double value = 0;
    int customSlot = -1;
};
std::vector<MenuItem> RootMenu(double rootNote);
// Empty while a tuning of other than 12 degrees replaces the scale.
std::vector<MenuItem> ScaleMenu(double scaleId, bool tuningActive, double tuningDegrees);
std::vector<MenuItem> RateMenu(bool synced, double division, double freePeriod);
// The payload of "customScale.select": {"slot":n}.
std::string CustomScalePayload(int slot);

// The tempo the line shows: the host's while hosted, else "tempoBpm", clamped 20..300.
double ShownTempo(bool hosted, double hostTempo, double tempoBpm);
double PeriodSeconds(bool synced, double division, double freePeriod, double tempo);
std::string TempoLine(bool hosted, bool synced, double tempo, double period);

// The step display of TURING and DRIFT, decoded from the player's pattern word.
struct StepDisplay {
    bool valid = false;
    int steps = 0;   // cells shown
    int current = -1;
    std::vector<bool> on; // per cell: a bar
    std::vector<bool> dot; // per cell: a dot (valid and not on)
    bool numbers = false;  // step numbers under the cells
    bool outline = false;  // the current step outlined
};
StepDisplay DecodeSteps(Mode mode, std::uint32_t word, bool enabled, double lengthSetting);

} // namespace qvskia::autoplay
