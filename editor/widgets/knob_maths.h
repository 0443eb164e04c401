#pragma once
// The arithmetic behind the knobs and faders: how a pointer position maps to a parameter (the head
// speed curve and detents, pitch snaps, tempo steps), the drag and wheel rates, and the named-value
// knobs' ranges. Pure functions; UI thread.
#include <string>

#include "editor/widgets/clock_state.h"

namespace qvskia {

inline constexpr double kDragRate = 0.004;      // position per pixel
inline constexpr double kFineDragRate = 0.0006; // after the pointer held still
inline constexpr double kFineHoldSeconds = 0.45;
inline constexpr float kHoldStillPixels = 3.0f;
inline constexpr double kShiftFactor = 0.1;
inline constexpr double kWheelRate = 0.02; // position per notch
inline constexpr double kWheelLimit = 0.06;
inline constexpr double kWheelRestartSeconds = 0.5;

// The nearest integer; a non-finite or huge value gives 0.
int TruncatedRound(double v);

struct ParamRange {
    double min = 0.0;
    double max = 1.0;
    double defaultValue = 0.0;
};
// The table's range of a host parameter (0..1 for an index outside the table).
ParamRange ParamRangeOf(int index);
// Plain to normalised on the table's linear range, clamped to 0..1.
double NormaliseParam(int index, double plain);

// (index - 38) mod 6 for the head parameters 38..55: speed, pitch, position, pan, loop length,
// division; -1 otherwise.
int KnobHeadRole(int index);
double HeadSpeedToPosition(double speed);
// log(v / lo) / log(hi / lo) with v clamped between lo and hi (lo may exceed hi), 0 when not finite.
double LogNormalize(double v, double lo, double hi);

// A knob's position 0..1 from its parameter: plain and normalised value, and the plain cloud size
// (a loop length below 0 follows it).
double KnobPosition(int index, double plain, double normalised, double cloudSizePlain);
// The normalised value a knob position sets: curves, detents and tempo steps.
double KnobNormalisedForPosition(int index, double position, const CloudState& cloud, bool delaySynced);
// The position step of one wheel notch for the stepped parameters; 0 for smooth ones.
double KnobWheelStep(int index, const CloudState& cloud, bool delaySynced);
// The smooth wheel move of a notch delta.
double SmoothWheelMove(double delta, bool shift);

// Named-value knobs and faders on a range, linear or logarithmic.
struct NamedRange {
    double minimum = 0.0;
    double maximum = 1.0;
    bool logarithmic = false;
};
// The travel of a named value; "excitationCutoffHz" and "excitationResonance" below 0 (automatic)
// sit at 0.5 and 0; "motorRateHz" runs on 0.5..9 Hz, with the motor speed's rate when not finite.
double NamedPosition(const std::string& name, double value, const NamedRange& range, int motorSpeed);
// The value of a travel position (before any rounding the control adds).
double NamedValueForPosition(const std::string& name, double position, const NamedRange& range);
// The motor rate of a "motorSpeed" 0..3 and the speed index of a rate.
double MotorRateForSpeed(int speed);
int MotorSpeedForRate(double hz);

} // namespace qvskia
