// The modulation page: eight slot lanes and the grid of 52 targets.
#include "gfx/path.h"
#include "skins/signal_bench/bench_drawing.h"
#include "skins/signal_bench/signal_bench.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace bench;

namespace {

// Draws the modulation panel, and supplies the single-lane plot that the compact overlay uses as
// well. A lane's curve comes from the history rows of the last four seconds, while its dial, value
// and route bars come from the current snapshot. The target grid then looks through every slot's
// routes to decide which cells to outline. The history's selectedLane links the two halves by
// making the chosen lane's destinations stand out.
constexpr float kLaneSeconds = 4.0f;
constexpr float kPi = 3.14159265f;
constexpr const char* kShapeNames[6] = {"SINE", "TRI", "SAW", "SQUARE", "SMOOTH", "S&H"};
constexpr std::uint32_t kTargetTint = 0x33D4A44A;

// Bounding the count to 0..8 keeps a bad value in the snapshot from driving the route loops past
// the eighth entry; a negative count reads as no routes.
int RouteCount(const ModSlotView& slot) {
    return std::clamp(slot.routeCount, 0, 8);
}

bool SlotTargets(const ModSlotView& slot, int target) {
    for (int r = 0; r < RouteCount(slot); ++r) {
        if (slot.routes[r].target == target) {
            return true;
        }
    }
    return false;
}

} // namespace

void DrawBenchModLane(gfx::Canvas* c, const gfx::Rect& r, int slot, const DiagnosticsSnapshot& s,
                      const BenchHistory& h) {
    Fill(c, r.left, r.top, r.right, r.bottom, kWell);
    const ModSlotView& view = s.modSlots[std::clamp(slot, 0, kBenchModSlots - 1)];
    const bool bipolar = view.bipolar != 0;
    const float mid = 0.5f * (r.top + r.bottom);
    // Bipolar values swing around the middle, others rise from one pixel above the bottom edge.
    const float base = bipolar ? mid : r.bottom - 1;
    Line(c, r.left, base, r.right, base, kBorder, 0.5f, false);
    if (view.type == 0) {
        // The lane sits 2 px inside its row.
        Text(c, "off", r.left + 5, mid + 3, RowTextSize(7, r.Height() + 2), kDim);
        return;
    }
    gfx::Path path;
    bool started = false;
    for (int k = h.rowCount - 1; k >= 0; --k) { // oldest first
        const BenchRow& row = h.RowBack(k);
        const double age = s.time - row.time;
        // The walk goes from old to new, so a row that is too old is skipped rather than ending
        // the loop. Rows stamped later than the snapshot, or with a NaN age, are dropped as well.
        if (!(age >= 0.0 && age <= kLaneSeconds)) {
            continue;
        }
        // Now is the right edge, and a row 1 s old sits a quarter of the width to its left.
        const float x = r.right - r.Width() * float(age) / kLaneSeconds;
        const float v = Finite(row.modValue[slot]);
        // The factor 0.43 keeps full swing off the edges: in a lane 22 high it reaches 9.46 either
        // side of the middle. The unipolar form leaves a pixel free at top and bottom.
        const float y = bipolar ? mid - r.Height() * std::clamp(v, -1.0f, 1.0f) * 0.43f
                                : (r.bottom - 1) - Clamp01(v) * (r.Height() - 2);
        // The first row kept, which need not be the first visited, has to open the path; the
        // others extend it.
        started ? path.LineTo(x, y) : path.MoveTo(x, y);
        started = true;
    }
    if (started) {
        gfx::Paint p(view.type == 2 ? kGold : kBright);
        p.SetAntiAlias(true);
        p.SetStroke(true);
        p.SetStrokeWidth(0.9f);
        c->DrawPath(path, p);
    }
}

void DrawBenchModulationPage(gfx::Canvas* c, const DiagnosticsSnapshot& s, const BenchHistory& h) {
    DrawBenchPanel(c, {12, 278, 642, 516}, "MODULATION", "8 slots / 52 targets / select a lane");
    for (int i = 0; i < kBenchModSlots; ++i) {
        const ModSlotView& slot = s.modSlots[i];
        const float t = 307 + 25.0f * i;
        const float mid = t + 12;
        Fill(c, 22, t, 402, t + 24, kWell);
        if (i == h.selectedLane) {
            Outline(c, 22, t, 402, t + 24, 3, kGold, 0.75f);
        }
        Text(c, Format("%d", i + 1), 24, mid + 3, 10, kBright, true);
        if (slot.type == 2) {
            Text(c, Format("E %d/%d", slot.euHits, slot.euSteps), 37, t + 9, 7, kGold);
        } else {
            // The clamp keeps an out-of-range shape inside the table of six names.
            Text(c, slot.type == 1 ? kShapeNames[std::clamp(slot.shape, 0, 5)] : "OFF", 37, t + 9, 7, kSecondary);
        }
        Text(c, slot.rateLabel, 37, t + 20, 7, kDim);
        Ring(c, 91, mid, 7, kBorder, 1);
        if (slot.type != 0) {
            const float a = 2 * kPi * Clamp01(slot.phase) - kPi / 2;
            Dot(c, 91 + 7 * std::cos(a), mid + 7 * std::sin(a), 1.7f, kAccent);
        }
        DrawBenchModLane(c, {104, t + 1, 301, t + 23}, i, s, h);
        const float value = Finite(slot.value);
        TextRight(c, Format("%+.2f", double(value)), 342, mid + 3, 8, kSecondary);
        // Two bars, 11 apart, are what a lane 24 high has space for; later routes get no bar but
        // still count in the target grid.
        for (int k = 0; k < std::min(RouteCount(slot), 2); ++k) {
            const float y = t + 5 + 11.0f * k;
            Fill(c, 349, y, 393, y + 5, kBorder);
            Line(c, 371, y - 1, 371, y + 6, kDim, 0.6f, true);
            const float n = std::clamp(Finite(value * slot.routes[k].depth), -1.0f, 1.0f);
            if (n != 0.0f) {
                // Bars grow from the centre at 371 towards the sign: value 0.5 with depth -0.8
                // gives -0.4, a green bar from 362.2 to 371.
                const float x = 371 + 22 * std::min(n, 0.0f);
                Fill(c, x, y, x + 22 * std::fabs(n), y + 5, n >= 0 ? kAccent : kGreen);
            }
        }
    }
    // An index outside the slots is treated as no selection, since it is used below to read
    // modSlots.
    const int selected = h.selectedLane >= 0 && h.selectedLane < kBenchModSlots ? h.selectedLane : -1;
    for (int j = 0; j < kBenchModTargets; ++j) {
        const ModTargetView& target = s.modTargets[j];
        // Cells fill column by column, 13 to each, so target 51 lands at x = 578, y = 493.
        // BenchHoverLines repeats these numbers, and both have to change together.
        const float x = 413 + 55.0f * (j / 13);
        const float y = 307 + 15.5f * (j % 13);
        Fill(c, x, y, x + 52, y + 13, kWell);
        if (target.valid != 0) {
            const float w = 52 * Clamp01(target.value);
            if (w > 0.0f) {
                Fill(c, x, y, x + w, y + 13, kTargetTint);
            }
        }
        bool routed = false;
        for (const ModSlotView& slot : s.modSlots) {
            // The slot's type is not checked, so the routes of a slot that is off still mark their
            // targets.
            routed = routed || SlotTargets(slot, j);
        }
        const bool chosen = selected >= 0 && SlotTargets(s.modSlots[selected], j);
        if (routed) {
            // With no lane selected every routed target gets the accent; with one selected only
            // its own targets do, and the others drop to the border colour.
            Outline(c, x, y, x + 52, y + 13, 1, selected < 0 || chosen ? kAccent : kBorder, 0.75f);
        }
        if (chosen) {
            // This tint lies over the level bar, so the part of a chosen cell that its value fills
            // comes out stronger.
            Fill(c, x, y, x + 52, y + 13, kTargetTint);
        }
        // Nine characters may still be wider than the cell, so the text is clipped, and the state
        // is restored before the next cell sets its own clip.
        const int saved = c->Save();
        c->ClipRect({x, y, x + 52, y + 13}, true);
        if (target.label[0] != '\0') {
            Text(c, Format("%.9s", target.label), x + 2, y + 9, 6.5f, target.valid != 0 ? kSecondary : kDim);
        } else {
            Text(c, Format("t%02d", j + 1), x + 2, y + 9, 6.5f, target.valid != 0 ? kSecondary : kDim);
        }
        c->RestoreToCount(saved);
    }
}
