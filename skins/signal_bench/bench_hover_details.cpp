// The hover box: three lines about the stage column, lane, target cell, voice or head under the pointer.
#include "skins/signal_bench/bench_drawing.h"
#include "skins/signal_bench/bench_overlay_layout.h"
#include "skins/signal_bench/signal_bench.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

using namespace bench;

namespace {

// Turns a pointer position into up to three lines of text, and also handles clicks and the wheel.
// Hit testing repeats the geometry of the drawing code: fixed design coordinates in the full view,
// ComputeBenchOverlayLayout in the compact one. A change of position there must therefore be made
// here too. BenchPress and BenchWheel store the pointer in the shared BenchHistory, and
// DrawBenchHoverDetails later reads it back, asks BenchHoverLines for the text and draws the box
// near it.
constexpr float kBoxMaxWidth = 300;
constexpr float kBoxHeight = 53;
constexpr int kMaxMidiScroll = 37; // the 40-line history less the three lines in view

// Left and top edges count as inside, right and bottom edges do not, so a point on the border of
// two touching cells belongs to just one of them.
bool Inside(float x, float y, float left, float width, float top, float height) {
    return x >= left && x < left + width && y >= top && y < top + height;
}

// The buffer size is deduced from the array type, so out has to be a real array and not a pointer.
// Longer text is cut to fit and stays terminated.
template <std::size_t N, typename... Args> void Put(char (&out)[N], const char* format, Args... args) {
    std::snprintf(out, N, format, args...);
}

void StageLines(int i, const DiagnosticsSnapshot& s, const BenchHistory& h, BenchHoverText& out) {
    const StageTapMeter& st = s.stages[i];
    Put(out.title, "%s%s", kBenchStageLabels[i], st.mirrorsOutput != 0 ? " (mirrors OUT)" : "");
    if (st.tapPresent != 0) {
        Put(out.detail, "peak %.1f / hold %.1f dBFS", double(st.peakDb), double(h.meters[i].holdDb));
    } else {
        Put(out.detail, "Signal tap unavailable");
    }
    // The limiter is tested first, so its note appears even when a tap and RMS are present.
    if (i == kStageLimiter) {
        Put(out.note, "Limiter gain reduction unavailable");
    } else if (st.tapPresent != 0 && st.rmsAvailable != 0) {
        // Crest is the peak less the RMS in dB: a peak of -6 with an RMS of -18 reads 12.
        Put(out.note, "RMS %.1f / crest %.1f dB", double(st.rmsDb), double(st.peakDb - st.rmsDb));
    } else {
        Put(out.note, i == kStageDelay ? "Tier 1 delay tap required" : "RMS unavailable");
    }
}

void LaneLines(int j, const DiagnosticsSnapshot& s, const BenchHistory& h, BenchHoverText& out) {
    const ModSlotView& slot = s.modSlots[j];
    Put(out.title, "MOD %d / %s%s", j + 1, slot.type == 2 ? "EUCLID" : slot.type == 1 ? "LFO" : "OFF",
        j == h.selectedLane ? " / selected" : "");
    Put(out.detail, "value %+.3f / phase %.3f / %s", double(slot.value), double(slot.phase), slot.rateLabel);
    Put(out.note, "%d routes / click to highlight destinations", slot.routeCount);
}

void VoiceLines(int w, const DiagnosticsSnapshot& s, BenchHoverText& out) {
    const VoiceView& v = s.voices[w];
    char name[16];
    FormatNoteName(name, sizeof name, v.pitch);
    Put(out.title, "VOICE %d / %s / %s", w + 1, name, v.gate != 0 ? "gate ON" : "gate OFF");
    Put(out.detail, "generation %u / energy %.3f", unsigned(v.generation), double(v.energy));
    // autoSource counts only while hostMidi is set; without hostMidi the source reads unavailable
    // whatever the other flag says.
    Put(out.note, "source %s", v.hostMidi != 0 ? (v.autoSource != 0 ? "AUTO" : "host MIDI") : "unavailable");
}

} // namespace

// Clears out, then tests each group of regions without stopping at the first hit, so where regions
// overlap the later group's text wins. Returns false, with out left cleared, when the pointer is
// over none of them. x and y must be in the units of the chosen view.
bool BenchHoverLines(float W, float H, bool full, float x, float y, const DiagnosticsSnapshot& s,
                     const BenchHistory& h, BenchHoverText& out) {
    out = BenchHoverText{};
    bool hit = false;
    const BenchOverlayLayout l = ComputeBenchOverlayLayout(W, H);
    for (int i = 0; i < kBenchStageCount; ++i) {
        // Full columns are 116 wide at a pitch of 124.6, so the gaps between them give no text. In
        // the compact view a width of 443 gives columns of 40 at a pitch of 43, and stage 2 covers
        // x from 94 up to 134.
        const bool in = full ? Inside(x, y, 22 + 124.6f * i, 116, 61, 178)
                             : Inside(x, y, 8 + (l.column + 3) * i, l.column, 42, l.meterHeight + 32 - 42);
        if (in) {
            StageLines(i, s, h, out);
            hit = true;
        }
    }
    for (int j = 0; j < kBenchModSlots; ++j) {
        const bool in = full ? Inside(x, y, 22, 380, 307 + 25.0f * j, 24)
                             : Inside(x, y, 8, l.inner / 2, l.lanesTop + j * l.lanesHeight / 8, l.lanesHeight / 8);
        if (in) {
            LaneLines(j, s, h, out);
            hit = true;
        }
    }
    if (full) {
        for (int k = 0; k < kBenchModTargets; ++k) {
            // Targets run down the columns, 13 to each: k = 30 is column 2, row 4, which puts its
            // cell at x = 523, y = 369.
            if (Inside(x, y, 413 + 55.0f * (k / 13), 52, 307 + 15.5f * (k % 13), 13)) {
                const ModTargetView& t = s.modTargets[k];
                Put(out.title, "TARGET %d / %s", k, t.label[0] != '\0' ? t.label : "unavailable");
                if (t.valid != 0) {
                    Put(out.detail, "applied value %.4f", double(t.value));
                } else {
                    Put(out.detail, "Target telemetry unavailable");
                }
                Put(out.note, "Selected lane destinations are outlined");
                hit = true;
            }
        }
    }
    for (int w = 0; w < kBenchVoices; ++w) {
        const bool in = full ? Inside(x, y, 324, 173, 565 + 23.0f * w, 20)
                             : Inside(x, y, l.inner / 2 + 16, l.inner / 2 - 8, l.lanesTop + w * l.voiceRow, l.voiceRow);
        if (in) {
            VoiceLines(w, s, out);
            hit = true;
        }
    }
    if (full) {
        for (int k = 0; k < kBenchHeads; ++k) {
            if (Inside(x, y, 1117, 141, 387 + 38.0f * k, 34)) {
                const HeadView& head = s.heads[k];
                Put(out.title, "HEAD %d / %s", k + 1, head.enabled != 0 ? "active" : "inactive");
                Put(out.detail, "position %.3f / velocity %+.3f", double(head.position), double(head.rate));
                Put(out.note, "pan %+.3f / grains %d of 32", double(head.pan), head.grainCount);
                hit = true;
            }
        }
    }
    return hit;
}

// Returns the lane under the point, or -1. Full rows are 25 tall here and so touch each other,
// while the hover test uses 24; a click in the last unit of a row still selects its lane.
int BenchLaneAt(float W, float H, bool full, float x, float y) {
    const BenchOverlayLayout l = ComputeBenchOverlayLayout(W, H);
    for (int j = 0; j < kBenchModSlots; ++j) {
        const bool in = full ? Inside(x, y, 22, 380, 307 + 25.0f * j, 25)
                             : Inside(x, y, 8, l.inner / 2, l.lanesTop + j * l.lanesHeight / 8, l.lanesHeight / 8);
        if (in) {
            return j;
        }
    }
    return -1;
}

void BenchPress(BenchHistory& h, const gfx::Rect& rect, float x, float y, bool full) {
    // This has to come first, since the tests below read pointerInside, pointerX and pointerY back
    // from the history rather than using x and y.
    SetBenchPointer(h, rect, x, y, full);
    if (h.pointerInside == 0) {
        return;
    }
    // The lane test needs the extent in the same units as the stored pointer: the design size in
    // the full view, the rect's own size otherwise.
    const float w = full ? kBenchDesignWidth : rect.Width();
    const float ht = full ? kBenchDesignHeight : rect.Height();
    const int lane = BenchLaneAt(w, ht, full, h.pointerX, h.pointerY);
    if (lane >= 0) {
        // Pressing the selected lane again clears the selection, with -1 meaning none. A press
        // outside the lanes leaves it unchanged.
        h.selectedLane = lane == h.selectedLane ? -1 : lane;
    }
}

void BenchWheel(BenchHistory& h, const gfx::Rect& rect, float x, float y, bool full, int notches) {
    SetBenchPointer(h, rect, x, y, full);
    // The pointer has been updated by now, so the hover box follows the wheel event even when
    // nothing scrolls. Only the full view's area from x = 22 to 314 and y = 680 to 744 scrolls.
    if (!full || h.pointerInside == 0 || !Inside(h.pointerX, h.pointerY, 22, 292, 680, 64)) {
        return;
    }
    // Each notch moves three lines, and the clamp holds the ends: from 36, one positive notch
    // gives 39 and is stored as 37.
    h.midiScroll = std::clamp(h.midiScroll + 3 * notches, 0, kMaxMidiScroll);
}

void DrawBenchHoverDetails(gfx::Canvas* c, float W, float H, bool full, const DiagnosticsSnapshot& s,
                           const BenchHistory& h) {
    if (h.pointerInside == 0) {
        return;
    }
    const float x = h.pointerX;
    const float y = h.pointerY;
    BenchHoverText text;
    if (!BenchHoverLines(W, H, full, x, y, s, h, text)) {
        return;
    }
    const float width = std::min(kBoxMaxWidth, W - 16);
    // The box sits right of and below the pointer until it would cross the margin: with W = 400
    // and x = 350, 362 becomes 92. The inner max keeps the upper bound from falling below the
    // lower one, which std::clamp requires.
    const float left = std::clamp(x + 12, 8.0f, std::max(W - width - 8, 8.0f));
    const float top = std::clamp(y + 15, 34.0f, std::max(H - 61, 34.0f));
    FillRound(c, left, top, left + width, top + kBoxHeight, 3, 0xF51B1C20);
    Outline(c, left, top, left + width, top + kBoxHeight, 3, kGold, 0.75f);
    // The texts are not measured, so the clip cuts long ones at the box edge. Restoring the saved
    // state keeps that clip from affecting whatever is drawn next.
    const int saved = c->Save();
    c->ClipRect({left, top, left + width, top + kBoxHeight}, true);
    Text(c, text.title, left + 8, top + 13, 8, kBright, true);
    Text(c, text.detail, left + 8, top + 28, 7, kSecondary);
    Text(c, text.note, left + 8, top + 42, 7, kDim);
    c->RestoreToCount(saved);
}
