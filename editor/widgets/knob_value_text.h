#pragma once
// The short texts under the knobs: percentages for most parameters, and the musical meaning of the
// value where it has one (exciter times, head speeds, intervals, divisions, chords, tone words).
// Pure functions of what the editor reads; UI thread.
#include <functional>
#include <string>
#include <vector>

#include "editor/widgets/clock_state.h"

namespace qvskia {

namespace knob_text {
// Exciter and delay times: "%.1f ms" below a second, else "%.2f s".
std::string FormatSeconds(double seconds);
} // namespace knob_text

std::string FormatHeadDivision(double v);
// A head pitch of n semitones as a step of the tuning ladder (empty ladder: a signed number).
std::string FormatHeadPitch(int n, const std::vector<float>& ladder, int degreesPerPeriod);

// What a knob's text reads besides its own value.
struct KnobTextSources {
    std::function<double(int index)> paramPlain;                     // another parameter's plain value
    std::function<double(const char* name)> namedValue;              // a value by name, slot -1
    std::function<std::string(int index, double plain)> displayText; // the parameter's own text
    std::function<std::string(int index)> unitLabel;
    ClockState clock;
    const std::vector<float>* ladder = nullptr;
    int degreesPerPeriod = 12;
};

// The text of parameter `index` at its plain value.
std::string KnobValueText(int index, double plain, const KnobTextSources& sources);

// The vocal knobs' own texts: glide in ms, vibrato in cents, others as percentages.
std::string VocalParamValueText(int index, double plain);
// The vocal body morph: MALE, M>F n%, FEMALE, F>C n%, CHILD.
std::string VocalBodyText(double v);

} // namespace qvskia
