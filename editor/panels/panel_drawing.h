#pragma once
// Rounded rectangles as the overlay panels fill and outline them.
#include <cstdint>

#include "gfx/canvas.h"

namespace qvskia {

void FillRoundRect(gfx::Canvas& canvas, const gfx::Rect& rect, float radius, uint32_t color);
void StrokeRoundRect(gfx::Canvas& canvas, const gfx::Rect& rect, float radius, uint32_t color, float width);

} // namespace qvskia
