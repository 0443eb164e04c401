#pragma once

// String notes of the sympathetic models: detuned fifths and octaves chosen by the structure control
// (model 1) or chords from three chord tables, optionally quantised to a pitch list (model 4).

// Number of chords of a table kind at a polyphony.
int chord_count(int kind, int polyphony);

// Chord intervals in semitones; count entries (8 / polyphony) are written.
void chord_intervals(int kind, int polyphony, int chord, float* intervals, int count);

// Fills count string notes. parameter >= 2 selects chord (parameter - 2) of the table; below 2 it is
// the structure knob. pitchTable (may be null) lists allowed intervals above the note.
void SympatheticNotes(float tonic, float note, float parameter, int count, int chordTableKind, int polyphony,
                      const float* pitchTable, int pitchCount, float* notes);
