#pragma once
// The Signal Bench (skin 17): a diagnostic dashboard drawn with the canvas from the editor's
// diagnostics snapshot and bench history. Full mode draws the whole bench on a 1280 x 760 design
// scaled into the rect; otherwise a compact meters overlay at the rect's own size. UI thread.
#include "gfx/canvas.h"
#include "gfx/rect.h"
#include "telemetry/bench_history.h"
#include "telemetry/diagnostics_snapshot.h"

inline constexpr float kBenchDesignWidth = 1280.0f;
inline constexpr float kBenchDesignHeight = 760.0f;

// Advances the history from the snapshot, then draws; nothing without a canvas or on an empty rect.
void DrawSignalBenchSkin(gfx::Canvas* canvas, const gfx::Rect& rect, const DiagnosticsSnapshot& snapshot,
                         BenchHistory& history, bool full);

// Stores the pointer over the visual rect in bench design coordinates (what the hover box reads).
void SetBenchPointer(BenchHistory& history, const gfx::Rect& rect, float x, float y, bool full);

// A press on the bench: stores the pointer and, on a lane row, toggles the selected lane (the same
// lane again selects none). A wheel over the full bench's MIDI list scrolls it 3 lines a notch
// (forward = positive notches), within 0..37. Both read the pointer in design units.
void BenchPress(BenchHistory& history, const gfx::Rect& rect, float x, float y, bool full);
void BenchWheel(BenchHistory& history, const gfx::Rect& rect, float x, float y, bool full, int notches);
// The lane row under a design-unit point, or -1.
int BenchLaneAt(float width, float height, bool full, float x, float y);

// The pages, in design units.
void DrawSignalBench(gfx::Canvas* canvas, const DiagnosticsSnapshot& s, const BenchHistory& h);
void DrawBenchPanel(gfx::Canvas* canvas, const gfx::Rect& rect, const char* title, const char* subtitle);
void DrawBenchSignalChainPage(gfx::Canvas* canvas, const DiagnosticsSnapshot& s, const BenchHistory& h);
void DrawBenchModulationPage(gfx::Canvas* canvas, const DiagnosticsSnapshot& s, const BenchHistory& h);
void DrawBenchNotesPage(gfx::Canvas* canvas, const DiagnosticsSnapshot& s, const BenchHistory& h);
void DrawBenchGrainsPage(gfx::Canvas* canvas, const DiagnosticsSnapshot& s);
void DrawBenchSpectrumPage(gfx::Canvas* canvas, const DiagnosticsSnapshot& s, const BenchHistory& h);
void DrawBenchSystemPage(gfx::Canvas* canvas, const DiagnosticsSnapshot& s);
void DrawBenchMetersOverlay(gfx::Canvas* canvas, float width, float height, const DiagnosticsSnapshot& s,
                            const BenchHistory& h);
void DrawBenchHoverDetails(gfx::Canvas* canvas, float width, float height, bool full, const DiagnosticsSnapshot& s,
                           const BenchHistory& h);

// Parts shared by the pages and the overlay.
float BenchMeterFromDb(float db);
void DrawBenchMeterColumn(gfx::Canvas* canvas, const gfx::Rect& rect, const BenchMeter& meter, bool tapPresent,
                          bool rmsAvailable);
void DrawBenchTapWave(gfx::Canvas* canvas, const gfx::Rect& rect, const StageTapMeter& stage, std::uint32_t accent);
void DrawBenchBloomMeter(gfx::Canvas* canvas, float x, float y, float w, float h, const DiagnosticsSnapshot& s,
                         bool full);
void DrawBenchModLane(gfx::Canvas* canvas, const gfx::Rect& rect, int slot, const DiagnosticsSnapshot& s,
                      const BenchHistory& h);
void DrawBenchNoteRoll(gfx::Canvas* canvas, const gfx::Rect& rect, const DiagnosticsSnapshot& s,
                       const BenchHistory& h, float windowSeconds, bool grid);
void DrawBenchVoiceRow(gfx::Canvas* canvas, const gfx::Rect& rect, int voice, const DiagnosticsSnapshot& s);
void DrawBenchStepGrid(gfx::Canvas* canvas, const gfx::Rect& rect, const DiagnosticsSnapshot& s, bool playhead);
void DrawBenchSpectrum(gfx::Canvas* canvas, const gfx::Rect& rect, const DiagnosticsSnapshot& s, bool labels);
void DrawBenchStereoScope(gfx::Canvas* canvas, const gfx::Rect& rect, const DiagnosticsSnapshot& s, bool labels);
void DrawBenchStatusStrip(gfx::Canvas* canvas, float width, float height, const DiagnosticsSnapshot& s,
                          const BenchHistory& h);

// Pitch rounded (60 when not finite), clamped to 0..127, as "C4".
void FormatNoteName(char* buffer, int size, float pitch);
// The octave bar level of g = 0..7 (62.5 Hz .. 8 kHz) from the bands, -120 without bands.
float BenchOctaveLevel(const DiagnosticsSnapshot& s, int g);

// The three lines of the hover box for a pointer at (x, y); false when nothing is under it.
struct BenchHoverText {
    char title[96] = {};
    char detail[96] = {};
    char note[96] = {};
};
bool BenchHoverLines(float width, float height, bool full, float x, float y, const DiagnosticsSnapshot& s,
                     const BenchHistory& h, BenchHoverText& out);
