/*
 * Draws a small label chip and runs its action on a press. The label, active and dim callbacks are
 * asked at each draw, so the chip stores no state of its own for them.
 */
#include "editor/widgets/chip.h"

#include "drawing/drawing_helpers.h"
#include "editor/widgets/widget_host.h"
#include "gfx/canvas.h"

namespace qvskia {

namespace {
constexpr uint32_t kActive = 0xFFDF6A3C, kHover = 0xFF24201D, kRest = 0x99101113;
constexpr uint32_t kStrokeRest = 0x66DF6A3C;
constexpr uint32_t kTextActive = 0xFF0D0E10, kText = 0xFFB8A98B;
constexpr unsigned kDimAlpha = 128;
constexpr float kTextSize = 9;
} // namespace

Chip::Chip(WidgetHost& editor, const gfx::Rect& rect, std::function<std::string()> label, Action onClick)
    : Control(rect), editor_(editor), label_(std::move(label)), onClick_(std::move(onClick)) {
}

void Chip::OnMouseDown(float x, float y, const qvg::MouseMod& mod) {
    if (IsDisabled())
        return;
    // The action runs before the sync, so the sync comes after whatever it changed. The chip must
    // still exist when the action returns.
    if (onClick_)
        onClick_(x, y, mod);
    editor_.SyncFromPlugin();
    SetDirty();
}

void Chip::Draw(gfx::Canvas& c) {
    // The predicate affects only the look: a chip dimmed by it still takes presses, unlike a
    // disabled one.
    const bool dim = IsDisabled() || (dimPredicate && dimPredicate());
    const gfx::Rect layerBounds = DrawBounds(); // the control only, not the whole view
    if (dim)
        c.SaveLayerAlpha(&layerBounds, kDimAlpha);
    const bool active = isActive && isActive();
    const gfx::Rect& r = GetRect();
    const gfx::Rect shape = r.Inset(0.5f, 0.5f);
    gfx::Paint p;
    MakePaint(p, active ? kActive : GetMouseIsOver() ? kHover : kRest);
    c.DrawRoundRect(shape, 4, 4, p);
    MakeStrokePaint(p, active ? kActive : kStrokeRest, 0.8f);
    c.DrawRoundRect(shape, 4, 4, p);
    const uint32_t color = active ? kTextActive : kText;
    const std::string label = label_ ? label_() : std::string();
    float x = r.CenterX();
    const float cy = r.CenterY();
    // The label shifts 6 right to make room. The dot centres then sit 11, 7.8 and 4.6 left of the
    // label's measured left edge.
    if (dots) {
        x += 6;
        const float w = MeasureUiText(label, kTextSize, true);
        MakePaint(p, color);
        for (int k = 0; k < 3; ++k)
            c.DrawCircle(x - w / 2 - 11 + 3.2f * k, cy, 1, p);
    }
    DrawMonoText(&c, label.c_str(), x, cy + 3.2f, kTextSize, color, true, true);
    if (dim)
        c.Restore();
}

} // namespace qvskia
