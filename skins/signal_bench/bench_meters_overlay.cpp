// The compact bench at the visual rect's own size: stage meters, bloom, the eight-second status
// strip, modulation lanes, voices with the pattern and, with room, the spectrum and stereo scope.
#include "skins/signal_bench/bench_drawing.h"
#include "skins/signal_bench/bench_overlay_layout.h"
#include "skins/signal_bench/signal_bench.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace bench;

namespace {

// Draws the whole compact view from the snapshot for current values and from BenchHistory for
// meters, the selected lane and past rows. ComputeBenchOverlayLayout derives the vertical bands
// from the size alone, and both the drawing and the pointer tests call it, so they agree on where
// things are. From top to bottom come the stage meters, the bloom meter, the time strip and then
// lanes beside voices. The spectrum and scope take whatever height is left.
constexpr const char* kShortLabels[kBenchStageCount] = {"IN",  "EXC IN", "A",   "B",   "DRY",
                                                         "CLD", "DLY",    "REV", "LIM", "OUT"};
// Each stop pairs with the colour at the same index. The stops must rise strictly, because
// HeatColor divides by the distance between neighbours.
constexpr float kHeatStops[6] = {0.0f, 0.35f, 0.62f, 0.84f, 0.94f, 1.0f};
constexpr std::uint32_t kHeatColors[6] = {0xFF0A0B0D, 0xFF2E281F, 0xFF785C30, 0xFFD4A44A, 0xFFF3935F, 0xFFDF6A3C};
constexpr double kStripSeconds = 8.0;
constexpr float kPi = 3.14159265f;

// Finds the pair of stops around v and blends each colour channel linearly between them; k stops
// at 4 so that k + 1 stays in the table. For v = 0.485, halfway between 0.35 and 0.62, red blends
// from 0x2E and 0x78 to 0x53. The result is opaque.
std::uint32_t HeatColor(float v) {
    v = Clamp01(v);
    int k = 0;
    while (k < 4 && v > kHeatStops[k + 1]) {
        ++k;
    }
    const float f = (v - kHeatStops[k]) / (kHeatStops[k + 1] - kHeatStops[k]);
    const auto channel = [&](int shift) {
        const float a = float((kHeatColors[k] >> shift) & 0xFF);
        const float b = float((kHeatColors[k + 1] >> shift) & 0xFF);
        return std::uint32_t(std::lround(a + (b - a) * f)) << shift;
    };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

} // namespace

// The bands stack downwards, each starting from the one above: height 400 gives meterHeight 124,
// stripTop 171, stripHeight 100, lanesTop 286, lanesHeight 97 and voiceRow 13. The lower limits
// keep the bands positive in a small rect, though their sum can then exceed the height. The 27
// taken from the width is nine gaps of 3 between ten columns.
BenchOverlayLayout ComputeBenchOverlayLayout(float width, float height) {
    BenchOverlayLayout l;
    l.inner = std::max(width - 16, 1.0f);
    l.meterHeight = std::max(0.31f * height, 55.0f);
    l.stripTop = l.meterHeight + 47;
    l.stripHeight = std::max(0.25f * height, 35.0f);
    l.lanesTop = l.stripTop + l.stripHeight + 15;
    l.lanesHeight = std::max(height - 17 - l.lanesTop, 8.0f);
    l.column = (l.inner - 27) / 10;
    l.voiceRow = std::min(0.14f * l.lanesHeight, 13.0f);
    return l;
}

void DrawBenchStatusStrip(gfx::Canvas* c, float width, float height, const DiagnosticsSnapshot& s,
                          const BenchHistory& h) {
    const BenchOverlayLayout l = ComputeBenchOverlayLayout(width, height);
    const float a = 30;
    const float d = l.inner - 22;
    const float st = l.stripTop;
    const float sh = l.stripHeight;
    DrawBenchNoteRoll(c, {a, st, a + d, st + 0.3f * sh}, s, h, float(kStripSeconds), false);
    Text(c, "NOTE", 8, st + 0.15f * sh, 6, kDim);
    // Twelve rows share the part below the note roll, less 4 px of margin: a strip 100 high gives
    // cells of 5.5. Head rows start at index 9.
    const float cell = (0.7f * sh - 4) / 12;
    const float top = st + 0.3f * sh + 2;
    Fill(c, a, top, a + d, top + 12 * cell, kWell);
    // Each history row is painted from its own time up to that of the next newer one, so uneven
    // frame times leave no holes. The newest row has no successor and is given a sixtieth of a
    // second.
    double newer = s.time + 1.0 / 60.0;
    for (int k = 0; k < h.rowCount; ++k) {
        const BenchRow& row = h.RowBack(k);
        const double age = s.time - row.time;
        // Rows come newest first, so the first one past eight seconds ends the loop. The negated
        // test also stops on a NaN age.
        if (!(age <= kStripSeconds)) {
            break;
        }
        const float x = a + d - float(age) * d / float(kStripSeconds);
        // The minimum width keeps rows visible when many of them share a pixel.
        const float w = std::max(float(newer - row.time) * d / float(kStripSeconds), 0.75f);
        newer = row.time;
        for (int i = 0; i < kBenchRowStages; ++i) {
            const float db = std::isfinite(row.stagePeakDb[i]) ? row.stagePeakDb[i] : -120.0f;
            // The colour scale covers 54 dB: -27 dB maps to 0.5 and 0 dB to 1, while -54 and
            // below, including the -120 used for non-finite peaks, take the darkest colour.
            Fill(c, x, top + i * cell, x + w, top + i * cell + std::max(cell - 1, 0.5f), HeatColor((db + 54) / 54));
        }
        for (int head = 0; head < kBenchHeads; ++head) {
            // The cap at 0.9 keeps even a fully active head slightly see-through, and zero
            // activity leaves the well untouched.
            const float alpha = Clamp01(std::min(row.headActivity[head], 0.9f));
            if (alpha > 0.0f) {
                const float y = top + (9 + head) * cell;
                Fill(c, x, y, x + w, y + std::max(cell - 1, 0.5f), WithAlpha(HeadColor(head), alpha));
            }
        }
    }
    // The eight seconds are split by a line every two.
    for (int k = 0; k <= 4; ++k) {
        const float x = a + k * d / 4;
        Line(c, x, st, x, st + sh, 0xA52C2D31, 0.6f, true);
    }
    Text(c, "CHN", 8, top + 4 * cell, 6, kDim);
    Text(c, "GR n/a", 8, top + 9 * cell - 1, 6, kDim);
    Text(c, "GRN", 8, top + 11 * cell, 6, kDim);
    Text(c, "-8s", a, st + sh + 9, 6, kDim);
    Text(c, "now", a + d - 10.8f, st + sh + 9, 6, kDim);
    const int grains = std::clamp(s.grainCount, 0, kBenchGrains);
    if (s.cloudFreeze != 0) {
        Text(c, Format("%d grains / FREEZE", grains), a + 0.43f * d, st + sh + 9, 6, kMint);
    } else {
        Text(c, Format("%d grains", grains), a + 0.43f * d, st + sh + 9, 6, kSecondary);
    }
}

void DrawBenchMetersOverlay(gfx::Canvas* c, float W, float H, const DiagnosticsSnapshot& s, const BenchHistory& h) {
    const BenchOverlayLayout l = ComputeBenchOverlayLayout(W, H);
    const float F = l.inner;
    Text(c, "SIGNAL BENCH", 90, 25, 9, kBright, true);
    const float col = l.column;
    // The bars run from y = 56 to bottom, which is meterHeight + 16 unless the minimum of 10
    // applies; at height 400, b is 84 and bottom is 140.
    const float b = std::max(l.meterHeight - 40, 10.0f);
    const float bottom = 56 + b;
    for (int k = 0; k <= 5; ++k) {
        const float y = 56 + k * b / 5;
        Line(c, 8, y, F + 8, y, 0x992C2D31, 0.5f, true);
    }
    Text(c, "0", 8, 54, 5.5f, kDim);
    if (W >= 440) {
        Text(c, "-24", 8, 56 + 0.4f * b - 2, 5.5f, kDim);
    }
    for (int j = 0; j < kBenchStageCount; ++j) {
        const StageTapMeter& st = s.stages[j];
        const bool tap = st.tapPresent != 0;
        const float x = 8 + j * (col + 3);
        const bool gold = j == kStageDelay || j == kStageLimiter;
        Text(c, kShortLabels[j], x + 1, 49, j == kStageExcIn ? 6 : 7, gold ? kGold : kSecondary, true);
        // The meter is two bars of at most 9 with 2 between: a column of 40 gives a width of 20,
        // centred. In narrow columns the width becomes col - 4, which can fall to zero or below,
        // hence the test before drawing.
        const float m = std::min((col - 6) / 2, 9.0f);
        const float meterWidth = 2 * m + 2;
        const float left = x + (col - meterWidth) / 2;
        if (meterWidth > 0.0f) {
            DrawBenchMeterColumn(c, {left, 56, left + meterWidth, bottom}, h.meters[j], tap, st.rmsAvailable != 0);
        }
        if (j < kBenchStageCount - 1) {
            // The link to the next stage brightens with this stage's peak but keeps a quarter of
            // its opacity in silence.
            Line(c, x + col, bottom, x + col + 3, bottom,
                 WithAlpha(0xDF6A3C, 0.25f + 0.75f * BenchMeterFromDb(st.peakDb)), 1, true);
        }
        char value[16] = "--";
        if (tap) {
            // The printed number comes from the history's displayedPeakDb, unlike the link above,
            // which follows the snapshot's peakDb.
            const float db = h.displayedPeakDb[j];
            if (!std::isfinite(db) || db <= -100.0f) {
                std::snprintf(value, sizeof value, "-inf");
            } else {
                std::snprintf(value, sizeof value, "%.0f", double(db));
            }
        } else if (j == kStageDelay) {
            std::snprintf(value, sizeof value, "T1");
        }
        Text(c, value, x + 2, bottom + 10, 7, tap ? kBright : kDim);
    }
    DrawBenchBloomMeter(c, 1.5f * (col + 3) + 8, bottom + 13, 4 * (col + 3), 5, s, false);
    DrawBenchStatusStrip(c, W, H, s, h);

    const float lt = l.lanesTop;
    const float lh = l.lanesHeight;
    const float laneRight = F / 2 + 8;
    const float rowHeight = lh / 8;
    for (int k = 0; k < kBenchModSlots; ++k) {
        const ModSlotView& slot = s.modSlots[k];
        const float y = lt + k * rowHeight;
        const float mid = y + rowHeight / 2;
        if (k == h.selectedLane) {
            Fill(c, 8, y, laneRight, y + rowHeight, 0x19D4A44A);
        }
        Text(c, Format("%d", k + 1), 8, mid + 2, RowTextSize(7, rowHeight),
             slot.type == 2 ? kGold : kSecondary);
        // The 2 px taken off the row height here are added back by DrawBenchModLane when it sizes
        // its "off" text, so change both together.
        DrawBenchModLane(c, {19, y + 1, laneRight - 23, y + 1 + std::max(rowHeight - 2, 2.0f)}, k, s, h);
        const float radius = std::min(0.36f * rowHeight, 5.0f);
        Ring(c, laneRight - 11, mid, radius, kBorder, 1);
        if (slot.type != 0) {
            // Subtracting a quarter turn puts phase 0 at the top; as y grows downwards, the dot
            // runs clockwise and phase 0.25 is at the right.
            const float angle = 2 * kPi * Clamp01(slot.phase) - kPi / 2;
            Dot(c, laneRight - 11 + radius * std::cos(angle), mid + radius * std::sin(angle), 1.7f, kAccent);
        }
    }
    const float x0 = F / 2 + 16;
    const float x1 = F + 8;
    const float r = l.voiceRow;
    for (int v = 0; v < kBenchVoices; ++v) {
        DrawBenchVoiceRow(c, {x0, lt + v * r, x1, lt + (v + 1) * r}, v, s);
    }
    DrawBenchStepGrid(c, {x0, lt + 4 * r + 3, x1, lt + 4 * r + 6}, s, false);
    const float y2 = lt + 4 * r + 12;
    // What remains under four voice rows and the step grid: at height 400, y2 is 350 and the lanes
    // end at 383, leaving 33. With 4 or less, both plots are left out.
    const float room = std::max(lt + lh - y2, 0.0f);
    if (room > 4) {
        // The scope is square, so its side is limited by the room as well as by the width; the
        // spectrum gets the rest less a gap of 6.
        const float side = std::min(0.3f * (F / 2 - 8), room);
        DrawBenchSpectrum(c, {x0, y2, x1 - side - 6, y2 + room}, s, false);
        DrawBenchStereoScope(c, {x1 - side, y2, x1, y2 + room}, s, false);
    }
    char cpu[24] = "cpu --";
    if (s.timingValid != 0) {
        std::snprintf(cpu, sizeof cpu, "cpu %.1f%%", double(s.loadPercent));
    }
    char corr[24] = "corr --";
    if (s.stereoValid != 0) {
        std::snprintf(corr, sizeof corr, "corr %+.2f", double(Finite(s.correlation)));
    }
    Text(c, Format("%.0f bpm %s  %s  %s", double(Finite(s.clockBpm)), s.midiActive != 0 ? ">" : "[]", cpu, corr), 8,
         H - 5, 7, kSecondary);
}
