/*
 * Turns parameter values into the text a host displays and turns typed text back into values. Both
 * directions test a row in the same order: label lists, on/off rows, exciter times, head rows,
 * rows with their own case, and last a general reading from the row's range. A change to one
 * direction therefore usually needs its counterpart in the other. The texts are rounded, so
 * reading one back gives a nearby value rather than the exact one.
 */
#include "plugin/host_value_texts.h"

#include "engine/param_table.h"
#include "engine/time_curve.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The position in each of these arrays is the value itself, counted from the row's minimum or, for
// the delay and head divisions, along its 0..1 range. Reordering an array changes what existing
// values mean.
constexpr std::array<const char*, 12> kModelNames = {
    "Modal",         "Sympathetic",  "String",       "FM",
    "Symp Quantized", "String + Reverb", "Synth Formant", "Synth Chorus",
    "Synth Reverb",  "Synth Formant 2", "Synth Ensemble", "Synth Reverb 2"};
constexpr std::array<const char*, 11> kChordNames = {"Oct", "5th", "sus4", "min", "m7", "m9",
                                                     "m11", "69",  "M9",   "M7",  "Maj"};
constexpr std::array<const char*, 16> kDivisionNames = {"4/1",  "2/1", "1/1",  "1/2D", "1/2",   "1/4D",
                                                        "1/2T", "1/4", "1/8D", "1/4T", "1/8",   "1/16D",
                                                        "1/8T", "1/16", "1/16T", "1/32"};
constexpr std::array<const char*, 8> kTuringLengthNames = {"2 steps", "3 steps", "4 steps",  "5 steps",
                                                           "6 steps", "8 steps", "12 steps", "16 steps"};
constexpr std::array<const char*, 16> kDelayDivisionNames = {"1/64", "1/32", "1/16T", "1/16", "1/8T", "1/8",
                                                             "1/4T", "1/4",  "1/4D",  "3/8",  "1/2",  "1/2D",
                                                             "1/1",  "3/2",  "2/1",   "4/1"};
constexpr std::array<const char*, 9> kHeadDivisionNames = {"16 bar", "8 bar", "4 bar", "2 bar", "1 bar",
                                                           "1/2",    "1/4",   "1/8",   "1/16"};
// Number of divisions on each side of the centre; it must equal the length of kHeadDivisionNames.
constexpr int kHeadDivisionSteps = 9;

// Unsynced delay times run from 5 ms to 2.73 s.
constexpr double kDelayShortestSeconds = 0.005;
constexpr double kDelayTimeRatio = 546.0;

// Rows with their own reading.
constexpr int kResonatorChord = 6;
constexpr int kCloudTone = 17;
constexpr int kDelayTime = 23;
constexpr int kDelayTone = 26;
constexpr int kExciterDelay = 27;
constexpr int kExciterAttack = 28;
constexpr int kExciterDecay = 29;
constexpr int kExciterRelease = 31;
constexpr int kExciterSpread = 32;
constexpr int kFirstHeadRow = 38; // six rows a head: speed, pitch, position, pan, loop length, div
constexpr int kLastHeadRow = 55;
constexpr int kVocalVibrato = 65;
constexpr int kVocalGlide = 66;

// HeadRoleOf casts a row offset to this type, so the order must follow the six rows of a head.
enum class HeadRole { Speed, Pitch, Position, Pan, LoopLength, Division };

struct ExciterTime {
    float maxSeconds;
    bool zeroAtStart;
};

// Serves as both test and lookup: false means that the row is not an exciter time, and out is then
// left untouched.
bool ExciterTimeOf(int index, ExciterTime& out) {
    switch (index) {
    case kExciterDelay: out = {2.0f, true}; return true;
    case kExciterAttack: out = {4.0f, false}; return true;
    case kExciterDecay: out = {8.0f, false}; return true;
    case kExciterRelease: out = {8.0f, false}; return true;
    case kExciterSpread: out = {0.5f, true}; return true;
    default: return false;
    }
}

// The format must take exactly one double. A result longer than 47 characters is cut off by
// snprintf.
std::string Printf(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

std::string FormatSeconds(double seconds) {
    // The unit is chosen before rounding: 0.0125 gives "12.5 ms" and 1.2 gives "1.20 s", but
    // 0.99996 still reads "1000.0 ms".
    return seconds < 1.0 ? Printf("%.1f ms", seconds * 1000.0) : Printf("%.2f s", seconds);
}

std::string FormatPercent(double v) {
    // Rounds halves away from zero before printing: 0.125 becomes 13%, where %.0f alone would
    // usually turn the exact 12.5 into 12.
    return Printf("%.0f%%", std::round(v * 100.0));
}

double Clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

std::string Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The cast matters because isspace is undefined for negative values, which bytes of UTF-8 text
    // can be where char is signed.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool SameWord(const std::string& a, const char* b) {
    // The lengths are compared first, so std::equal never reads past the end of b.
    return a.size() == std::strlen(b) &&
           std::equal(a.begin(), a.end(), b, [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A leading number and what follows it (trimmed); false when the text does not start with one.
bool LeadingNumber(const std::string& text, double& number, std::string& rest) {
    const char* begin = text.c_str();
    char* end = nullptr;
    number = std::strtod(begin, &end);
    // strtod also accepts "inf" and "nan", which are refused here. The number has already been
    // written by then, so callers may use it only after true.
    if (end == begin || !std::isfinite(number)) {
        return false;
    }
    rest = Trim(std::string(end));
    return true;
}

template <std::size_t N> int FindName(const std::array<const char*, N>& names, const std::string& text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (SameWord(text, names[i])) {
            return int(i);
        }
    }
    return -1;
}

// "12.5 ms", "1.20 s" or a bare number of seconds.
bool ParseSeconds(const std::string& text, double& seconds) {
    std::string unit;
    if (!LeadingNumber(text, seconds, unit)) {
        return false;
    }
    if (SameWord(unit, "ms")) {
        seconds /= 1000.0;
    } else if (!unit.empty() && !SameWord(unit, "s")) {
        return false;
    }
    // Negative times are refused, while zero passes and is left for the caller to handle.
    return seconds >= 0.0;
}

// "46%", "46" (a percentage) of a 0..1 value.
bool ParsePercent(const std::string& text, double& plain) {
    std::string unit;
    if (!LeadingNumber(text, plain, unit) || !(unit.empty() || unit == "%")) {
        return false;
    }
    // The number is always taken as a percentage, so a typed "0.46" becomes 0.0046, not 0.46. The
    // result is not clamped to 0..1.
    plain /= 100.0;
    return true;
}

HeadRole HeadRoleOf(int index) {
    // Row 47 is offset 9 from the first head row, and 9 % 6 = 3 makes it Pan. Valid only for rows
    // that pass IsHeadRow.
    return HeadRole((index - kFirstHeadRow) % 6);
}

bool IsHeadRow(int index) {
    return index >= kFirstHeadRow && index <= kLastHeadRow;
}

std::string HeadText(HeadRole role, double v) {
    switch (role) {
    // Speed is stored in percent already, so 100 prints as "+100%" with no scaling, unlike
    // Position, which is stored as 0..1.
    case HeadRole::Speed: return std::fabs(v) < 0.01 ? "STILL" : Printf("%+.0f%%", v);
    case HeadRole::Pitch: return Printf("%+.0f st", v);
    case HeadRole::Position: return FormatPercent(v);
    case HeadRole::Pan:
        if (std::fabs(v) < 0.02) {
            return "C";
        }
        return (v < 0.0 ? "L" : "R") + std::to_string(int(std::fabs(v) * 100.0));
    // Any negative length means that the loop follows the size; HeadFromText turns a text starting
    // with "=" back into -1.
    case HeadRole::LoopLength: return v < 0.0 ? "= size" : FormatPercent(v);
    case HeadRole::Division: {
        const double c = Clamp01(v);
        // Distance from the centre in steps of 1/18: 0.8889 lies 0.3889 above 0.5, which is 7
        // steps, so the text is "> 1/4". Values within half a step of the centre read "STILL".
        const int k = int(std::lround(std::fabs(c - 0.5) * 2.0 * kHeadDivisionSteps));
        if (k == 0) {
            return "STILL";
        }
        return std::string(c < 0.5 ? "< " : "> ") + kHeadDivisionNames[std::size_t(std::min(k, 9) - 1)];
    }
    }
    return {};
}

bool HeadFromText(HeadRole role, const std::string& text, double& plain) {
    std::string rest;
    switch (role) {
    case HeadRole::Speed:
        if (SameWord(text, "STILL")) {
            plain = 0.0;
            return true;
        }
        return LeadingNumber(text, plain, rest) && (rest.empty() || rest == "%");
    case HeadRole::Pitch: return LeadingNumber(text, plain, rest) && (rest.empty() || SameWord(rest, "st"));
    case HeadRole::Position: return ParsePercent(text, plain);
    case HeadRole::Pan: {
        if (SameWord(text, "C")) {
            plain = 0.0;
            return true;
        }
        // An empty text becomes a blank here, which is neither side, so substr(1) runs only when
        // there is a first character.
        const char side = char(std::toupper(static_cast<unsigned char>(text.empty() ? ' ' : text[0])));
        if ((side != 'L' && side != 'R') || !LeadingNumber(text.substr(1), plain, rest) || !rest.empty()) {
            return LeadingNumber(text, plain, rest) && rest.empty(); // a bare -1..1 value
        }
        // The side carries the sign and the number is a percentage: "L50" gives -0.5. Without a
        // letter the number is taken as it stands, so "-0.5" gives the same.
        plain = (side == 'L' ? -plain : plain) / 100.0;
        return true;
    }
    case HeadRole::LoopLength:
        if (!text.empty() && text[0] == '=') {
            plain = -1.0;
            return true;
        }
        return ParsePercent(text, plain);
    case HeadRole::Division: {
        if (SameWord(text, "STILL")) {
            plain = 0.5;
            return true;
        }
        if (text.size() < 3 || (text[0] != '<' && text[0] != '>')) {
            return false;
        }
        const int k = FindName(kHeadDivisionNames, Trim(text.substr(1)));
        if (k < 0) {
            return false;
        }
        // Reverses the steps of HeadText: "> 1/4" finds entry 6, so the offset is 7/18 and the
        // value about 0.8889. The +1 is needed because step 0 is "STILL" and has no entry.
        const double offset = double(k + 1) / (2.0 * kHeadDivisionSteps);
        plain = text[0] == '<' ? 0.5 - offset : 0.5 + offset;
        return true;
    }
    }
    return false;
}

std::string ToneText(double v) {
    // FLAT covers 0.46 to 0.54 inclusive, a band around the centre instead of the single value
    // 0.5.
    return v < 0.46 ? "DARK" : (v > 0.54 ? "BRIGHT" : "FLAT");
}

} // namespace

// An empty list means that the row has no labels; both conversions below rely on that to move on
// to their other readings.
std::vector<std::string> HostValueLabels(int index) {
    const auto all = [](const auto& names) { return std::vector<std::string>(names.begin(), names.end()); };
    switch (index) {
    case param::kResonatorModel: return all(kModelNames);
    case kResonatorChord: return all(kChordNames);
    case param::kAutoDivision: return all(kDivisionNames);
    case param::kAutoTuringLength: return all(kTuringLengthNames);
    default: return {};
    }
}

std::string HostValueText(int index, double v, bool delaySynced) {
    // The bounds check must come before param_spec is dereferenced, and non-finite values are
    // stopped here because lround has no usable result for them.
    if (index < 0 || index >= param_count() || !std::isfinite(v)) {
        return {};
    }
    const ParamSpec& spec = *param_spec(index);
    if (const auto labels = HostValueLabels(index); !labels.empty()) {
        // Labels count from the row's minimum: with a minimum of 1, the value 1 shows the first
        // label. Values outside the list show the nearest end.
        const int i = std::clamp(int(std::lround(v - spec.min)), 0, int(labels.size()) - 1);
        return labels[std::size_t(i)];
    }
    if (std::strcmp(spec.unitKind, "boolean") == 0) {
        return v >= 0.5 ? "On" : "Off";
    }
    if (ExciterTime t{}; ExciterTimeOf(index, t)) {
        return FormatSeconds(ExciterTimeSeconds(float(v), t.maxSeconds, t.zeroAtStart));
    }
    if (IsHeadRow(index)) {
        return HeadText(HeadRoleOf(index), v);
    }
    switch (index) {
    case kCloudTone:
    case kDelayTone: return ToneText(v);
    case param::kAutoRateFree: return FormatSeconds(v);
    case kDelayTime:
        if (delaySynced) {
            // The 16 names sit at multiples of 1/15, so 0.4667 x 15 rounds to 7 and shows "1/4".
            // The clamp keeps the index within 0 to 15.
            return kDelayDivisionNames[std::size_t(std::lround(Clamp01(v) * 15.0))];
        }
        return FormatSeconds(kDelayShortestSeconds * std::pow(kDelayTimeRatio, Clamp01(v)));
    case kVocalGlide: return Printf("%.0f ms", v * 1000.0);
    case kVocalVibrato: return Printf("%.0f c", v * 50.0);
    default: break;
    }
    // Reached only by rows without a reading of their own; a stepped row with the range 0..1 is
    // also shown as a percentage, as this test comes first.
    if (spec.min == 0.0 && spec.max == 1.0) {
        return FormatPercent(v);
    }
    if (spec.stepped) {
        return std::to_string(std::lround(v));
    }
    // The unit ("ms") is the host's to add.
    return Printf("%.1f", v);
}

// Use plain only when this returns true, since a failed parse may already have overwritten it.
// Most readings do not limit the number to the row's range.
bool HostValueFromText(int index, const std::string& input, bool delaySynced, double& plain) {
    if (index < 0 || index >= param_count()) {
        return false;
    }
    const std::string text = Trim(input);
    const ParamSpec& spec = *param_spec(index);
    std::string rest;
    if (const auto labels = HostValueLabels(index); !labels.empty()) {
        // Exact first: chord names differ by case alone ("m9", "M9").
        for (const bool exact : {true, false}) {
            for (std::size_t i = 0; i < labels.size(); ++i) {
                // "M9" matches entry 8 in the exact pass; a caseless search alone would stop at
                // "m9", entry 5. The second pass then lets "maj" find "Maj".
                if (exact ? text == labels[i] : SameWord(text, labels[i].c_str())) {
                    plain = spec.min + double(i);
                    return true;
                }
            }
        }
        return false;
    }
    if (std::strcmp(spec.unitKind, "boolean") == 0) {
        if (SameWord(text, "On") || SameWord(text, "Off")) {
            plain = SameWord(text, "On") ? 1.0 : 0.0;
            return true;
        }
        return LeadingNumber(text, plain, rest) && rest.empty();
    }
    if (ExciterTime t{}; ExciterTimeOf(index, t)) {
        double seconds = 0.0;
        if (!ParseSeconds(text, seconds)) {
            return false;
        }
        // Zero is answered directly, so the logarithm below only sees positive times.
        if (seconds <= 0.0) {
            plain = 0.0;
            return true;
        }
        // Position on a logarithmic scale from 1 ms to the row's longest time. For the decay, 1 s
        // gives log(1000) / log(8000), about 0.77; times below 1 ms clamp to 0.
        plain = Clamp01(std::log(seconds / 0.001) / std::log(double(t.maxSeconds) / 0.001));
        return true;
    }
    if (IsHeadRow(index)) {
        return HeadFromText(HeadRoleOf(index), text, plain);
    }
    switch (index) {
    case kCloudTone:
    case kDelayTone:
        if (SameWord(text, "DARK") || SameWord(text, "FLAT") || SameWord(text, "BRIGHT")) {
            // Each word becomes a value inside its own band of ToneText, so it displays as the
            // same word, though 0.3 shown as DARK comes back as 0.25.
            plain = SameWord(text, "DARK") ? 0.25 : (SameWord(text, "FLAT") ? 0.5 : 0.75);
            return true;
        }
        return ParsePercent(text, plain);
    case param::kAutoRateFree: return ParseSeconds(text, plain);
    case kDelayTime: {
        // Division names count only while the delay is synced. Otherwise "1/4" goes on to
        // ParseSeconds, which reads 1 and refuses the rest, "/4".
        if (const int k = FindName(kDelayDivisionNames, text); k >= 0 && delaySynced) {
            plain = double(k) / 15.0;
            return true;
        }
        double seconds = 0.0;
        if (!ParseSeconds(text, seconds) || seconds <= 0.0) {
            return false;
        }
        // Inverse of the curve in HostValueText: 100 ms is 20 times the shortest time, and log(20)
        // / log(546) is about 0.475. A time typed while synced also lands here.
        plain = Clamp01(std::log(seconds / kDelayShortestSeconds) / std::log(kDelayTimeRatio));
        return true;
    }
    case kVocalGlide:
        if (!LeadingNumber(text, plain, rest) || !(rest.empty() || SameWord(rest, "ms"))) {
            return false;
        }
        // The value is held in seconds but shown in milliseconds, so a bare "80" means 80 ms and
        // gives 0.08.
        plain /= 1000.0;
        return true;
    case kVocalVibrato:
        if (!LeadingNumber(text, plain, rest) || !(rest.empty() || SameWord(rest, "c"))) {
            return false;
        }
        // A full value of 1 is shown as 50 c, so "25 c" gives 0.5.
        plain /= 50.0;
        return true;
    default: break;
    }
    if (spec.min == 0.0 && spec.max == 1.0) {
        return ParsePercent(text, plain);
    }
    // The number is kept unscaled: "ms" is accepted because the host may show it after the value,
    // and a stepped row gets no rounding here.
    return LeadingNumber(text, plain, rest) && (rest.empty() || SameWord(rest, "ms"));
}
