#pragma once

#include "engine/spsc_ring.h"

#include <array>
#include <cstdint>

// A note event of the engine for the editor's visuals and the MPE output (16 bytes, little-endian).
struct DisplayEvent {
    float pitch = 0.0f;        // fractional MIDI note
    std::uint32_t noteId = 0;  // serial of the press; a release carries the id of its press (0 none)
    std::uint8_t velocity = 0; // 1..127 for a press, 0 otherwise
    std::uint8_t source = 0;   // display_event::Source
    std::uint8_t kind = 0;     // display_event::Kind
    std::uint8_t reserved0 = 0;
    std::uint16_t sampleOffset = 0; // within the block; engine writers leave 0
    std::uint16_t reserved1 = 0;
};
static_assert(sizeof(DisplayEvent) == 16, "DisplayEvent is a 16-byte record");

namespace display_event {
enum Source : std::uint8_t { kParticleClock = 1, kEditor = 2, kStrum = 3 };
enum Kind : std::uint8_t { kPress = 0, kRelease = 1, kPitchChange = 2 };
inline constexpr int kRingCapacity = 256;
inline constexpr int kSideListCapacity = 64;
} // namespace display_event

// Ring of 256 events: one producer thread, one consumer thread.
using DisplayEventRing = SpscRing<DisplayEvent, display_event::kRingCapacity>;

// The 64 events the audio thread posts itself (particle-clock notes); audio thread only.
struct DisplayEventList {
    std::array<DisplayEvent, display_event::kSideListCapacity> entries{};
    int count = 0;

    bool Append(const DisplayEvent& event) {
        if (count >= display_event::kSideListCapacity) {
            return false;
        }
        entries[std::size_t(count++)] = event;
        return true;
    }
};
