#pragma once

// A small MTS-ESP client: it loads the master library at run time and asks it for note frequencies.
// Without the library (or without a master) a client reports no master and the instrument keeps its
// own tuning. UI thread for registration; the queries read the master's table and may run anywhere.

struct MTSClient;

// Where the master library is looked for; null or empty restores kMtsEspDefaultLibrary. Affects
// clients registered afterwards.
inline constexpr const char* kMtsEspDefaultLibrary = "/usr/local/lib/libMTS.so";
void SetMtsEspLibraryPath(const char* path);

// Always gives a client (null only when out of memory); it works without a library.
MTSClient* MTS_RegisterClient();
void MTS_DeregisterClient(MTSClient* client); // null is ignored
bool MTS_HasMaster(const MTSClient* client);
// Frequency in Hz of a MIDI note from the master, or of 12-tone equal temperament at 440 Hz without
// one. The channel is accepted for the master's interface; -1 means none.
double MTS_NoteToFrequency(const MTSClient* client, char midiNote, char midiChannel);
