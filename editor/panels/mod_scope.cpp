/*
 * Draws one slot's shape inside a clipped rectangle: background and centre line first, then the
 * shape, then the live marker. A random LFO joins the values of its history ring, an off slot
 * stops after the centre line, a Euclid slot becomes cells with bars, and the rest a curve, the
 * last two from RenderModSlotPreview. Trace, bars and dot share one centre and swing, so they line
 * up. The canvas state saved at the start is restored on each way out.
 */
#include "editor/panels/mod_scope.h"

#include <algorithm>
#include <cmath>

#include "content/mod_menu.h"
#include "drawing/drawing_helpers.h"
#include "gfx/path.h"

namespace qvskia {

namespace {

constexpr uint32_t kBackground = 0xFF0F1012, kCentreLine = 0xFF343133, kCurve = 0xFFBE6B44;
constexpr uint32_t kCell = 0xFF29272A, kBarCentre = 0xFF60504A, kPhaseLine = 0xFFC8C1B5, kDot = 0xFF8FD8B4;
constexpr uint32_t kCaption = 0xFF8D7F65;
constexpr float kSwing = 0.41f; // of the height, either side of the centre
constexpr int kLargePoints = 240, kCompactPoints = 48;

void StrokePath(gfx::Canvas& c, const gfx::Path& path, float width) {
    gfx::Paint p;
    MakeStrokePaint(p, kCurve, width);
    p.join = gfx::Paint::Join::kRound;
    c.DrawPath(path, p);
}

void Dot(gfx::Canvas& c, float x, float y, float radius) {
    gfx::Paint p;
    MakePaint(p, kDot);
    c.DrawCircle(x, y, radius, p);
}

} // namespace

void DrawModScope(gfx::Canvas& c, const gfx::Rect& r, const ModSlot& slot, const ModScopeLive& live,
                  bool compact) {
    // With a height of 100 the swing is 41, so full scale runs from 9 to 91 below the top edge.
    const float mid = r.CenterY(), a = kSwing * r.Height(), width = r.Width();
    const float stroke = compact ? 1.0f : 1.8f, radius = compact ? 2.4f : 4.0f;
    // A small unipolar LFO is stretched to the full swing: 2 * v - 1 takes 0 to the bottom, 0.5 to
    // the centre and 1 to the top.
    const bool unipolarCompact = compact && !slot.bipolar;
    auto yOf = [&](double v) {
        // std::clamp lets a NaN through, so the finite test comes first; such a value lands on the
        // centre line.
        v = std::isfinite(v) ? std::clamp(v, -1.0, 1.0) : 0.0;
        return mid - a * float(v);
    };
    c.Save();
    c.ClipRect(r);
    gfx::Paint bg;
    MakePaint(bg, kBackground);
    c.DrawRect(r, bg);
    DrawLine(&c, r.left, mid, r.right, mid, kCentreLine, 1);

    if (IsRandomLfo(slot)) {
        const ModHistory* h = live.history;
        if (h != nullptr && h->valid) {
            auto valueAt = [&](int i) {
                const double v = h->At(i);
                return yOf(unipolarCompact ? 2 * v - 1 : v);
            };
            gfx::Path path;
            path.MoveTo(r.left, valueAt(0));
            for (int i = 1; i < ModHistory::kSize; ++i) {
                // Dividing by 59, not 60, puts the oldest value on the left edge and the newest on
                // the right edge.
                const float x = r.left + width * float(i) / float(ModHistory::kSize - 1);
                if (slot.shape == kModShapeSampleHold) {
                    path.LineTo(x, valueAt(i - 1)); // held until the next value
                }
                path.LineTo(x, valueAt(i));
            }
            StrokePath(c, path, stroke);
            // The dot sits one radius inside the edge, or the clip would cut it in half.
            Dot(c, r.right - radius, valueAt(ModHistory::kSize - 1), radius);
        }
        if (!compact) {
            DrawUiText(&c, live.live ? "LIVE / LAST 4 s" : "LIVE TELEMETRY UNAVAILABLE", r.left + 5,
                       r.top + 12, 10, kCaption, false, false);
        }
        c.Restore();
        return;
    }
    if (slot.type == kModKindOff) {
        c.Restore();
        return;
    }

    ModSlot shown = slot;
    // Only the copy is made bipolar; the live value is not, which is why the dot below has its own
    // remap.
    if (compact && slot.type == kModKindLfo) {
        shown.bipolar = true;
    }
    const std::vector<float> preview = RenderModSlotPreview(shown, compact ? kCompactPoints : kLargePoints);
    const int n = int(preview.size());
    if (slot.type == kModKindEuclid && n > 0) {
        // One cell per preview value: 16 values over 240 units give a pitch of 15 and cells 14
        // wide.
        const float u = width / float(n);
        for (int k = 0; k < n; ++k) {
            const gfx::Rect cell =
                gfx::Rect::MakeXYWH(r.left + float(k) * u, r.top, std::max(u - 1, 1.0f), r.Height());
            gfx::Paint p;
            MakePaint(p, kCell);
            c.DrawRect(cell, p);
            const float v = preview[std::size_t(k)];
            if (compact) {
                if (v > 0) {
                    MakePaint(p, kCurve);
                    c.DrawRect(cell, p);
                }
            } else {
                const float y = mid - a * v;
                MakePaint(p, kCurve);
                // The extra unit keeps a zero value visible as a thin bar on the centre.
                c.DrawRect(gfx::Rect::MakeLTRB(cell.left, std::min(mid, y), cell.right, std::max(mid, y) + 1),
                           p);
            }
        }
        // The cells have covered the first centre line, so it is drawn again on top.
        if (!compact) {
            DrawLine(&c, r.left, mid, r.right, mid, kBarCentre, 1);
        }
    } else if (n > 1) {
        gfx::Path path;
        for (int i = 0; i < n; ++i) {
            const float x = r.left + width * float(i) / float(n - 1), y = mid - a * preview[std::size_t(i)];
            i == 0 ? path.MoveTo(x, y) : path.LineTo(x, y);
        }
        StrokePath(c, path, stroke);
    }
    if (live.live) {
        const double phase = std::isfinite(live.phase) ? std::clamp(live.phase, 0.0, 1.0) : 0.0;
        // Phase 1 would fall on the clipped right edge, so the line stops one unit before it.
        const float x = std::min(r.left + width * float(phase), r.right - 1);
        DrawLine(&c, x, r.top, x, r.bottom, kPhaseLine, 1);
        const bool remap = unipolarCompact && slot.type == kModKindLfo;
        Dot(c, x, yOf(remap ? 2 * live.value - 1 : live.value), radius);
    }
    c.Restore();
}

} // namespace qvskia
