#pragma once
// The plug-in's side of the bridge's getTelemetry: fills the editor's diagnostics snapshot from the
// engine readers, the patch, the audio thread's MIDI and block-timing rings and the bench state.
// UI thread.
struct DiagnosticsSnapshot;
class Quorvel;

// False (the record holds its defaults with the time set) without an engine, an active bench or a
// bench state. full: the bench shows its pages, not the meters overlay.
bool FillDiagnosticsSnapshot(Quorvel* plugin, DiagnosticsSnapshot* snapshot, bool full);
// The same with the steady clock's time given, for tests.
bool FillDiagnosticsSnapshotAt(Quorvel* plugin, DiagnosticsSnapshot* snapshot, bool full, double now);
