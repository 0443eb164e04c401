/*
 * Computes the lookup tables once, during static initialisation, and reads the curves back by
 * clamped linear interpolation. Build fills one Tables object; the accessors differ only in the
 * array they read and the scale of the argument, while SemitonesToRatio reaches the two ratio
 * arrays through the exported pointers. Nothing writes the tables afterwards, so threads can share
 * them without locking. Static initialisers in other source files must not read them, because the
 * order between files is unspecified.
 */
#include "engine/sources/resonator_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace resonator_tables {
namespace {

constexpr int kCurveSize = 257;
constexpr int kRatioSteps = 256;
constexpr double kPi = 3.14159265358979323846;

struct Tables {
    std::array<float, kRatioSteps> ratioHigh{};
    std::array<float, kRatioSteps> ratioLow{};
    std::array<float, kCurveSize> stiffness{};
    std::array<float, kCurveSize> fourDecades{};
    std::array<float, kCurveSize> filterShift{};
    std::array<float, 129> fmQuantizer{};
    std::array<float, kSineSize + 1> sine{};
};

// Each of the 23 plateaus goes in three times, so interpolation stays flat across two steps of the
// table. The 69 values then grow to 128, one midpoint at a time; the first is 33, splitting the
// gap from 30 to 36.
std::array<float, 129> BuildFmQuantizer() {
    static constexpr float kPlateaus[] = {-12.0f,   -11.84f,  -6.0f,    -4.182f, 0.0f,     0.16f,
                                          6.0f,     7.818f,   9.6883f,  12.0f,   12.16f,   14.0391f,
                                          17.5132f, 18.0f,    19.0196f, 19.818f, 21.5098f, 24.0f,
                                          25.0196f, 26.8375f, 27.8631f, 30.0f,   36.0f};
    std::vector<float> values;
    for (float p : kPlateaus) {
        values.insert(values.end(), 3, p);
    }
    // Fill the largest gaps with midpoints so that the knob spends its travel on the plateaus.
    while (values.size() < 128) {
        std::size_t widest = 0;
        float widestStep = -1.0f;
        for (std::size_t i = 0; i + 1 < values.size(); ++i) {
            const float step = values[i + 1] - values[i];
            if (step > widestStep) {
                widestStep = step;
                widest = i;
            }
        }
        values.insert(values.begin() + std::ptrdiff_t(widest + 1),
                      0.5f * (values[widest] + values[widest + 1]));
    }
    // Repeats the top value as entry 128, which the interpolator reads at ratio 1.
    values.push_back(values.back());
    std::array<float, 129> table{};
    std::copy(values.begin(), values.end(), table.begin());
    return table;
}

Tables Build() {
    Tables t;
    for (int i = 0; i < kRatioSteps; ++i) {
        t.ratioHigh[std::size_t(i)] = float(std::pow(2.0, (i - 128) / 12.0));
        // 3072 is 12 * 256, so entry 255 stops just short of a whole semitone.
        t.ratioLow[std::size_t(i)] = float(std::pow(2.0, i / 3072.0));
    }
    for (int i = 0; i < kCurveSize; ++i) {
        const double g = i / 256.0;
        double s;
        if (g < 0.25) {
            s = -(0.25 - g) * 0.25;
        } else if (g < 0.3) {
            s = 0.0;
        } else if (g < 0.9) {
            // Runs from 0 at g = 0.3 to about 1 at 0.9, where the cosine branch starts at 1 and
            // climbs to 2.
            s = 0.01 * std::pow(10.0, 2.005 * (g - 0.3) / 0.6) - 0.01;
        } else {
            const double x = (g - 0.9) / 0.1;
            s = 1.5 - std::cos(kPi * x * x) / 2.0;
        }
        t.stiffness[std::size_t(i)] = float(s);
        t.fourDecades[std::size_t(i)] = float(std::pow(10.0, 4.0 * i / 256.0));
        t.filterShift[std::size_t(i)] = float(2.0 * std::atan(std::pow(2.0, -i / 12.0)) / (2.0 * kPi));
    }
    // Flattens the end of the curve, so a structure of 255/256 or more gives exactly 2.
    t.stiffness[kCurveSize - 2] = 2.0f;
    t.stiffness[kCurveSize - 1] = 2.0f;
    t.fmQuantizer = BuildFmQuantizer();
    for (int i = 0; i <= kSineSize; ++i) {
        t.sine[std::size_t(i)] = float(std::sin(2.0 * kPi * i / kSineSize));
    }
    return t;
}

const Tables kTables = Build();

// Linear interpolation into a table of size+1 entries indexed by x * size.
template <std::size_t N> float Interpolate(const std::array<float, N>& table, float x, float scale) {
    // The lower index stops one short of the last entry so that i + 1 stays valid: with 257
    // entries, x = 1 gives i = 255, t = 1 and returns entry 256.
    constexpr int kLast = int(N) - 2;
    const float position = SafeClamp(x * scale, 0.0f, float(kLast + 1));
    const int i = std::min(int(position), kLast);
    const float t = position - float(i);
    return table[std::size_t(i)] + (table[std::size_t(i + 1)] - table[std::size_t(i)]) * t;
}

} // namespace

const float* const kRatioHigh = &kTables.ratioHigh[0];
const float* const kRatioLow = &kTables.ratioLow[0];

float Stiffness(float structure) {
    return Interpolate(kTables.stiffness, structure, 256.0f);
}
float FourDecades(float damping) {
    return Interpolate(kTables.fourDecades, damping, 256.0f);
}
float FilterShift(float semitones) {
    return Interpolate(kTables.filterShift, semitones, 1.0f);
}
float FmRatioSemitones(float ratio) {
    return Interpolate(kTables.fmQuantizer, ratio, 128.0f);
}
const float* SineTable() {
    return kTables.sine.data();
}

} // namespace resonator_tables
