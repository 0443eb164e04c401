/*
 * Draws the input routing panel as two headed cards with the level rows on top, leaving the rows
 * and their pointer handling to LevelRowsPanel.
 */
#include "editor/panels/input_panel.h"

#include "drawing/drawing_helpers.h"
#include "editor/panels/panel_drawing.h"

namespace qvskia {

namespace {
constexpr uint32_t kCard = 0xFF191A1D;
constexpr uint32_t kHeading = 0xFFB8A98B;
} // namespace

void InputPanel::Draw(gfx::Canvas& canvas) {
    gfx::Canvas* c = &canvas;
    const gfx::Rect& r = GetRect();
    const float L = r.left, T = r.top, R = r.right, B = r.bottom;
    DrawFrame(canvas, "INPUT ROUTING");
    // Card extents follow the tops in kInputLevelRows: 60..152 holds row 112, and 166..334 holds
    // rows 218 and 294.
    FillRoundRect(canvas, gfx::Rect::MakeLTRB(L + 24, T + 60, R - 24, T + 152), 7, kCard);
    FillRoundRect(canvas, gfx::Rect::MakeLTRB(L + 24, T + 166, R - 24, T + 334), 7, kCard);
    DrawUiText(c, "RESONATOR", L + 36, T + 82, 11, kHeading, true, false);
    DrawUiText(c, "PARTICLES IN", L + 36, T + 188, 11, kHeading, true, false);
    // Must follow the cards, whose opaque fill would cover the rows.
    DrawRows(canvas);
    DrawUiText(c, "Drag to set level. Double-click to reset.", L + 24, B - 24, 11, kHeading, false, false);
}

} // namespace qvskia
