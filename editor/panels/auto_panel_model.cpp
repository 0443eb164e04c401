/*
 * Turns stored auto-play settings into what the panel shows, and pointer positions back into
 * values to store. DesignSpace fits the design to the panel and keeps scroll and thumb in step,
 * while SlidersFor pairs each row with functions that convert both ways between stored value and
 * track position. The menu builders list the choices and tick the one that matches. The tempo from
 * ShownTempo suits PeriodSeconds, and both results suit TempoLine. DecodeSteps unpacks the
 * player's word into cells. Nothing here keeps state between calls.
 */
#include "editor/panels/auto_panel_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qvskia::autoplay {

namespace {

// Non-finite input is caught first because NaN would pass through std::clamp unchanged.
double Clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }
double Whole(double v) { return std::isfinite(v) ? std::round(v) : 0.0; }

double Identity(double v) { return Clamp01(v); }
std::string Percent(double v) { return FormatRoundPercent(v); }
std::string PercentHeld(double v) { return FormatRoundPercent(v) + " held"; }

// Stored values are whole numbers 0..64, so a drag snaps: position 0.28125 stores 18, which reads
// as 28%.
double JitterPosition(double j) { return Clamp01(j / 64); }
double JitterStored(double p) { return Whole(Clamp01(p) * 64); }
std::string JitterText(double j) { return FormatRoundPercent(j / 64); }

// The track covers 0.05..1, so its left end stores 0.05 rather than 0; the default position
// 0.57894737 stores 0.6.
double GatePosition(double g) { return Clamp01((g - 0.05) / 0.95); }
double GateStored(double p) { return Clamp01(p) * 0.95 + 0.05; }

// Rounds before clamping to 1..8, which puts the eight values at sevenths of the track: position
// 1/7 stores 2.
int Octaves(double o) { return int(std::clamp(Whole(o), 1.0, 8.0)); }
double OctavePosition(double o) { return (Octaves(o) - 1) / 7.0; }
double OctaveStored(double p) { return 1 + Whole(Clamp01(p) * 7); }
std::string OctaveText(double o) { return std::to_string(Octaves(o)); }

// The range starts at 1, leaving 126 steps: the default position 0.56349206 stores 1 + 71 = 72.
double VelocityPosition(double v) { return Clamp01((v - 1) / 126); }
double VelocityStored(double p) { return 1 + Whole(Clamp01(p) * 126); }
std::string VelocityText(double v) { return std::to_string(int(std::clamp(Whole(v), 1.0, 127.0))); }

std::string Format3g(double v, const char* suffix) {
    char text[48];
    std::snprintf(text, sizeof text, "%.3g%s", v, suffix);
    return text;
}

} // namespace

const char* const kNoteNames[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
// The index is the scale id that ScaleMenu writes; ids 23..26 are the custom slots 0..3, so a
// label inserted earlier would shift them.
const char* const kScaleLabels[27] = {
    "Pent\u2212", "Pent+",     "Maj",     "Min",      "Chrom",    "Dorian",   "Phrygian", "Lydian",   "Mixolyd",
    "Locrian",    "Harm min",  "Mel min", "Blues\u2212", "Blues+", "Whole",    "Dim",      "Aug",      "Hirajoshi",
    "In-sen",     "Iwato",     "Egyptian", "Hung min", "Phryg dom", "CUSTOM 1", "CUSTOM 2", "CUSTOM 3", "CUSTOM 4"};
const char* const kDivisionNames[16] = {"4/1",  "2/1", "1/1",  "1/2D", "1/2",   "1/4D", "1/2T", "1/4",
                                        "1/8D", "1/4T", "1/8", "1/16D", "1/8T", "1/16", "1/16T", "1/32"};
// Lengths in quarter-note beats, index for index with kDivisionNames: 1/4 is 1, 1/4D is 1.5 and
// 1/4T is 2/3. Both tables must change together.
const double kDivisionBeats[16] = {16, 8, 4, 3, 2, 1.5, 4.0 / 3, 1, 0.75, 2.0 / 3, 0.5, 0.375, 1.0 / 3, 0.25,
                                   1.0 / 6, 0.125};
const double kFreePeriods[9] = {0.25, 0.375, 0.5, 0.75, 1, 1.5, 2, 3, 4};
const char* const kArpPatternLabels[8] = {"UP", "DOWN", "UP\u00B7DN", "RANDOM", "CONVRG", "DIVERG", "PEDAL", "SHUFFL"};

// The smaller ratio wins, so the full design width fits and a tall, narrow panel shows more than
// 580 units: 410 x 700 gives scale 1 and view 700. The floor of 1e-3 keeps the division valid for
// an empty rectangle.
DesignSpace DesignSpace::For(float left, float top, float width, float height) {
    DesignSpace d;
    d.left = left;
    d.top = top;
    d.scale = std::max(std::min(height / kDesignHeight, width / kDesignWidth), 1e-3f);
    d.view = height / d.scale;
    return d;
}

float DesignSpace::MaxScroll(bool expanded) const { return expanded ? std::max(kExpandedHeight - view, 0.0f) : 0.0f; }

// The thumb takes the visible share of the bar, but at least 28 units. A view of 580 gives 556 *
// 580 / 743, about 434, which leaves about 122 units of travel.
float DesignSpace::ThumbHeight() const { return std::max((view - 24) * view / kExpandedHeight, 28.0f); }

float DesignSpace::ThumbTop(float scroll, bool expanded) const {
    const float maxScroll = MaxScroll(expanded);
    const float f = expanded && maxScroll > 0 ? scroll / maxScroll : 0.0f;
    return 12 + (view - 24 - ThumbHeight()) * f;
}

// Inverse of ThumbTop. When all content fits, the thumb leaves no travel; the minimum track of 1
// then avoids dividing by zero, and a maxScroll of 0 makes the result 0.
float DesignSpace::ScrollForThumb(float y, float grab, bool expanded) const {
    const float maxScroll = MaxScroll(expanded);
    const float track = std::max(view - 24 - ThumbHeight(), 1.0f);
    return std::clamp((y - grab - 12) / track * maxScroll, 0.0f, maxScroll);
}

// A positive delta scrolls towards the top, by 28 design units per unit of delta.
float DesignSpace::WheelScroll(float scroll, float delta, bool expanded) const {
    return std::clamp(scroll - delta * 28, 0.0f, MaxScroll(expanded));
}

Mode ModeOf(double stored) { return Mode(int(std::clamp(Whole(stored), 0.0, 2.0))); }

// The fifth value of each row is a track position, not a stored value: Octaves' 1/7 means 2
// octaves. Only the Turing rows name a host parameter.
std::vector<Slider> SlidersFor(Mode mode, bool expanded) {
    std::vector<Slider> s;
    if (mode == Mode::kTuring) {
        s.push_back({"Pitch", "autoTuringLock", 320, 58, 0.85, Identity, Identity, PercentHeld});
        s.push_back({"Rhythm", "autoTuringGateLock", 354, 59, 0.85, Identity, Identity, PercentHeld});
        s.push_back({"Range", "autoTuringRange", 439, 60, 1.0, Identity, Identity, Percent});
        s.push_back({"Density", "autoTuringDensity", 475, 61, 0.88, Identity, Identity, Percent});
    } else {
        s.push_back({"Probability", "__autoProbability", 439, -1, 1.0, Identity, Identity, Percent});
    }
    s.push_back({"Accent", "__autoVelocityJitter", 511, -1, 0.28125, JitterPosition, JitterStored, JitterText});
    if (expanded) {
        s.push_back({"Gate", "__autoGate", 591, -1, 0.57894737, GatePosition, GateStored, Percent});
        s.push_back({"Octaves", "__autoOctaves", 640, -1, 1.0 / 7, OctavePosition, OctaveStored, OctaveText});
        s.push_back({"Velocity", "__autoVelocity", 676, -1, 0.56349206, VelocityPosition, VelocityStored,
                     VelocityText});
    }
    return s;
}

// The usable track runs from x = 133 to 317, so 225 gives 0.5 and anything in the margins holds
// the end value.
double TrackPosition(float dx) { return Clamp01((dx - 117 - 16) / (333 - 117 - 32)); }

// Steps the position rather than the stored value, so a unit of delta is 2% of the track on any
// slider, or 0.2% with Shift.
double WheelPosition(double position, float delta, bool shift) {
    return Clamp01(position + double(delta) * (shift ? 0.002 : 0.02));
}

std::string FormatRoundPercent(double value) {
    return std::to_string(int(std::lround(std::isfinite(value) ? value * 100 : 0.0))) + "%";
}

std::string FormatSeconds(double seconds) { return Format3g(seconds, " s"); }

int LengthIndex(double stored) { return int(std::clamp(Whole(stored), 0.0, 7.0)); }

std::vector<MenuItem> RootMenu(double rootNote) {
    const int a = int(Whole(rootNote));
    // Integer division truncates towards zero, so the negative branch is written to round down: -1
    // gives octave -1 and pitch class 11. A root of 60 gives octave 5, and the items write 60..71.
    const int octave = a >= 0 ? a / 12 : -((11 - a) / 12);
    const int pitchClass = ((a % 12) + 12) % 12;
    std::vector<MenuItem> items;
    for (int i = 0; i < 12; ++i) {
        items.push_back({kNoteNames[i], i == pitchClass, double(std::clamp(i + 12 * octave, 24, 84))});
    }
    return items;
}

std::vector<MenuItem> ScaleMenu(double scaleId, bool tuningActive, double tuningDegrees) {
    std::vector<MenuItem> items;
    if (tuningActive && tuningDegrees != 12) {
        return items;
    }
    for (int i = 0; i < 27; ++i) {
        // The tick needs an exact match, so a fractional id ticks nothing.
        items.push_back({kScaleLabels[i], double(i) == scaleId, double(i), i >= 23 ? i - 23 : -1});
    }
    return items;
}

std::vector<MenuItem> RateMenu(bool synced, double division, double freePeriod) {
    std::vector<MenuItem> items;
    if (synced) {
        for (int i = 0; i < 16; ++i) {
            items.push_back({kDivisionNames[i], double(i) == division, double(i)});
        }
    } else {
        for (double t : kFreePeriods) {
            // The tolerance absorbs tiny rounding differences; a period that is not in the table
            // leaves every item unticked.
            items.push_back({FormatSeconds(t), std::fabs(freePeriod - t) < 1e-6, t});
        }
    }
    return items;
}

std::string CustomScalePayload(int slot) { return "{\"slot\":" + std::to_string(slot) + "}"; }

// The result is finite and at least 20, so it can be used as the divisor in PeriodSeconds.
double ShownTempo(bool hosted, double hostTempo, double tempoBpm) {
    const double t = hosted ? hostTempo : tempoBpm;
    return std::isfinite(t) ? std::clamp(t, 20.0, 300.0) : 120.0;
}

// The tempo must not be zero when synced. Division 7 is one beat, so 120 BPM gives 0.5 s; a free
// period is returned as it is.
double PeriodSeconds(bool synced, double division, double freePeriod, double tempo) {
    if (!synced) {
        return freePeriod;
    }
    const int d = int(std::clamp(Whole(division), 0.0, 15.0));
    return kDivisionBeats[d] * 60 / tempo;
}

std::string TempoLine(bool hosted, bool synced, double tempo, double period) {
    std::string line = "every " + FormatSeconds(period);
    // Hosted with a free rate, the tempo has no bearing on the period and is left out. Synced at
    // 120 in a host reads "120 HOST BPM  .  every 0.5 s".
    if (synced || !hosted) {
        line = std::to_string(int(std::lround(tempo))) + (hosted ? " HOST BPM" : " BPM") + "  .  " + line;
    }
    return line;
}

// Turing words hold the step bits in 0..15, a step counter in 16..19, the valid flag in bit 20 and
// the length in 24..28. For example, 0x08130005 is valid with 8 steps, bars in cells 0 and 2, and
// current step 2. The other modes hold the current step in bits 0..7, the last step's index in
// 8..15 and the valid flag in bit 16, so 0x10F03 means step 3 of 16.
StepDisplay DecodeSteps(Mode mode, std::uint32_t m, bool enabled, double lengthSetting) {
    StepDisplay d;
    if (mode == Mode::kTuring) {
        d.valid = (m >> 20 & 1u) != 0;
        const int n = std::clamp(int(m >> 24 & 0x1Fu), 1, 16);
        // Without a live, valid word the cell count follows the length setting, so the display
        // still shows the chosen length.
        d.steps = enabled && d.valid ? n : kStepCounts[LengthIndex(lengthSetting)];
        // The shown step is the one before the counter, wrapping round: with 8 steps, 0 shows cell
        // 7. Adding steps first keeps the unsigned subtraction from wrapping below zero.
        d.current = int(((m >> 16 & 0xFu) + unsigned(d.steps) - 1) % unsigned(d.steps));
        d.on.assign(std::size_t(d.steps), false);
        d.dot.assign(std::size_t(d.steps), false);
        // Stops at the word's own length, so extra cells taken from a longer setting stay blank
        // instead of showing as dots.
        for (int k = 0; d.valid && k < d.steps && k < n; ++k) {
            d.on[std::size_t(k)] = (m >> k & 1u) != 0;
            d.dot[std::size_t(k)] = !d.on[std::size_t(k)];
        }
    } else {
        d.valid = (m >> 16 & 1u) != 0;
        d.steps = std::min(int(m >> 8 & 0xFFu) + 1, 64);
        d.current = int(m & 0xFFu);
        d.on.assign(std::size_t(d.steps), false);
        d.dot.assign(std::size_t(d.steps), false);
        for (int k = 0; d.valid && k < d.steps; ++k) {
            d.on[std::size_t(k)] = k == d.current;
            d.dot[std::size_t(k)] = k != d.current;
        }
    }
    d.numbers = d.steps <= 24;
    d.outline = enabled && d.valid;
    return d;
}

} // namespace qvskia::autoplay
