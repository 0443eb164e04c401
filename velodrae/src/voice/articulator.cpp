/*
 * Holds the range, speed and rest value of each articulator in one constant table, from which the
 * rest posture and the clamping are derived.
 */
#include "voice/articulator.h"

#include <algorithm>

namespace velodrae {

const std::array<ArticulatorSpec, kArticulatorCount>& ArticulatorTable() {
    // Row order is the slot order, since callers index by slot number; moving a row would give one
    // articulator another's limits.
    static const std::array<ArticulatorSpec, kArticulatorCount> table = {{
        {"jaw", -0.1, 2.6, 10.0, 0.6},
        {"tbX", 1.0, 4.8, 12.0, 2.9},
        {"tbY", 4.8, 9.2, 12.0, 6.85},
        {"ttX", 3.5, 8.0, 13.0, 6.45},
        {"ttY", 5.0, 10.8, 13.0, 7.3},
        {"ttCurl", 0.0, 1.0, 9.0, 0.0},
        {"root", -1.0, 1.0, 9.0, 0.0},
        {"lipAp", -0.4, 2.4, 11.0, 0.7},
        {"lipProt", -0.2, 1.5, 11.0, 0.2},
        {"lipWidth", 0.0, 1.0, 11.0, 0.5},
        {"labiodental", 0.0, 1.0, 10.0, 0.0},
        {"velum", -0.25, 1.4, 12.0, -0.15},
        {"larynx", -1.6, 1.6, 8.0, 0.0},
        {"aryepiglottic", 0.0, 1.0, 6.0, 0.0},
        {"ventricular", 0.0, 1.0, 6.0, 0.0},
        {"lateral", 0.0, 1.0, 10.0, 0.0},
        {"bladeDip", 0.0, 1.0, 9.0, 0.0},
    }};
    return table;
}

Articulation RestArticulation() {
    Articulation a{};
    const auto& table = ArticulatorTable();
    for (int i = 0; i < kArticulatorCount; ++i) {
        a[i] = table[i].rest;
    }
    return a;
}

double ClampArticulator(int index, double value) {
    // An index outside the table uses the nearest end row, so -1 acts as the jaw. A jaw value of
    // 3.0 comes back as 2.6, while a NaN value passes through.
    const auto& spec = ArticulatorTable()[std::size_t(std::clamp(index, 0, kArticulatorCount - 1))];
    return std::clamp(value, spec.min, spec.max);
}

} // namespace velodrae
