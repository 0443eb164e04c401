#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "control/score.h"
#include "phonetics/beatbox.h"

namespace velodrae {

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
    static constexpr std::size_t kScratchCapacity = phonetics::kMaxBeatboxSegments;
    static constexpr int kMaxStepsPerCall = 64;

    BeatPlayer(double shapeA, double shapeB);

    bool Active() const { return enabled && !pattern.empty(); }
    // Audio thread. Appends the sounds of the steps due within the look-ahead to the score; a step
    // names its sound by the symbol of a row of `sounds`.
    void Schedule(double now, std::span<const phonetics::BeatboxSound> sounds, Score& score);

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
