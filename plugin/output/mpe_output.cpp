/*
 * Turns a block's display events into MPE MIDI, giving a sounding note its own member channel so
 * that its bend moves no other note. The slot index is also the zero-based channel number, so it
 * goes straight into the status byte. Emit works in a fixed order: pending reset, zone
 * configuration, release after lost events, then the events themselves. A slot keeps the pitch of
 * its press, which later fixes the key of the note-off and the centre of its bends.
 */
#include "plugin/output/mpe_output.h"

#include "engine/display_event_ring.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr qvf::MidiMessage Message(int offset, int status, int data1, int data2) {
    return {offset, std::uint8_t(status), std::uint8_t(data1 & 0x7F), std::uint8_t(data2 & 0x7F)};
}

// MPE zone with 15 member channels, then a 48-semitone bend range on every member channel.
constexpr std::array<qvf::MidiMessage, MpeOutput::kConfigurationMessages> Configuration() {
    std::array<qvf::MidiMessage, MpeOutput::kConfigurationMessages> out{};
    int n = 0;
    // Selects a registered parameter, writes its value, then selects the null parameter 127/127 so
    // that a later stray data entry changes nothing. One master and 15 members make 16 calls of 6
    // messages, the 96 of the array size.
    const auto rpn = [&](int status, int lsb, int value) {
        out[std::size_t(n++)] = Message(0, status, 101, 0);
        out[std::size_t(n++)] = Message(0, status, 100, lsb);
        out[std::size_t(n++)] = Message(0, status, 6, value);
        out[std::size_t(n++)] = Message(0, status, 38, 0);
        out[std::size_t(n++)] = Message(0, status, 101, 127);
        out[std::size_t(n++)] = Message(0, status, 100, 127);
    };
    rpn(0xB0, 6, 15);
    for (int channel = 1; channel <= 15; ++channel) {
        rpn(0xB0 | channel, 0, 48);
    }
    return out;
}

// Built at compile time, so the audio thread never runs a guarded static initialisation.
constexpr auto kConfiguration = Configuration();

int PitchBend(float pitch, int note) {
    if (!std::isfinite(pitch)) {
        return 8192; // a pitch that is no number sounds as its fallback note, unbent
    }
    // Pitch 60.5 on note 60 gives 0.5 / 48 * 8192 + 8192 = 8277, sent as low bits 85 and high bits
    // 64. A bend of +48 would give 16384, one past the 14-bit range, hence the clamp.
    const double value = std::round((double(pitch) - note) / MpeOutput::kBendRangeSemitones * 8192.0 + 8192.0);
    return int(std::clamp(value, 0.0, 16383.0));
}

} // namespace

int MpeOutput::SoundingNote(float pitch) {
    return std::isfinite(pitch) ? std::clamp(int(std::lround(pitch)), 0, 127) : 60;
}

int MpeOutput::ActiveCount() const {
    return int(std::count_if(slots_.begin() + 1, slots_.end(), [](const Slot& s) { return s.active; }));
}

int MpeOutput::SlotFor(std::uint32_t noteId) const {
    for (int s = 1; s <= kMemberSlots; ++s) {
        if (slots_[std::size_t(s)].active && slots_[std::size_t(s)].noteId == noteId) {
            return s;
        }
    }
    return 0;
}

void MpeOutput::NoteOff(int slot, int offset, Send send, void* context) {
    Slot& s = slots_[std::size_t(slot)];
    send(context, Message(offset, 0x80 | slot, SoundingNote(s.pitch), 0));
    s.active = false;
}

void MpeOutput::ReleaseAll(int offset, Send send, void* context) {
    for (int s = 1; s <= kMemberSlots; ++s) {
        if (slots_[std::size_t(s)].active) {
            NoteOff(s, offset, send, context);
        }
    }
}

void MpeOutput::Emit(const DisplayEvent* events, int count, int frames, int overflowCount, Send send,
                     void* context) {
    if (send == nullptr) {
        return;
    }
    if (resetPending_) {
        resetPending_ = false;
        ReleaseAll(0, send, context);
        configured_ = false;
    }
    if (!configured_) {
        // The first message is a probe: if the host refuses it, configured_ stays false and the
        // next block tries again.
        if (send(context, kConfiguration[0])) {
            for (std::size_t i = 1; i < kConfiguration.size(); ++i) {
                send(context, kConfiguration[i]);
            }
            configured_ = true;
        }
    }
    // A changed count means events were dropped, perhaps releases among them, so the sounding
    // notes are ended rather than left hanging.
    if (overflowCount != lastOverflow_) {
        lastOverflow_ = overflowCount;
        ReleaseAll(0, send, context);
    }
    const int lastOffset = std::max(frames - 1, 0);
    for (int i = 0; events != nullptr && i < count; ++i) {
        const DisplayEvent& e = events[i];
        const int offset = std::min(lastOffset, int(e.sampleOffset));
        int slot = SlotFor(e.noteId);
        if (e.kind == display_event::kPress) {
            if (slot != 0) {
                slots_[std::size_t(slot)].pitch = e.pitch;
            } else {
                if (ActiveCount() == kMemberSlots) {
                    int oldest = 1;
                    for (int s = 2; s <= kMemberSlots; ++s) {
                        if (slots_[std::size_t(s)].serial < slots_[std::size_t(oldest)].serial) {
                            oldest = s;
                        }
                    }
                    NoteOff(oldest, offset, send, context);
                }
                slot = nextChannel_;
                // Ends because a slot is free by now. Searching on from the last channel used lets
                // a just-released one rest longest.
                while (slots_[std::size_t(slot)].active) {
                    slot = slot == kMemberSlots ? 1 : slot + 1;
                }
                nextChannel_ = slot == kMemberSlots ? 1 : slot + 1;
                slots_[std::size_t(slot)] = {true, e.noteId, e.pitch, ++serialCounter_};
            }
            const int note = SoundingNote(e.pitch);
            const int bend = PitchBend(e.pitch, note);
            // A note-on with velocity 0 means note-off in MIDI, so 0 is raised to 1.
            const int velocity = e.velocity == 0 ? 1 : std::min<int>(e.velocity, 127);
            // The bend goes first so that the note starts at its true pitch.
            send(context, Message(offset, 0xE0 | slot, bend & 0x7F, (bend >> 7) & 0x7F));
            send(context, Message(offset, 0x90 | slot, note, velocity));
        } else if (e.kind == display_event::kRelease) {
            if (slot != 0) {
                NoteOff(slot, offset, send, context);
            }
        } else if (slot != 0) {
            const int bend = PitchBend(e.pitch, SoundingNote(slots_[std::size_t(slot)].pitch));
            send(context, Message(offset, 0xE0 | slot, bend & 0x7F, (bend >> 7) & 0x7F));
        }
    }
}
