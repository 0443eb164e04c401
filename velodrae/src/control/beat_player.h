#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "control/score.h"

namespace velodrae {

// What a beat sound's builder is asked to make.
struct BeatRequest {
    double pitch_hz = 0.0;
    double length_s = 0.0;
    double level = 1.0;
};

// One row of a beat sound table: its symbol, the time from the start of its segments to its perceived
// onset, and the builder that appends its segments (timed from 0) for the two voice-shape values.
struct BeatSound {
    std::string_view symbol;
    double onset_offset_s = 0.0;
    void (*build)(double shapeA, double shapeB, const BeatRequest& request,
                  std::vector<Segment>& out) = nullptr;
};

struct BeatStep {
    enum Kind : std::uint8_t { kUnpitched = 0, kPitched = 1, kRest = 2 };
    static constexpr std::size_t kSymbolBytes = 24;

    Kind kind = kUnpitched;
    std::int64_t note = 60;
    std::optional<double> level;
    char symbol[kSymbolBytes] = {};
    std::uint8_t symbol_size = 0;

    std::string_view Symbol() const { return {symbol, symbol_size}; }
};

// Schedules a pattern of beat sounds a sixteenth note apart into a score, 200 ms ahead of the score
// time. Idle unless enabled with a pattern; nothing in the voice interface enables it.
class BeatPlayer {
public:
    static constexpr std::size_t kPatternCapacity = 128;
    static constexpr std::size_t kScratchCapacity = 16;
    static constexpr int kMaxStepsPerCall = 64;

    BeatPlayer(double shapeA, double shapeB);

    bool Active() const { return enabled && !pattern.empty(); }
    // Audio thread. Appends the sounds of the steps due within the look-ahead to the score.
    void Schedule(double now, std::span<const BeatSound> sounds, Score& score);

    bool enabled = false;
    std::vector<BeatStep> pattern;
    double tempo_bpm = 96.0;
    double swing = 0.0;
    double start_time = 0.0;
    std::int64_t start_step = 0;
    std::int64_t next_step = 0;

private:
    double shape_a_;
    double shape_b_;
    std::vector<Segment> scratch_;
};

} // namespace velodrae
