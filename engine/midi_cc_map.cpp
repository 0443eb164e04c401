#include "engine/midi_cc_map.h"

void MidiCcMap::Load(const char*) {}

bool MidiCcMap::Handle(int, int, int) { return false; }

void MidiCcMap::ProcessBlock(int, double) {}
