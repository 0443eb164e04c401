/*
 * Turns tempo and buffer settings into engine control values that land on musical note lengths.
 * BuildClockContext first resolves tempo, buffer length, mode and sample rate, and the later steps
 * read that context. QuantizeTime picks a division that fits the buffer, and MapSyncedValue
 * converts its seconds back into a normalised control value. ApplyClockSyncToEngine sends the
 * mapped controls to the engine, while BuildClockDesign runs the same mapping over evenly spaced
 * inputs to make the snap tables. Both must keep the same inversions, or snap points stop matching
 * the values sent.
 */
#include "bridge/host_clock.h"

#include "engine/engine_api.h"
#include "engine/engine_getters.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace host_clock {
// Must stay in descending order: QuantizeTime takes the first entry that fits as the longest one
// and treats a higher index as a shorter time.
const std::array<double, 16> kDivisionBeats = {16.0,       8.0,  4.0,   3.0,       2.0,  1.5,   4.0 / 3.0,  1.0,
                                               0.75,       2.0 / 3.0, 0.5, 0.375, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};
// The index counts steps away from the centre of a Div control, so index 0 holds the zero ratio.
const std::array<float, 10> kSpeedRatios = {0.0f, 64.0f, 32.0f, 16.0f, 8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f};
} // namespace host_clock

using namespace host_clock;

namespace {

constexpr double kMinTempo = 20.0;
constexpr double kMaxTempo = 300.0;
constexpr double kDefaultBufferSeconds = 6.0;
constexpr double kDefaultSampleRate = 48000.0;
constexpr double kTapeGuardFrames = 64.0;
// Multiplied by kSizeRange this gives 0.25, the quarter-buffer limit in QuantizeTime, so the
// logarithmic size curve runs from 0 at the floor to 1 at the limit. Change the three together.
constexpr double kSizeFloorFraction = 0.0008;
constexpr double kSizeRange = 312.5;
constexpr double kDensityFeedback = 0.85;
constexpr double kGrainFrames = 1024.0;

// Cuts off fractions, so 2.9 is mode 2, and a value such as 4 falls back to 0. The finite check
// comes first because converting NaN or infinity to int is undefined.
int TruncatedMode(float value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    const int mode = int(value);
    return mode >= 0 && mode <= 3 ? mode : 0;
}

bool NotZero(float value) { return std::isnan(value) || value != 0.0f; }

// The 1e-6 floor keeps the result positive when the buffer is shorter than the guard, since
// callers divide by it.
double UsableSeconds(const ClockContext& c) { return std::max(1e-6, c.bufferSeconds - kTapeGuardFrames / c.sampleRate); }

double DivisionSeconds(int index, double bpm) { return kDivisionBeats[std::size_t(index)] * 60.0 / bpm; }

bool KindApplies(const ClockContext& c, int kind) {
    switch (kind) {
    case kCloudPosition:
    case kHeadPosition: return c.mode == 1;
    case kCloudSize: return c.mode <= 1;
    case kCloudDensity: return c.mode == 3;
    case kLoopLength: return true;
    default: return false;
    }
}

// Delay of the quantised cloud position, limited to the usable buffer.
double CloudDelaySeconds(const ClockContext& c) {
    const double position = std::min<double>(c.cloudPosition, 1.0);
    return std::min(QuantizeTime(c, kCloudPosition, position).seconds, UsableSeconds(c));
}

// Places heads whole cloud delays apart; slots that no longer fit share the last offset that does.
// With 6 s usable and a 2 s delay, slots 0 to 3 give 1, 0.667, 0.333 and 0.333.
float HeadOffset(const ClockContext& c, int slot) {
    const double d = UsableSeconds(c);
    const double p = std::max(1e-9, CloudDelaySeconds(c));
    const double fits = std::max(1.0, std::floor(d / p));
    return float(1.0 - std::clamp((std::min(fits, double(slot + 1)) - 1.0) * p / d, 0.0, 1.0));
}

} // namespace

ClockContext BuildClockContext(const ClockSettings& s, const Engine* engine, double hostTempo, double sampleRate) {
    ClockContext c;
    // A finite, positive host tempo wins over the patch tempo; 120 stands in if the patch value is
    // not finite either.
    double t = std::isfinite(hostTempo) && hostTempo > 0.0 ? hostTempo : double(s.tempoBpm);
    if (!std::isfinite(t)) {
        t = 120.0;
    }
    t = std::clamp(t, kMinTempo, kMaxTempo);
    c.bpm = t;
    c.synced = s.particlesClock == 1.0f;
    // The clock or buffer sync makes the length follow the tempo: 4 beats at 120 bpm are 2 s.
    double d = (c.synced || NotZero(s.bufferSync)) ? double(s.bufferSyncBeats) * 60.0 / t : double(s.bufferLengthSeconds);
    const double capacity = engine_cloud_buffer_seconds(engine, TruncatedMode(s.cloudTapeMode));
    if (std::isfinite(capacity) && capacity > 0.0 && capacity < d) {
        d = capacity;
    }
    if (!std::isfinite(d) || d <= 0.0) {
        d = kDefaultBufferSeconds;
    }
    c.bufferSeconds = d;
    c.mode = TruncatedMode(s.cloudEngineMode);
    c.cloudPosition = s.cloudPosition;
    c.sampleRate = sampleRate > 0.0 ? sampleRate : kDefaultSampleRate;
    return c;
}

// Rounds the control to one of 16 divisions, then moves to a shorter one if that is too long for
// the limit of its kind.
QuantizedTime QuantizeTime(const ClockContext& c, int kind, double value) {
    const double b = c.bufferSeconds;
    const double r = c.sampleRate;
    double limit = UsableSeconds(c);
    if (kind == kCloudSize && c.mode == 0) {
        limit = b * 0.25;
    } else if (kind == kCloudDensity) {
        // Solves exp(-grain time / t) = 0.85 for t, the longest time that stays within the
        // feedback cap. At 48 kHz this is about 0.131 s, so at 120 bpm the longest division that
        // fits is a quarter beat, 0.125 s.
        limit = (kGrainFrames / r) / -std::log(kDensityFeedback);
    }
    // Cloud position 0 selects the longest division, while the other kinds reach it at 1.
    const double u = kind == kCloudPosition ? value : 1.0 - value;
    const double clamped = std::isnan(u) ? 0.0 : std::clamp(u, 0.0, 1.0);
    QuantizedTime q;
    q.requestedIndex = std::int32_t(std::round(clamped * 15.0));
    // If no division fits, the shortest is used and the limit below cuts its seconds.
    int fitting = 15;
    for (int i = 0; i < 16; ++i) {
        if (limit >= DivisionSeconds(i, c.bpm)) {
            fitting = i;
            break;
        }
    }
    q.usedIndex = std::max(q.requestedIndex, fitting);
    const double exact = DivisionSeconds(q.usedIndex, c.bpm);
    q.seconds = std::min(limit, exact);
    // Both floors are the times that the inverse curves in MapSyncedValue turn into 0.
    if (kind == kCloudSize && c.mode == 0) {
        q.seconds = std::max(q.seconds, b * kSizeFloorFraction);
    } else if (kind == kLoopLength || (kind == kCloudSize && c.mode == 1)) {
        q.seconds = std::max(q.seconds, 0.01 * UsableSeconds(c));
    }
    q.limit = limit;
    q.clamped = q.usedIndex != q.requestedIndex || std::fabs(q.seconds - exact) > 1e-9;
    return q;
}

// Leaves the value alone when the clock is off or the kind has no meaning in this mode. A negative
// loop length also passes through, so it is never quantised.
float MapSyncedValue(const ClockContext& c, int kind, float x) {
    if (!c.synced || !KindApplies(c, kind) || (kind == kLoopLength && x < 0.0f)) {
        return x;
    }
    const double d = UsableSeconds(c);
    const double t = QuantizeTime(c, kind, x).seconds;
    switch (kind) {
    case kCloudPosition: return float(1.0 - std::clamp(t / d, 0.0, 1.0));
    case kCloudSize:
        if (c.mode == 0) {
            return float(std::clamp(std::log(t / (c.bufferSeconds * kSizeFloorFraction)) / std::log(kSizeRange), 0.0, 1.0));
        }
        [[fallthrough]];
    // Inverts t/d = 0.01 + 0.99 * x^3: a time of 0.505 of the usable buffer gives the cube root of
    // 0.5, about 0.794. Cloud size in mode 1 shares this curve.
    case kLoopLength: return float(std::clamp(std::cbrt(std::max(0.0, (t / d - 0.01) / 0.99)), 0.0, 1.0));
    case kCloudDensity: {
        double g = std::min(std::exp(-(kGrainFrames / c.sampleRate) / std::max(1e-9, t)), kDensityFeedback);
        // Stretches 0.5..0.85 onto 0.5..1, so the feedback cap reaches the top of the control.
        g = g < 0.5 ? g : (g - 0.5) / 0.7 + 0.5;
        // The control value for zero feedback, about 0.495; results stay in the upper part of the
        // range.
        const double floor = (0.5 - 0.01) / 0.99;
        return float(std::max(std::clamp((g * 0.5 + 0.5 - 0.01) / 0.99, 0.0, 1.0), floor));
    }
    case kHeadPosition: {
        const int slot = int(std::round(std::clamp(double(x), 0.0, 1.0) * 3.0));
        return HeadOffset(c, slot);
    }
    default: return x;
    }
}

// Takes the nearest ratio, the larger one on a tie, and steps 1/18 per index away from 0.5. A
// ratio of 1 has index 7 and gives 0.889; -0.25 has index 9 and gives 0.
float SpeedRatioToNormalized(float x) {
    const float a = std::fabs(x);
    int best = 0;
    float bestDistance = std::fabs(kSpeedRatios[0] - a);
    for (int i = 1; i < 10; ++i) {
        const float distance = std::fabs(kSpeedRatios[std::size_t(i)] - a);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return 0.5f + (x < 0.0f ? -1.0f : 1.0f) * float(best) / 18.0f;
}

std::int32_t NormalizedToStepIndex(float x) {
    const float v = std::isnan(x) ? 1.0f : std::clamp(x, 0.0f, 1.0f);
    return std::int32_t(std::round(v * 18.0f));
}

// Steps 0 to 15 read the division table and 16 to 18 the three shorter values; 0.5 is step 9, two
// thirds of a beat.
float DivisionFromNormalized(float x) {
    const int i = NormalizedToStepIndex(x);
    if (i < 16) {
        return float(kDivisionBeats[std::size_t(i)]);
    }
    static constexpr float kShort[3] = {1.0f / 16.0f, 1.0f / 32.0f, 1.0f / 64.0f};
    return kShort[i - 16];
}

// Inverse of SpeedRatioToNormalized: 0.889 is 7 steps above the centre and returns 1.
float HeadDivisionRatio(double v) {
    const double w = 2.0 * (v - 0.5);
    const int i = std::clamp(int(std::round(std::fabs(w) * 9.0)), 0, 9);
    return float((w < 0.0 ? -1.0 : 1.0) * kSpeedRatios[std::size_t(i)]);
}

void ApplyClockSyncToEngine(Engine* engine, const ClockContext& c, const ClockSettings& s,
                            const ClockParamSnapshot& p) {
    engine_set_tempo(engine, float(c.bpm));
    engine_set_cloud_position(engine, 1.0f - MapSyncedValue(c, kCloudPosition, c.cloudPosition));
    engine_set_cloud_size(engine, MapSyncedValue(c, kCloudSize, p.cloudSize));
    engine_set_cloud_density(engine, MapSyncedValue(c, kCloudDensity, p.cloudDensity));
    // In mode 0 the raw density control also selects a beat division, separately from its mapped
    // value above; 0 is sent otherwise.
    engine_set_cloud_head_sync_time(engine, c.synced && c.mode == 0 ? DivisionFromNormalized(p.cloudDensity) : 0.0f);
    for (int h = 0; h < 3; ++h) {
        const auto i = std::size_t(h);
        engine_set_head_position(engine, h, 1.0f - MapSyncedValue(c, kHeadPosition, p.headPosition[i]));
        engine_set_head_loop_length(engine, h, MapSyncedValue(c, kLoopLength, p.loopLength[i]));
        engine_set_head_sync(engine, h, c.synced || NotZero(s.headSync[i]));
        engine_set_head_div_beats(engine, h, p.divisionRatio[i]);
        engine_notify_head_div(engine, h, SpeedRatioToNormalized(p.divisionRatio[i]));
    }
    engine_set_cloud_sync_enabled(engine, c.synced || NotZero(s.bufferSync));
    engine_set_cloud_loop_seconds(engine, s.bufferLengthSeconds);
    engine_set_cloud_loop_beats(engine, s.bufferSyncBeats);
}

// Points beyond kMaxPoints are dropped; the longest list built here has 19.
void SnapList::Add(float point, float value) {
    if (count < kMaxPoints) {
        points[std::size_t(count)] = point;
        values[std::size_t(count)] = value;
        ++count;
    }
}

namespace {

// Distinct values, sorted ascending; each value is its own target.
SnapList DistinctSorted(std::vector<float> values) {
    std::sort(values.begin(), values.end());
    // Needs the sort above, as unique removes only neighbouring duplicates. They arise when
    // several inputs are limited to the same division.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    SnapList list;
    for (float v : values) {
        list.Add(v, v);
    }
    return list;
}

SnapList SnapListFor(const ClockContext& c, int kind, bool invert) {
    if (!c.synced || !KindApplies(c, kind)) {
        return {};
    }
    const int n = kind == kHeadPosition ? 4 : 16;
    std::vector<float> values;
    for (int j = 0; j < n; ++j) {
        const float e = MapSyncedValue(c, kind, float(j) / float(n - 1));
        // Inverted for cloud position, to match the 1 - x that ApplyClockSyncToEngine sends.
        values.push_back(invert ? 1.0f - e : e);
    }
    return DistinctSorted(std::move(values));
}

} // namespace

// Slots whose condition fails stay empty. Head division lists also appear when just that head is
// synced, without the clock.
ClockDesign BuildClockDesign(const ClockContext& c, const ClockSettings& s) {
    ClockDesign design;
    design.slots[2] = SnapListFor(c, kCloudPosition, true);
    design.slots[0] = SnapListFor(c, kCloudSize, false);
    design.slots[1] = SnapListFor(c, kCloudDensity, false);
    static constexpr float kDivisionRatios[19] = {-0.25f, -0.5f, -1.0f, -2.0f, -4.0f, -8.0f, -16.0f,
                                                  -32.0f, -64.0f, 0.0f,  64.0f, 32.0f, 16.0f, 8.0f,
                                                  4.0f,   2.0f,  1.0f,  0.5f,  0.25f};
    for (int h = 0; h < 3; ++h) {
        if (c.synced && c.mode == 1) {
            std::vector<float> offsets;
            for (int m = 0; m < 4; ++m) {
                offsets.push_back(1.0f - HeadOffset(c, m));
            }
            design.slots[std::size_t(3 + h)] = DistinctSorted(std::move(offsets));
        }
        if (c.synced) {
            design.slots[std::size_t(9 + h)] = SnapListFor(c, kLoopLength, false);
        }
        if (c.synced || NotZero(s.headSync[std::size_t(h)])) {
            SnapList& division = design.slots[std::size_t(6 + h)];
            for (float ratio : kDivisionRatios) {
                // Unlike the other lists, point and value differ here: the point is the control
                // position and the value its ratio.
                division.Add(ratio == 0.0f ? 0.5f : SpeedRatioToNormalized(ratio), ratio);
            }
        }
    }
    return design;
}

void ComputeClockDesign(Engine* engine, const ClockContext& c, const ClockSettings& s) {
    const ClockDesign design = BuildClockDesign(c, s);
    // Empty lists are sent too, with a count of 0, so a slot that has stopped applying is not
    // skipped.
    for (int slot = 0; slot < ClockDesign::kSlots; ++slot) {
        const SnapList& list = design.slots[std::size_t(slot)];
        engine_set_snap_points(engine, slot, list.points.data(), list.values.data(), list.count);
    }
}
