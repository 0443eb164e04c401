/*
 * Shows and flips one named flag without keeping a copy of it. The press and the drawing both read
 * it afresh through the host's bridge, so a change made elsewhere appears at the next draw.
 */
#include "editor/widgets/auto_toggle.h"

#include "drawing/drawing_helpers.h"
#include "editor/widgets/named_values.h"
#include "editor/widgets/widget_host.h"
#include "gfx/canvas.h"
#include "gfx/path.h"

namespace qvskia {

namespace {
constexpr const char* kAutoEnabled = "__autoEnabled";
constexpr uint32_t kOnFill = 0xFF56301F, kOffFill = 0xFF191A1D;
constexpr uint32_t kOnAccent = 0xFFDF6A3C, kOffStroke = 0xFF45413B;
constexpr uint32_t kOffRing = 0xFFB8A98B, kOffTriangle = 0xFFE8DCC4;
constexpr uint32_t kStateText = 0xFFB8A98B, kShortText = 0xFFE8DCC4;
constexpr float kTallLook = 50;
} // namespace

AutoToggle::AutoToggle(WidgetHost& editor, const gfx::Rect& rect) : Control(rect), editor_(editor) {
}

// The modifiers are ignored, so a right press flips the flag too.
void AutoToggle::OnMouseDown(float, float, const qvg::MouseMod&) {
    editor_.SetNamedValue(kAutoEnabled, NamedFlag(editor_.Bridge(), kAutoEnabled) ? 0.0 : 1.0, -1);
    SetDirty();
}

void AutoToggle::Draw(gfx::Canvas& c) {
    const bool on = NamedFlag(editor_.Bridge(), kAutoEnabled);
    const gfx::Rect& r = GetRect();
    const float cx = r.CenterX();
    gfx::Paint p;
    MakePaint(p, on ? kOnFill : kOffFill);
    c.DrawRoundRect(r, 5, 5, p);
    MakeStrokePaint(p, on ? kOnAccent : kOffStroke, 0);
    c.DrawRoundRect(r, 5, 5, p);
    // A height of exactly 50 still gets the short look.
    if (r.Height() > kTallLook) {
        MakeStrokePaint(p, on ? kOnAccent : kOffRing, 1.6f);
        c.DrawCircle(cx, r.top + 25, 18, p);
        gfx::Path triangle;
        // The corners average to about cx + 0.3, so the triangle looks centred in the ring
        // although it reaches 9 to the right and only 4 to the left.
        triangle.MoveTo(cx - 4, r.top + 17).LineTo(cx + 9, r.top + 25).LineTo(cx - 4, r.top + 33).Close();
        MakePaint(p, on ? kOnAccent : kOffTriangle);
        c.DrawPath(triangle, p);
        DrawMonoText(&c, on ? "ON" : "OFF", cx, r.bottom - 5, 10, kStateText, true, true);
    } else {
        DrawMonoText(&c, on ? "AUTO ON" : "AUTO OFF", cx, r.top + 20, 11, kShortText, true, true);
    }
}

} // namespace qvskia
