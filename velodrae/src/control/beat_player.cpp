/*
 * Turns a repeating pattern of steps into timed segments, a short stretch ahead of the score time.
 * The caller passes the current time, the table of sounds and the score; a step that falls due is
 * looked up by symbol, built into a scratch list, shifted to its time and appended. next_step
 * carries the position from call to call, so a step is not scheduled twice.
 */
#include "control/beat_player.h"

#include <cmath>

namespace velodrae {
namespace {

constexpr double kLookAhead = 0.2;
constexpr double kUnpitchedNote = 69.0 - 29.0; // about 82.41 Hz

bool ValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t length = c < 0x80           ? 1
                                   : (c >> 5) == 0x6  ? 2
                                   : (c >> 4) == 0xE  ? 3
                                   : (c >> 3) == 0x1E ? 4
                                                      : 0;
        if (length == 0 || i + length > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

} // namespace

BeatPlayer::BeatPlayer(double shapeA, double shapeB) : shape_a_(shapeA), shape_b_(shapeB) {
    pattern.reserve(kPatternCapacity);
    scratch_.reserve(kScratchCapacity);
}

void BeatPlayer::Schedule(double now, std::span<const phonetics::BeatboxSound> sounds, Score& score) {
    const std::int64_t length = std::int64_t(pattern.size());
    if (length == 0) {
        return;
    }
    const double sixteenth = (60.0 / tempo_bpm) * 0.25;
    // Late steps count toward this limit too: they advance next_step without a sound, so catching
    // up after a long gap may take several calls.
    for (int n = 0; n < kMaxStepsPerCall; ++n) {
        const std::int64_t s = next_step;
        double t = double(s - start_step) * sixteenth + start_time;
        if (s % 2 != 0) {
            // At 96 bpm a sixteenth lasts 0.15625 s, so a swing of 0.5 delays odd steps by about
            // 0.039 s.
            t += swing * 0.5 * sixteenth;
        }
        if (t > now + kLookAhead) {
            break;
        }
        // Adding length before the second modulo keeps the index in range for a negative s: -1 in
        // a pattern of 8 gives 7.
        const BeatStep& step = pattern[std::size_t(((s % length) + length) % length)];
        if (step.kind != BeatStep::kRest && t >= now) {
            // The sound lasts through the rests that follow it.
            std::int64_t rests = 0;
            // Stopping at length - 1 ends the walk when this is the pattern's only sounding step.
            // A hit followed by two rests lasts three sixteenths.
            while (rests < length - 1 &&
                   pattern[std::size_t((((s + rests + 1) % length) + length) % length)].kind ==
                       BeatStep::kRest) {
                ++rests;
            }
            const phonetics::BeatboxSound* sound = nullptr;
            if (ValidUtf8(step.Symbol())) {
                for (const phonetics::BeatboxSound& row : sounds) {
                    if (row.symbol == step.Symbol()) {
                        sound = &row;
                        break;
                    }
                }
            }
            if (sound != nullptr && sound->build != nullptr) {
                const double note = step.kind == BeatStep::kPitched ? double(step.note) : kUnpitchedNote;
                const phonetics::BeatboxRequest request{440.0 * std::exp2((note - 69.0) / 12.0),
                                          sixteenth * double(1 + rests), step.level.value_or(1.0)};
                scratch_.clear();
                sound->build(shape_a_, shape_b_, request, scratch_);
                for (Segment& segment : scratch_) {
                    // Shifts the segments so that the sound's onset offset, not its own time zero,
                    // lands on t.
                    segment.start += t - sound->onset_offset_s;
                    segment.end += t - sound->onset_offset_s;
                }
                score.Append(scratch_);
            }
        }
        ++next_step;
    }
}

} // namespace velodrae
