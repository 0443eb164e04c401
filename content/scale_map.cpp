/*
 * Turns steps, cells and ribbon positions into pitches from one of two sources: a pitch list when
 * one is held, otherwise a scale repeated every 12 semitones from the root. StepCount sets the
 * range for both steps and cells. engine_apply_scale hands the step notes to the engine;
 * RibbonVelocity does not use the map.
 */
#include "content/scale_map.h"

#include "engine/engine_api.h"

#include "content/pitch_context.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kMinPitchList = 2;
constexpr int kMaxVelocity = 124;
constexpr int kBaseVelocity = 35;
constexpr double kVelocityPerSpeed = 6.5;
constexpr int kNonFiniteVelocity = 30;

double ClampPosition(double position) {
    // NaN fails the comparison and becomes 0, so the index conversions never see it.
    return position > 0.0 ? std::min(position, 1.0) : 0.0;
}

int FloorDiv(int a, int b) {
    // Rounds toward minus infinity for a positive b: -1 / 7 gives -1, not 0.
    const int q = a / b;
    return (a % b != 0 && (a < 0)) ? q - 1 : q;
}

} // namespace

ScaleMap::ScaleMap(int root, int scale, int octaveCount, int grid, std::vector<float> list)
    : rootNote(root), scaleId(scale), octaves(octaveCount), gridMode(grid) {
    if (list.size() >= kMinPitchList) {
        pitches = std::move(list);
    }
}

int ScaleMap::DegreeNote(int degree) const {
    const std::vector<int>& intervals = BuiltinScaleIntervals(scaleId);
    const int n = int(intervals.size());
    // The second modulo brings negative degrees into range: in a seven-note scale, degree -1 takes
    // index 6, one octave down.
    const int index = ((degree % n) + n) % n;
    // Wide arithmetic: far degrees saturate instead of overflowing.
    const long long note = (long long)rootNote + intervals[std::size_t(index)] + 12LL * FloorDiv(degree, n);
    return int(std::clamp<long long>(note, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int ScaleMap::StepCount() const {
    if (!pitches.empty()) {
        return int(pitches.size()) - 1;
    }
    return int(BuiltinScaleIntervals(scaleId).size()) * octaves;
}

float ScaleMap::StepPitch(int step) const {
    if (!pitches.empty()) {
        return pitches[std::size_t(std::clamp(step, 0, int(pitches.size()) - 1))];
    }
    return float(DegreeNote(step));
}

int ScaleMap::StepNote(int step) const {
    if (!pitches.empty()) {
        const float pitch = StepPitch(step);
        return std::isfinite(pitch) ? int(std::lround(std::clamp(pitch, -1e6f, 1e6f))) : 0;
    }
    return DegreeNote(step);
}

int ScaleMap::StepAt(double position) const {
    const int s = StepCount();
    const double p = ClampPosition(position);
    // There are s + 1 stops, both ends included: with s = 14, position 0.5 gives floor(7.5) = 7,
    // and 1.0 gives 15, clamped to 14.
    return std::clamp(int(std::floor((s + 1) * p)), 0, std::max(s, 0));
}

float ScaleMap::PitchAt(double position) const {
    return float(rootNote + ClampPosition(position) * octaves * 12.0);
}

int ScaleMap::CellsPerStep() const {
    return gridMode == 0 ? 4 : (gridMode == 2 ? 16 : 8);
}

int ScaleMap::CellCount() const {
    return StepCount() * CellsPerStep();
}

int ScaleMap::CellAt(double position) const {
    const int c = CellCount();
    // Position 1.0 would give c, one past the last cell.
    return std::clamp(int(ClampPosition(position) * c), 0, std::max(c - 1, 0));
}

float ScaleMap::CellPitch(int cell) const {
    const int k = CellsPerStep();
    const int c = std::clamp(cell, 0, std::max(CellCount() - 1, 0));
    if (!pitches.empty()) {
        return pitches[std::size_t(std::min(c / k, int(pitches.size()) - 1))];
    }
    return float(DegreeNote(c / k));
}

bool ScaleMap::IsMajorGridLine(int cell) const {
    return cell % CellsPerStep() == 0;
}

int RibbonVelocity(double speed) {
    if (!std::isfinite(speed)) {
        return kNonFiniteVelocity;
    }
    // Speed 3 gives 35 + trunc(19.5) = 54. The cap is applied while v is still a double, so a huge
    // speed cannot overflow the int.
    const double v = kBaseVelocity + std::trunc(kVelocityPerSpeed * std::fabs(speed));
    return int(std::min(v, double(kMaxVelocity)));
}

void engine_apply_scale(void*, Engine* engine, const ScaleMap& map) {
    if (engine == nullptr) {
        return;
    }
    constexpr int kMaxNotes = 64;
    const int steps = std::max(0, map.StepCount());
    std::uint8_t notes[kMaxNotes] = {};
    // One more note than steps, because both ends count: a list of 5 pitches has 4 steps and 5
    // notes. Notes past 64 are dropped.
    const int count = std::min(steps + 1, kMaxNotes);
    for (int i = 0; i < count; ++i) {
        notes[i] = std::uint8_t(std::clamp(map.StepNote(i), 0, 127));
    }
    engine_set_auto_notes_from_bytes(engine, notes, count);
}
