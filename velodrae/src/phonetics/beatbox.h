#pragma once

#include "phonetics/segment.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velodrae::phonetics {

// What a beat step asks of a sound: its pitch, how long it may last and how loud.
struct BeatboxRequest {
    double pitch_hz = 0.0;
    double length_s = 0.0;
    double level = 1.0;
};

// Appends the segments of one sound, timed from 0, for the voice's clamped femaleness and childness.
// Reads only the built-in consonant table and appends at most kMaxBeatboxSegments, so once that table
// exists (force_phonetics_tables) it runs on the audio thread into a list with that capacity.
using BeatboxBuilder = void (*)(double femaleness, double childness, const BeatboxRequest& request,
                                std::vector<Segment>& out);

inline constexpr std::size_t kMaxBeatboxSegments = 16;

// One beatbox sound: the symbol a beat pattern names it by, its name and description, the time from
// the start of its segments to where a listener hears it begin, and its builder.
struct BeatboxSound {
    std::string_view symbol;
    std::string_view name;
    std::string_view description;
    double onset_offset_s = 0.0;
    BeatboxBuilder build = nullptr;
    std::uint8_t pitched = 0;   // follows the step's pitch
    std::uint8_t sustained = 0; // lasts as long as the step asks (through the rests after it)
};

// The ten sounds in their fixed order: "B" Kick, "t" Hi-hat, "tss" Open hat, "Pf" Snare, "K" Rimshot,
// "^K" Inward snare, "!" Tongue click, "P!" Lip pop, "kch" Crash, "m" Hum.
std::span<const BeatboxSound> beatbox_sounds();

} // namespace velodrae::phonetics
