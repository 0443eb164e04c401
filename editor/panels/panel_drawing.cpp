/*
 * Draws a filled or outlined rounded rectangle on the caller's canvas, with one radius for both
 * axes of the corners and a fresh paint per call.
 */
#include "editor/panels/panel_drawing.h"

#include "drawing/drawing_helpers.h"
#include "gfx/paint.h"

namespace qvskia {

void FillRoundRect(gfx::Canvas& canvas, const gfx::Rect& rect, float radius, uint32_t color) {
    gfx::Paint p;
    MakePaint(p, color);
    canvas.DrawRRect(gfx::RRect::MakeRectXY(rect, radius, radius), p);
}

void StrokeRoundRect(gfx::Canvas& canvas, const gfx::Rect& rect, float radius, uint32_t color, float width) {
    gfx::Paint p;
    MakeStrokePaint(p, color, width);
    canvas.DrawRRect(gfx::RRect::MakeRectXY(rect, radius, radius), p);
}

} // namespace qvskia
