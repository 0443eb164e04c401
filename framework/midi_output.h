#pragma once

#include "framework/midi_message.h"

namespace qvf {

// Where a plug-in's MIDI output goes; the format binding implements it. Audio thread.
class MidiOutput {
public:
    virtual ~MidiOutput() = default;
    // A message at its offset in the current block; false when the host did not take it.
    virtual bool SendMidi(const MidiMessage& message) = 0;
};

} // namespace qvf
