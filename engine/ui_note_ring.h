#pragma once

#include "engine/spsc_ring.h"

#include <cstdint>

// A note change made on the UI thread (editor keyboard, ribbon, visual strum). The resonator parts'
// own event rings belong to the audio thread, so these travel through their own ring and the audio
// thread carries them out at the start of each block, in order.
struct UiNoteCommand {
    enum Kind : std::uint8_t { kNoteOn, kNoteOff, kRibbon, kStrum, kStrumRelease };
    Kind kind = kNoteOn;
    std::int32_t velocity = 0; // note-on and strum
    float pitch = 0.0f;
};

using UiNoteRing = SpscRing<UiNoteCommand, 256>;
