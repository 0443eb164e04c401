#pragma once
// The cloud and clock settings the widgets read by name, and the texts of clock-synced values:
// divisions of the tape, the head-position multiples and their limits. Pure; UI thread.
#include <string>

#include "bridge/clock_settings.h"

struct EditorBridge;

namespace qvskia {

struct CloudState {
    int engineMode = 0; // 0 grains, 1 loop, 2 stretch, 3 texture engine
    bool particlesClock = false;
    bool stretchHeadsLocked = false;
};

struct ClockState {
    bool particlesClock = false;
    int engineMode = 0;
    double bpm = 0.0;
    double bufferSeconds = 0.0;
    double sampleRate = 0.0;
    float cloudPosition = 0.0f;
};

CloudState ReadCloudState(const EditorBridge& bridge);
ClockState ReadClockState(const EditorBridge& bridge);

// The tempo divisions, longest first: names and lengths in beats.
inline constexpr int kDivisionCount = 16;
extern const char* const kDivisionNames[kDivisionCount];
double DivisionBeats(int index);

// The clock context of the state; unusable tempo, buffer or rate fall back to 120 BPM, 6 s, 48 kHz.
ClockContext ToClockContext(const ClockState& clock);
// The buffer a division must fit into: max(1e-6, buffer - 64 / rate) seconds.
double UsableSeconds(const ClockState& clock);
// The first division not longer than the usable buffer (15 when none fits).
int LongestFittingDivision(const ClockState& clock);

// The text of a clock-synced value of a kind (0 cloud position, 1 cloud size, 2 density, 3 head
// position, 4 loop length): a percentage unless the clock and the engine mode apply, else the
// division, marked " · max" or " · min" when the tape limits it.
std::string FormatLimitedValue(const ClockState& clock, int kind, double value);

namespace ParticleClock {
struct Period {
    int requested = 1; // 1..4 multiples of the cloud's delay
    int fit = 1;
    double seconds = 0.0; // the delay period
};
Period PeriodFor(const ClockState& clock, double x);
// True when a frozen loop leaves no room for the head's multiple.
bool IsDue(const ClockState& clock, double v, double cloudSize, bool frozen);
} // namespace ParticleClock

std::string FormatHeadPosition(const ClockState& clock, double v, double cloudSize, bool frozen);

} // namespace qvskia
