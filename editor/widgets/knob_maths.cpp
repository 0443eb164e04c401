/*
 * Converts between the value a parameter holds and the place where its control stands.
 * KnobPosition gives the position of a host parameter, and KnobNormalisedForPosition goes back,
 * adding detents and tempo grids, so a round trip may land on a nearby stop. NamedPosition and
 * NamedValueForPosition do the same for values known by name. The curves of a pair are inverses
 * and have to change together, and KnobWheelStep repeats the grids of the setter. No state is kept
 * between calls.
 */
#include "editor/widgets/knob_maths.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "drawing/drawing_helpers.h"
#include "engine/param_table.h"

namespace qvskia {

namespace {
constexpr int kFirstHeadParam = 38;
constexpr int kLastHeadParam = 55;
constexpr int kAutoRateFree = 20;
constexpr int kDelayTime = 23;
constexpr double kHeadSpeedMax = 200;
constexpr double kHeadSpeedDetent = 100;
constexpr double kHeadSpeedDetentWidth = 10;
constexpr double kPitchSnapRange = 1.25;
constexpr double kPitchSnaps[] = {-24, -19, -12, -7, 0, 7, 12, 19, 24};
constexpr double kPanCentreWidth = 0.03;
constexpr int kDivisionDetents = 9;
constexpr double kAutoRateSlowest = 4.0;  // seconds at position 0
constexpr double kAutoRateRatio = 0.0625; // 4 s .. 0.25 s
constexpr double kDelaySyncSteps = 15;
constexpr double kMotorRates[4] = {0.0, 2.5, 5.5, 9.0};
constexpr double kMotorMinHz = 0.5;
constexpr double kMotorMaxHz = 9.0;
} // namespace

int TruncatedRound(double v) {
    // The range test comes before the conversion, because a double that does not fit an int has no
    // defined result. Halves round away from zero, so 2.5 gives 3.
    if (!std::isfinite(v) || std::fabs(v) > double(INT_MAX))
        return 0;
    return int(std::lround(v));
}

ParamRange ParamRangeOf(int index) {
    if (index < 0 || index >= kParamCount)
        return {};
    const ParamSpec* spec = param_spec(index);
    return {spec->min, spec->max, spec->defaultValue};
}

double NormaliseParam(int index, double plain) {
    const ParamRange r = ParamRangeOf(index);
    // An empty or reversed range gives 0 instead of a division by zero.
    return r.max > r.min ? Clamp01((plain - r.min) / (r.max - r.min)) : 0.0;
}

int KnobHeadRole(int index) {
    // Three heads of six parameters each: 38 and 44 both give 0, 43 and 55 both give 5.
    return index >= kFirstHeadParam && index <= kLastHeadParam ? (index - kFirstHeadParam) % 6 : -1;
}

double HeadSpeedToPosition(double speed) {
    if (!std::isfinite(speed))
        return 0.5;
    // The square root spends more travel on slow speeds: 50 gives 0.5 + 0.5 * 0.5 = 0.75, and -200
    // gives 0.
    return 0.5 +
           std::copysign(0.5 * std::sqrt(std::min(std::fabs(speed), kHeadSpeedMax) / kHeadSpeedMax), speed);
}

double LogNormalize(double v, double lo, double hi) {
    const double clamped = lo < hi ? std::clamp(v, lo, hi) : std::clamp(v, hi, lo);
    // Swapped ends work because both logarithms change sign: 1 s between 4 and 0.25 gives 0.5.
    // Equal ends or a zero end make this NaN, which becomes 0 below.
    const double t = std::log(clamped / lo) / std::log(hi / lo);
    return std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
}

double KnobPosition(int index, double plain, double normalised, double cloudSizePlain) {
    switch (KnobHeadRole(index)) {
    case 0:
        return HeadSpeedToPosition(plain);
    case 4:
        return plain >= 0 ? plain : cloudSizePlain;
    default:
        break;
    }
    if (index == kAutoRateFree)
        return LogNormalize(plain, kAutoRateSlowest, kAutoRateSlowest * kAutoRateRatio);
    return normalised;
}

double KnobNormalisedForPosition(int index, double position, const CloudState& cloud, bool delaySynced) {
    const double c = Clamp01(position);
    double n = c;
    switch (KnobHeadRole(index)) {
    case 0: {
        const double e = (c - 0.5) * 2;
        // The inverse of HeadSpeedToPosition. Position 0.85 gives e = 0.7 and a speed of 98, which
        // lies within 10 of the detent, so q moves to about 0.854 and the speed becomes 100.
        // Elsewhere q stays at c.
        const double s = std::copysign(kHeadSpeedMax * e * e, e);
        const double q = std::fabs(std::fabs(s) - kHeadSpeedDetent) <= kHeadSpeedDetentWidth
                             ? HeadSpeedToPosition(std::copysign(kHeadSpeedDetent, s))
                             : c;
        const double g = (q - 0.5) * 2;
        n = NormaliseParam(index, std::copysign(kHeadSpeedMax * g * g, g));
        break;
    }
    case 1: {
        const double f = std::clamp(48 * c - 24, -24.0, 24.0);
        double best = kPitchSnaps[0];
        for (double snap : kPitchSnaps)
            if (std::fabs(snap - f) < std::fabs(best - f))
                best = snap;
        // A snap wins within 1.25 semitones, otherwise whole semitones apply: 6.72 becomes 7,
        // while 9.6 is 2.4 away from 12 and becomes 10.
        n = NormaliseParam(index, std::fabs(best - f) > kPitchSnapRange ? std::round(f) : best);
        break;
    }
    case 2:
        if (cloud.engineMode == 1 && cloud.particlesClock)
            n = std::round(3 * c) / 3;
        break;
    case 3:
        if (std::fabs(c - 0.5) <= kPanCentreWidth)
            n = 0.5;
        break;
    case 4:
        // The position is itself the plain value, as in KnobPosition, so turning the knob does not
        // produce the negative value that follows the cloud size.
        n = NormaliseParam(index, c);
        break;
    case 5: {
        // Nine stops on either side of the centre: 0.7 gives k = 4 and n = 0.5 + 4 / 18, about
        // 0.722.
        const double k = std::round(std::fabs(c - 0.5) * 2 * kDivisionDetents);
        n = 0.5 + std::copysign(k / (2 * kDivisionDetents), c - 0.5);
        break;
    }
    default:
        break;
    }
    // Indices 20 and 23 have no head role, so n still equals c here. The middle of the travel
    // gives 4 * 0.25 = 1 s.
    if (index == kAutoRateFree)
        n = NormaliseParam(index, kAutoRateSlowest * std::pow(kAutoRateRatio, c));
    if (index == kDelayTime && delaySynced)
        n = std::round(kDelaySyncSteps * c) / kDelaySyncSteps;
    return n;
}

// Each step must equal the grid spacing in KnobNormalisedForPosition; a smaller one could be
// rounded back to the stop it came from.
double KnobWheelStep(int index, const CloudState& cloud, bool delaySynced) {
    const int role = KnobHeadRole(index);
    if (role == 5)
        return 1.0 / (2 * kDivisionDetents);
    if (role == 2 && cloud.engineMode == 1 && cloud.particlesClock)
        return 1.0 / 3.0;
    if (index == kDelayTime && delaySynced)
        return 1.0 / kDelaySyncSteps;
    return 0.0;
}

double SmoothWheelMove(double delta, bool shift) {
    const double move =
        std::isfinite(delta) ? std::clamp(delta * kWheelRate, -kWheelLimit, kWheelLimit) : 0.0;
    // Shift scales after the limit, so a delta of 5 is cut from 0.1 to 0.06 and then gives 0.006.
    return move * (shift ? kShiftFactor : 1.0);
}

double MotorRateForSpeed(int speed) {
    return kMotorRates[std::clamp(speed, 0, 3)];
}

int MotorSpeedForRate(double hz) {
    if (!(hz > 0))
        return 0;
    // The limits 4 and 7.25 lie midway between neighbouring rates in kMotorRates; a rate just
    // above 0 already counts as speed 1.
    if (hz < 4.0)
        return 1;
    return hz < 7.25 ? 2 : 3;
}

double NamedPosition(const std::string& name, double a, const NamedRange& range, int motorSpeed) {
    if (a < 0 && name == "excitationCutoffHz")
        return 0.5;
    if (a < 0 && name == "excitationResonance")
        return 0.0;
    if (name == "motorRateHz") {
        if (!std::isfinite(a))
            a = MotorRateForSpeed(motorSpeed);
        // Position 0 stands for a stopped motor as well as for 0.5 Hz. NamedValueForPosition
        // returns 0 there, and the smallest travel above it starts at 0.5 Hz.
        return a > 0 ? LogNormalize(a, kMotorMinHz, kMotorMaxHz) : 0.0;
    }
    if (range.logarithmic)
        return LogNormalize(a, range.minimum, range.maximum);
    return Clamp01((a - range.minimum) / (range.maximum - range.minimum));
}

double NamedValueForPosition(const std::string& name, double position, const NamedRange& range) {
    const double c = Clamp01(position);
    if (name == "motorRateHz")
        return position <= 0 ? 0.0 : kMotorMinHz * std::pow(kMotorMaxHz / kMotorMinHz, c);
    const double v = range.logarithmic ? range.minimum * std::pow(range.maximum / range.minimum, c)
                                       : range.minimum + c * (range.maximum - range.minimum);
    // A range that cannot be scaled (a log range through 0) never sends a non-finite value.
    return std::isfinite(v) ? v : range.minimum;
}

} // namespace qvskia
