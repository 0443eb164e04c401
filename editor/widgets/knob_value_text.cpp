/*
 * Turns a parameter's plain value into the short text under its knob. KnobValueText tries the most
 * specific rule first: exciter times read by name, then the head parameters through HeadText, then
 * single indices with words or divisions of their own. What remains becomes a percentage if its
 * range is 0..1, and otherwise the parameter's own text with its unit. Other values come through
 * the callbacks in KnobTextSources; an unset one reads as 0 or as empty text. The vocal texts are
 * separate functions that need no sources.
 */
#include "editor/widgets/knob_value_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bridge/host_clock.h"
#include "drawing/drawing_helpers.h"
#include "editor/widgets/knob_maths.h"
#include "editor/widgets/named_values.h"

namespace qvskia {

namespace {

constexpr int kResonatorModel = 0;
constexpr int kResonatorStructure = 1;
constexpr int kCloudSize = 9;
constexpr int kCloudDensity = 10;
constexpr int kCloudTone = 17;
constexpr int kAutoDivision = 19;
constexpr int kAutoRateFree = 20;
// The same index stands in knob_maths.cpp, where the synced grid is set; the two must agree.
constexpr int kDelayTime = 23;
constexpr int kDelaySync = 24;
constexpr int kDelayTone = 26;
constexpr int kVocalVibrato = 65;
constexpr int kVocalGlide = 66;
constexpr double kSymQuantizedModel = 4;
constexpr double kDelayMinSeconds = 0.005;
constexpr double kDelaySpan = 546; // 5 ms .. 2.73 s

const char* const kChordNames[11] = {"Oct", "5th", "sus4", "min", "m7", "m9", "m11", "69", "M9", "M7", "Maj"};
const char* const kDelayDivisionNames[16] = {"1/64", "1/32", "1/16T", "1/16", "1/8T", "1/8", "1/4T", "1/4",
                                             "1/4D", "3/8",  "1/2",   "1/2D", "1/1",  "3/2", "2/1",  "4/1"};
const char* const kShortDivisionNames[3] = {"1/64", "1/128", "1/256"};
const char* const kHeadDivisionNames[9] = {"16 bar", "8 bar", "4 bar", "2 bar", "1 bar",
                                           "1/2",    "1/4",   "1/8",   "1/16"};
// Indexed by semitones above the root. Entry 0 stays empty because FormatHeadPitch answers that
// case itself. The literals are split because a hex escape takes in all hex digits that follow, so
// a digit right after it would become part of the escape.
const char* const kDegreeNames[12] = {"",
                                      "\xE2\x99\xAD"
                                      "2",
                                      "2nd",
                                      "\xE2\x99\xAD"
                                      "3",
                                      "3rd",
                                      "4th",
                                      "\xE2\x99\xAD"
                                      "5",
                                      "5th",
                                      "\xE2\x99\xAD"
                                      "6",
                                      "6th",
                                      "\xE2\x99\xAD"
                                      "7",
                                      "7th"};

// Ties a parameter index to the name under which its time is read.
struct ExciterTime {
    int index;
    const char* key;
};
constexpr ExciterTime kExciterTimes[] = {{27, "exciterDelay"},
                                         {28, "exciterAttack"},
                                         {29, "exciterDecay"},
                                         {31, "exciterRelease"},
                                         {32, "exciterSpread"}};

// The format must take exactly one double; text beyond 63 characters is cut.
std::string Printf(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Maps 0..1 to the nearest of last + 1 entries: 0.5 with last = 10 gives 5, the chord "m9".
int RoundIndex(double v, int last) {
    return std::clamp(int(std::lround(Clamp01(v) * last)), 0, last);
}

std::string ToneWord(double v) {
    if (v < 0.46)
        return "DARK";
    if (v > 0.54)
        return "BRIGHT";
    return "FLAT";
}

std::string HeadText(int role, double v, const KnobTextSources& s) {
    switch (role) {
    case 0:
        return std::fabs(v) < 0.01 ? "STILL" : Printf("%+.0f%%", v);
    case 1:
        if (s.clock.particlesClock) {
            // Stands in for a missing ladder, so that FormatHeadPitch falls back to a signed
            // number.
            static const std::vector<float> kNone;
            return FormatHeadPitch(TruncatedRound(v), s.ladder ? *s.ladder : kNone, s.degreesPerPeriod);
        }
        return Printf("%+.0f st", v);
    case 2: {
        const double cloudSize = s.paramPlain ? s.paramPlain(kCloudSize) : 0.0;
        const bool frozen = s.namedValue && s.namedValue("__freeze") > 0.5;
        return FormatHeadPosition(s.clock, v, cloudSize, frozen);
    }
    case 3:
        // Written as a negation so that NaN also reads as centre.
        if (!(std::fabs(v) >= 0.02))
            return "C";
        // Truncation keeps 100 for a full pan: 0.996 shows R99.
        return Printf(v < 0 ? "L%.0f" : "R%.0f", std::trunc(std::min(std::fabs(v), 1.0) * 100.0));
    case 4:
        // A negative length follows the cloud size, so the text is that knob's own, marked with
        // "=".
        if (v < 0)
            return std::string("=").append(
                FormatLimitedValue(s.clock, 1, s.paramPlain ? s.paramPlain(kCloudSize) : 0.0));
        return FormatLimitedValue(s.clock, 4, v);
    default:
        return FormatHeadDivision(v);
    }
}

} // namespace

namespace knob_text {
std::string FormatSeconds(double seconds) {
    return seconds < 1.0 ? Printf("%.1f ms", seconds * 1000.0) : Printf("%.2f s", seconds);
}
} // namespace knob_text

std::string FormatHeadDivision(double v) {
    // The same rounding as the division stops in KnobNormalisedForPosition: 0.722 gives k = 4 and
    // "> 2 bar", and the mirrored 0.278 gives "< 2 bar".
    const int k = int(std::lround(std::fabs(Clamp01(v) - 0.5) * 2.0 * 9.0));
    if (k == 0)
        return "STILL";
    return std::string(v < 0.5 ? "< " : "> ") + kHeadDivisionNames[std::clamp(k, 1, 9) - 1];
}

std::string FormatHeadPitch(int n, const std::vector<float>& ladder, int degreesPerPeriod) {
    if (ladder.empty())
        return n >= 1 ? Printf("+%.0f", n) : Printf("%.0f", n);
    // Finds the step closest to n and the one closest to 0, which serves as the root. On a tie the
    // earlier step stays.
    size_t nearest = 0, root = 0;
    for (size_t i = 1; i < ladder.size(); ++i) {
        if (std::fabs(ladder[i] - n) < std::fabs(ladder[nearest] - n))
            nearest = i;
        if (std::fabs(ladder[i]) < std::fabs(ladder[root]))
            root = i;
    }
    if (degreesPerPeriod == 12) {
        const int e = TruncatedRound(ladder[nearest]);
        // The second addition and remainder bring negative intervals into 0..11: -5 becomes 7, the
        // "5th". Whole octaves such as 12 or -12 give 0 and read "8ve".
        const int r = ((e % 12) + 12) % 12;
        if (r == 0)
            return e == 0 ? "R" : "8ve";
        return kDegreeNames[r];
    }
    if (degreesPerPeriod > 0) {
        const long p = degreesPerPeriod;
        // Other tunings count ladder steps from the root instead of semitones. The casts to a
        // signed type matter below the root: two steps down with a period of 7 gives 5, or "d5".
        const long d = ((long(nearest) - long(root)) % p + p) % p;
        return Printf("d%.0f", double(d));
    }
    return "d?";
}

std::string KnobValueText(int index, double v, const KnobTextSources& s) {
    // These ignore the value passed in and show the named one, in seconds.
    for (const ExciterTime& t : kExciterTimes)
        if (t.index == index)
            return knob_text::FormatSeconds(s.namedValue ? s.namedValue(t.key) : 0.0);
    const int role = KnobHeadRole(index);
    if (role >= 0)
        return HeadText(role, v, s);
    auto plainOf = [&](int i) { return s.paramPlain ? s.paramPlain(i) : 0.0; };
    switch (index) {
    case kResonatorStructure:
        // Chord names apply to one resonator model; with the others the value goes on to the
        // general rules below.
        if (plainOf(kResonatorModel) == kSymQuantizedModel)
            return kChordNames[RoundIndex(v, 10)];
        break;
    case kCloudSize:
        return FormatLimitedValue(s.clock, 1, v);
    case kCloudDensity:
        // Steps past the end of kDivisionNames continue in the three shorter divisions, and the
        // last of those covers anything beyond.
        if (s.clock.particlesClock && s.clock.engineMode == 0) {
            const int k = NormalizedToStepIndex(float(Clamp01(v)));
            return k < kDivisionCount ? kDivisionNames[k]
                                      : kShortDivisionNames[std::min(k - kDivisionCount, 2)];
        }
        return FormatLimitedValue(s.clock, 2, v);
    case kCloudTone:
    case kDelayTone:
        return ToneWord(v);
    case kAutoDivision:
        return kDivisionNames[std::clamp(TruncatedInt(v), 0, kDivisionCount - 1)];
    case kAutoRateFree:
        return knob_text::FormatSeconds(v);
    case kDelayTime:
        // Synced, the 16 names match the 15 steps of the knob. Free, the time grows exponentially:
        // 0.5 gives 0.005 * sqrt(546), shown as "116.8 ms".
        if (plainOf(kDelaySync) > 0.5)
            return kDelayDivisionNames[RoundIndex(v, 15)];
        return knob_text::FormatSeconds(kDelayMinSeconds * std::pow(kDelaySpan, Clamp01(v)));
    default:
        break;
    }
    const ParamRange range = ParamRangeOf(index);
    // An index outside the table also arrives here with the range 0..1 and so shows a percentage.
    if (range.min == 0.0 && range.max == 1.0)
        return std::to_string(TruncatedRound(v * 100.0)) + "%";
    std::string text = s.displayText ? s.displayText(index, v) : std::string();
    const std::string label = s.unitLabel ? s.unitLabel(index) : std::string();
    if (!text.empty() && !label.empty())
        text += " " + label;
    return text;
}

// Glide is held in seconds, so 0.12 reads "120 ms"; vibrato spans 50 cents, so 0.5 reads "25 c".
std::string VocalParamValueText(int index, double plain) {
    if (index == kVocalGlide)
        return Printf("%.0f ms", plain * 1000.0);
    if (index == kVocalVibrato)
        return Printf("%.0f c", plain * 50.0);
    return Printf("%.0f%%", plain * 100.0);
}

// The three names take narrow bands at the ends and the middle, tested before the blends. Each
// half then runs over its own 0..100%: 0.25 gives "M>F 50%" and 0.75 gives "F>C 50%".
std::string VocalBodyText(double value) {
    const double v = Clamp01(value);
    if (v < 0.02)
        return "MALE";
    if (std::fabs(v - 0.5) < 0.02)
        return "FEMALE";
    if (v > 0.98)
        return "CHILD";
    if (v < 0.5)
        return "M>F " + std::to_string(TruncatedRound(200.0 * v)) + "%";
    return "F>C " + std::to_string(TruncatedRound(200.0 * (v - 0.5))) + "%";
}

} // namespace qvskia
