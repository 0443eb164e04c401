/*
 * Packs short MIDI messages into a status byte and two data bytes, and unpacks them again. The
 * upper four bits of the status select the kind and the lower four the channel, counted from 0.
 * The static builders mask their arguments instead of clamping them, so a velocity of 128 wraps to
 * 0.
 */
#pragma once

#include <cstdint>

namespace qvf {

// A short MIDI message with its sample offset inside the block.
struct MidiMessage {
    enum class Kind { None, NoteOff, NoteOn, PolyAftertouch, ControlChange, ProgramChange, ChannelAftertouch,
                      PitchWheel, System };

    std::int32_t offset = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;

    // A status below 0x80, as in a default message, gives None. A note-on with velocity 0 still
    // gives NoteOn, although MIDI treats it as a note-off, so callers must check the velocity.
    Kind GetKind() const {
        switch (status >> 4) {
        case 0x8: return Kind::NoteOff;
        case 0x9: return Kind::NoteOn;
        case 0xA: return Kind::PolyAftertouch;
        case 0xB: return Kind::ControlChange;
        case 0xC: return Kind::ProgramChange;
        case 0xD: return Kind::ChannelAftertouch;
        case 0xE: return Kind::PitchWheel;
        case 0xF: return Kind::System;
        default: return Kind::None;
        }
    }
    // For System messages these bits select the message type, not a channel.
    int Channel() const { return status & 0x0F; }
    int NoteNumber() const { return data1 & 0x7F; }
    int Velocity() const { return data2 & 0x7F; }
    int ControlNumber() const { return data1 & 0x7F; }
    int ControlValue() const { return data2 & 0x7F; }
    // -8192..8191
    int PitchWheelValue() const { return ((data2 & 0x7F) << 7 | (data1 & 0x7F)) - 8192; }

    static MidiMessage NoteOn(int offset, int channel, int note, int velocity) {
        return {offset, std::uint8_t(0x90 | (channel & 0x0F)), std::uint8_t(note & 0x7F),
                std::uint8_t(velocity & 0x7F)};
    }
    static MidiMessage NoteOff(int offset, int channel, int note, int velocity = 0) {
        return {offset, std::uint8_t(0x80 | (channel & 0x0F)), std::uint8_t(note & 0x7F),
                std::uint8_t(velocity & 0x7F)};
    }
    static MidiMessage ControlChange(int offset, int channel, int controller, int value) {
        return {offset, std::uint8_t(0xB0 | (channel & 0x0F)), std::uint8_t(controller & 0x7F),
                std::uint8_t(value & 0x7F)};
    }
    // The centre 0 becomes 8192, sent as data1 0 and data2 64; -1 becomes 8191, sent as 127 and
    // 63.
    static MidiMessage PitchWheel(int offset, int channel, int value) {
        const int v = value + 8192;
        return {offset, std::uint8_t(0xE0 | (channel & 0x0F)), std::uint8_t(v & 0x7F),
                std::uint8_t((v >> 7) & 0x7F)};
    }
};

} // namespace qvf
