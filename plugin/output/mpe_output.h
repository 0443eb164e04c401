#pragma once

#include "framework/midi_message.h"

#include <array>
#include <cstdint>

struct DisplayEvent;

// The engine's notes as MPE MIDI: each sounding note gets a member channel of its own (2..16) so its
// fractional pitch travels as a per-note bend with a 48-semitone range. Audio thread only.
class MpeOutput {
public:
    static constexpr int kMemberSlots = 15;
    static constexpr int kConfigurationMessages = 96;
    static constexpr double kBendRangeSemitones = 48.0;

    // Sends one message; false when the host refused it.
    using Send = bool (*)(void* context, const qvf::MidiMessage& message);

    // Releases every sounding note and offers the configuration again on the next block.
    void RequestReset() { resetPending_ = true; }
    // One block: reset, configuration, lost-event release, then the events in order.
    void Emit(const DisplayEvent* events, int count, int frames, int overflowCount, Send send, void* context);

    bool Configured() const { return configured_; }
    int ActiveCount() const;

private:
    struct Slot {
        bool active = false;
        std::uint32_t noteId = 0;
        float pitch = 60.0f;
        std::uint64_t serial = 0;
    };

    void ReleaseAll(int offset, Send send, void* context);
    void NoteOff(int slot, int offset, Send send, void* context);
    int SlotFor(std::uint32_t noteId) const;
    static int SoundingNote(float pitch);

    std::array<Slot, 16> slots_{}; // slot 0 is the master channel and never holds a note
    int nextChannel_ = 1;
    std::uint64_t serialCounter_ = 0;
    int lastOverflow_ = 0;
    bool configured_ = false;
    bool resetPending_ = true;
};
