/*
 * Turns named bridge values into a clock state and formats synced values from it. Reading keeps
 * the raw numbers; ToClockContext replaces unusable ones, and the calculations go through it
 * before dividing. A higher division index means a shorter length, so taking the larger of two
 * indices picks the shorter division.
 */
#include "editor/widgets/clock_state.h"

#include <algorithm>
#include <cmath>

#include "bridge/host_clock.h"
#include "drawing/drawing_helpers.h"
#include "editor/widgets/named_values.h"

namespace qvskia {

namespace {
constexpr double kTapeGuardFrames = 64.0;
// Tolerance for comparing lengths, used for both seconds and beats.
constexpr double kExact = 1e-9;
constexpr double kLoopSpanFraction = 0.9375;
constexpr double kLoopFloorFraction = 0.01;
const char* const kMaxMark = " \xC2\xB7 max";
const char* const kMinMark = " \xC2\xB7 min";

// Two beats at 120 BPM last 1 second. Callers pass the tempo from ToClockContext, so it is never
// zero.
double DivisionSeconds(int index, double bpm) {
    return DivisionBeats(index) * 60.0 / bpm;
}

// Kinds 0 and 3 need mode 1, kind 1 needs mode 0 or 1, and kind 2 needs mode 3. An unknown kind
// falls back to a percentage.
bool KindShowsDivision(const ClockState& c, int kind) {
    switch (kind) {
    case 0:
    case 3:
        return c.engineMode == 1;
    case 1:
        return c.engineMode <= 1;
    case 2:
        return c.engineMode == 3;
    case 4:
        return true;
    default:
        return false;
    }
}
} // namespace

// Shares its index with the beat table in host_clock, so the order of the two must agree.
const char* const kDivisionNames[kDivisionCount] = {"4/1",  "2/1",  "1/1",   "1/2D", "1/2", "1/4D",
                                                    "1/2T", "1/4",  "1/8D",  "1/4T", "1/8", "1/16D",
                                                    "1/8T", "1/16", "1/16T", "1/32"};

double DivisionBeats(int index) {
    return host_clock::kDivisionBeats[std::size_t(std::clamp(index, 0, kDivisionCount - 1))];
}

CloudState ReadCloudState(const EditorBridge& bridge) {
    CloudState s;
    s.engineMode = NamedInt(bridge, "cloudEngineMode");
    s.particlesClock = NamedFlag(bridge, "particlesClock");
    s.stretchHeadsLocked = NamedFlag(bridge, "stretchHeadsLocked");
    return s;
}

ClockState ReadClockState(const EditorBridge& bridge) {
    ClockState s;
    s.particlesClock = NamedFlag(bridge, "particlesClock");
    s.engineMode = NamedInt(bridge, "cloudEngineMode");
    s.bpm = NamedValue(bridge, "__clockBpm");
    s.bufferSeconds = NamedValue(bridge, "__clockBufferSeconds");
    s.sampleRate = NamedValue(bridge, "__clockSampleRate");
    s.cloudPosition = float(NamedValue(bridge, "cloudPosition"));
    return s;
}

ClockContext ToClockContext(const ClockState& clock) {
    // Rejects NaN, infinity, zero and negative numbers. The cloud position is checked only for
    // being finite, since zero is a valid position.
    auto usable = [](double v, double fallback) { return std::isfinite(v) && v > 0.0 ? v : fallback; };
    ClockContext c;
    c.synced = clock.particlesClock;
    c.mode = clock.engineMode;
    c.bpm = usable(clock.bpm, 120.0);
    c.bufferSeconds = usable(clock.bufferSeconds, 6.0);
    c.sampleRate = usable(clock.sampleRate, 48000.0);
    c.cloudPosition = std::isfinite(clock.cloudPosition) ? clock.cloudPosition : 0.0f;
    return c;
}

double UsableSeconds(const ClockState& clock) {
    const ClockContext c = ToClockContext(clock);
    // With 6 s at 48 kHz the guard takes about 0.0013 s, leaving 5.9987. The floor keeps later
    // divisions by this value away from zero.
    return std::max(1e-6, c.bufferSeconds - kTapeGuardFrames / c.sampleRate);
}

int LongestFittingDivision(const ClockState& clock) {
    const double usable = UsableSeconds(clock);
    const double bpm = ToClockContext(clock).bpm;
    // The first hit is the longest. At 120 BPM in that buffer, 16 beats take 8 s and are passed
    // over, while 8 beats take 4 s and fit.
    for (int i = 0; i < kDivisionCount; ++i)
        if (DivisionSeconds(i, bpm) <= usable)
            return i;
    return kDivisionCount - 1;
}

std::string FormatLimitedValue(const ClockState& clock, int kind, double value) {
    if (!clock.particlesClock || !KindShowsDivision(clock, kind))
        return FormatPercent(value);
    const ClockContext c = ToClockContext(clock);
    const QuantizedTime q = QuantizeTime(c, kind, Clamp01(value));
    const double length = DivisionSeconds(q.usedIndex, c.bpm);
    std::string text = kDivisionNames[std::clamp(q.usedIndex, 0, kDivisionCount - 1)];
    // A mark appears when the time was clamped or differs from the division's nominal length. A
    // changed index or a shortened time means max; otherwise the time was raised, which means min.
    if (q.clamped || std::fabs(q.seconds - length) > kExact)
        text += (q.usedIndex != q.requestedIndex || length > q.seconds) ? kMaxMark : kMinMark;
    return text;
}

namespace ParticleClock {

Period PeriodFor(const ClockState& clock, double x) {
    const ClockContext c = ToClockContext(clock);
    const double usable = UsableSeconds(clock);
    Period p;
    // Maps 0..1 to 1..4; 0.5 rounds up to 3.
    p.requested = int(std::lround(Clamp01(x) * 3.0)) + 1;
    const int g = int(std::lround(Clamp01(double(c.cloudPosition)) * 15.0));
    p.seconds = DivisionSeconds(std::max(g, LongestFittingDivision(clock)), c.bpm);
    // Counts whole periods in the buffer: 5.9987 s holds two of 2 s, so a request for 3 is cut to
    // 2. Limiting the period to the buffer keeps the count at 1 when no division fits.
    const double fit = std::max(1.0, std::floor(usable / std::min(usable, p.seconds)));
    p.fit = std::min(int(fit), p.requested);
    return p;
}

bool IsDue(const ClockState& clock, double v, double cloudSize, bool frozen) {
    if (!frozen || !clock.particlesClock || clock.engineMode != 1)
        return false;
    const ClockContext c = ToClockContext(clock);
    const double usable = UsableSeconds(clock);
    const Period p = PeriodFor(clock, Clamp01(v));
    // Two periods of 2 s need 3.75 s plus the guard, about 3.7513 s.
    const double span =
        std::min(usable, p.seconds) * p.fit * kLoopSpanFraction + kTapeGuardFrames / c.sampleRate;
    // The size runs backwards: 1 asks for index 0, the longest loop, and 0 for index 15.
    const int loopIndex =
        std::max(int(std::lround((1.0 - Clamp01(cloudSize)) * 15.0)), LongestFittingDivision(clock));
    const double length = std::min(usable, DivisionSeconds(loopIndex, c.bpm));
    // In a usable 5.9987 s, a 2 s loop with that span needs 5.7513 and fits; a 4 s loop does not,
    // so the result is true.
    return usable <= std::max(length, kLoopFloorFraction * usable) + span;
}

} // namespace ParticleClock

std::string FormatHeadPosition(const ClockState& clock, double v, double cloudSize, bool frozen) {
    if (!clock.particlesClock || clock.engineMode != 1)
        return FormatPercent(v);
    const ClockContext c = ToClockContext(clock);
    const ParticleClock::Period p = ParticleClock::PeriodFor(clock, Clamp01(v));
    const QuantizedTime q = QuantizeTime(c, 0, c.cloudPosition);
    std::string text = std::to_string(p.fit) + "x";
    // Either limit marks the text: too few periods fit, or the frozen loop leaves no room.
    if (p.fit != p.requested || ParticleClock::IsDue(clock, v, cloudSize, frozen))
        return text + kMaxMark;
    if (!q.clamped && std::fabs(q.seconds - DivisionSeconds(q.usedIndex, c.bpm)) <= kExact) {
        // Names the total delay if a division has that length: twice 2 beats looks for 4 beats.
        // With no match the bare multiple is returned.
        const double beats = p.fit * DivisionBeats(q.usedIndex);
        for (int i = 0; i < kDivisionCount; ++i)
            if (std::fabs(DivisionBeats(i) - beats) <= kExact)
                return text + " \xC2\xB7 " + kDivisionNames[i];
    }
    return text;
}

} // namespace qvskia
