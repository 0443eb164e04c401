// Notes and time: the note roll, the four voices, the MIDI list and the auto-player's pattern.
#include "skins/signal_bench/bench_drawing.h"
#include "skins/signal_bench/signal_bench.h"
#include "telemetry/diagnostics_analysis.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace bench;

namespace {

// Rows stand 12 px apart from y 710, so the third, at 734, is the last that fits the clip ending
// at 742. The scroll limit uses this count too, so the oldest entry stops at the bottom row.
constexpr int kMidiLinesShown = 3;
// The roll spans pitches 50 to 90. A pitch of 70 lands halfway up, and pitches outside the span
// are pinned to the nearer edge, not dropped.
constexpr float kRollLowPitch = 50.0f;
constexpr float kRollPitchSpan = 40.0f;

bool DriftMode(const DiagnosticsSnapshot& s) {
    return s.sequencerValid != 0 && s.autoMode == 2.0f;
}

} // namespace

// Rounds to the nearest semitone, so 60.6 prints as note 61. A non-finite pitch becomes 60 and the
// result is held to 0..127 before the name lookup. Text longer than size is cut, not overrun.
void FormatNoteName(char* buffer, int size, float pitch) {
    const float p = std::isfinite(pitch) ? pitch : 60.0f;
    const int note = int(std::clamp(std::lround(p), 0L, 127L));
    std::snprintf(buffer, std::size_t(size), "%s%d", NoteNameOf(note), NoteOctaveOf(note));
}

// Time runs leftwards from "now" at the right edge: x is right minus age / window times the width.
// The window is in seconds and must be above zero, since it divides each age.
void DrawBenchNoteRoll(gfx::Canvas* c, const gfx::Rect& r, const DiagnosticsSnapshot& s, const BenchHistory& h,
                       float window, bool grid) {
    Fill(c, r.left, r.top, r.right, r.bottom, kWell);
    const float w = r.Width();
    const float ht = r.Height();
    if (grid) {
        for (int k = 0; k <= 42; k += 2) {
            const float y = r.bottom - (k / 42.0f) * ht;
            Line(c, r.left, y, r.right, y, 0x992C2D31, 0.5f, true);
        }
        for (float sec = 0; sec <= window; sec += 2) {
            const float x = r.right - sec * w / window;
            Line(c, x, r.top, x, r.bottom, kBorder, 0.6f, false);
        }
    }
    for (const BenchVoiceRow& row : h.voiceRows) {
        // Written as a negated test so that a NaN end is skipped along with zero. A row that ended
        // before the window began has nothing left to show.
        if (!(row.end > 0.0) || s.time - row.end > window) {
            continue;
        }
        // With a 10 s window, a note begun 12 s ago would start left of the roll, so its start is
        // held at the left edge. An open row runs to the right edge whatever its end says, and
        // very short notes keep 1.5 px to stay visible.
        const float x0 = std::max(r.right - float((s.time - row.start) / window) * w, r.left);
        const float x1 = row.open != 0 ? r.right : r.right - float((s.time - row.end) / window) * w;
        const float width = std::max(x1 - x0, 1.5f);
        const float pitch = std::isfinite(row.pitch) ? row.pitch : 60.0f;
        const float u = Clamp01((pitch - kRollLowPitch) / kRollPitchSpan);
        // At u = 0 the mark's top is 2 px above the bottom edge; at u = 1 it is 1 px below the top
        // edge.
        const float top = r.bottom - (ht - 3) * u - 2;
        // autoSource matters only for host MIDI rows; other rows take the third colour. Velocity
        // moves the alpha from 0.6 to 1.0, so the softest note still shows.
        const std::uint32_t rgb = row.hostMidi != 0 ? (row.autoSource != 0 ? 0xD4A44A : 0xDF6A3C) : 0xB8A98B;
        Fill(c, x0, top, x0 + width, top + (grid ? 2.5f : 2.0f), WithAlpha(rgb, 0.6f + 0.4f * Clamp01(row.velocity)));
    }
}

void DrawBenchVoiceRow(gfx::Canvas* c, const gfx::Rect& r, int voice, const DiagnosticsSnapshot& s) {
    const VoiceView& v = s.voices[std::clamp(voice, 0, kBenchVoices - 1)];
    const float mid = 0.5f * (r.top + r.bottom);
    const bool valid = s.voicesValid != 0;
    // The dot follows the gate while the name follows the active flag, so a released voice that is
    // still active keeps its name beside an unlit dot.
    Dot(c, r.left + 3, mid, 2.2f, valid && v.gate != 0 ? kAccent : kBorder);
    char name[16] = "--";
    if (valid && v.active != 0) {
        FormatNoteName(name, sizeof name, v.pitch);
    }
    Text(c, name, r.left + 10, mid + 3, RowTextSize(8, r.Height()), kSecondary);
    Fill(c, r.left + 43, mid - 2, r.right, mid + 2, kBorder);
    if (v.active != 0) {
        const float e = Clamp01(v.energy);
        if (e > 0.0f) {
            Fill(c, r.left + 43, mid - 2, r.left + 43 + e * (r.right - r.left - 43), mid + 2, kGold);
        }
    }
}

// The page calls this twice, for the pattern and for the playhead. In drift mode the 16 cells give
// way to a single marker, which differs between the two calls only in colour.
void DrawBenchStepGrid(gfx::Canvas* c, const gfx::Rect& r, const DiagnosticsSnapshot& s, bool playhead) {
    if (DriftMode(s)) {
        Fill(c, r.left, r.top, r.right, r.bottom, kBorder);
        if (s.driftValid != 0) {
            // Degree 3 of 7 gives 3 / 6, the middle of the strip. The floor of 1 avoids dividing
            // by zero with one degree or none, and the 3 px taken off the width keep the marker
            // inside.
            const float f = Clamp01(float(s.driftDegree) / float(std::max(s.driftDegreeCount - 1, 1)));
            const float x = r.left + (r.Width() - 3) * f;
            Fill(c, x, r.top, x + 3, r.bottom, playhead ? kAccent : kGold);
        }
        return;
    }
    const int length = std::clamp(s.patternLength, 1, 16);
    for (int k = 0; k < 16; ++k) {
        const float x = r.left + k * r.Width() / 16;
        std::uint32_t color = kBorder;
        if (s.sequencerValid != 0 && s.patternValid != 0 && k < length) {
            if (playhead) {
                // C++ keeps the sign in %, so the second wrap brings a negative step into range:
                // -1 becomes 15, and 18 becomes 2. The wrap is by 16, not by the pattern length.
                color = s.sequencerRunning != 0 && k == ((s.currentStep % 16) + 16) % 16 ? kAccent : kBorder;
            } else {
                color = (s.stepMask >> k) & 1u ? kGold : kBorder;
            }
        }
        Fill(c, x, r.top, x + std::max(r.Width() / 16 - 1.5f, 1.0f), r.bottom, color);
    }
}

void DrawBenchNotesPage(gfx::Canvas* c, const DiagnosticsSnapshot& s, const BenchHistory& h) {
    DrawBenchPanel(c, {12, 524, 507, 748}, "NOTES & TIME", "MIDI in / AUTO / voices");
    DrawBenchNoteRoll(c, {22, 552, 314, 666}, s, h, 10.0f, true);
    Text(c, "MIDI", 26, 562, 7, kAccent);
    Text(c, "AUTO", 65, 562, 7, kGold);
    Text(c, "unknown source", 107, 562, 6, kSecondary);
    for (int k = 0; k <= 5; ++k) {
        // The labels share the roll's 292 px width and the 10 s window passed to it above, so all
        // three must change together. "now" is moved 12 px left to end near the roll's edge.
        const float x = 22 + 292.0f * k / 5;
        if (k < 5) {
            Text(c, Format("-%ds", 10 - 2 * k), x, 676, 7, kDim);
        } else {
            Text(c, "now", x - 12, 676, 7, kDim);
        }
    }
    Text(c, "VOICES", 324, 555, 8, kSecondary);
    for (int k = 0; k < kBenchVoices; ++k) {
        DrawBenchVoiceRow(c, {324, 565 + 23.0f * k, 497, 585 + 23.0f * k}, k, s);
    }

    Text(c, "MIDI IN", 22, 694, 8, kSecondary, true);
    const int n = std::clamp(s.midiHistoryCount, 0, kBenchMidiHistory);
    // Scroll counts back from the newest message and is limited here for drawing only. With 10
    // messages and a scroll of 9, first becomes 7 and the rows show entries 2, 1 and 0.
    const int first = std::clamp(h.midiScroll, 0, std::max(n - kMidiLinesShown, 0));
    if (n > 0) {
        TextRight(c, Format("%d-%d / %d   wheel to scroll", first + 1, std::min(first + 3, n), n), 314, 694, 6, kDim);
    } else {
        TextRight(c, "40 message history", 314, 694, 6, kDim);
    }
    const int saved = c->Save();
    // Long messages would run into the AUTO column without this clip. It has to be restored before
    // that column is drawn.
    c->ClipRect({22, 700, 313, 742}, true);
    if (n == 0) {
        Text(c, s.midiValid != 0 ? "no MIDI in yet" : "MIDI activity unavailable", 22, 710, 7, kDim);
    } else {
        for (int k = 0; k < kMidiLinesShown; ++k) {
            const int index = n - 1 - first - k;
            const float y = 710 + 12.0f * k;
            if (index < 0 || y > 745) {
                break;
            }
            const MidiHistoryEntry& e = s.midiHistory[index];
            const double age = std::max(s.time - e.time, 0.0);
            Text(c, Format("-%5.2fs  %s%s", age, e.text, e.ignored != 0 ? " (ign)" : ""), 22, y, 7,
                 e.ignored != 0 ? kDim : kSecondary);
        }
    }
    c->RestoreToCount(saved);

    Text(c, "AUTO", 324, 686, 8, kSecondary, true);
    if (s.sequencerValid != 0) {
        TextRight(c, s.sequencerRunning != 0 ? "RUN" : "STOP", 497, 686, 7, s.sequencerRunning != 0 ? kAccent : kDim);
        Text(c, Format("steps %llu", static_cast<unsigned long long>(s.stepCounter)), 324, 700, 7, kDim);
    } else {
        TextRight(c, "n/a", 497, 686, 7, kDim);
        Text(c, "sequencer unavailable", 324, 700, 7, kDim);
    }
    DrawBenchStepGrid(c, {324, 709, 497, 716}, s, false);
    DrawBenchStepGrid(c, {324, 729, 497, 733}, s, true);
    Text(c, s.autoMode == 2.0f ? "Drift degree" : "register / step", 324, 725, 6, kDim);
}
