#pragma once
// The instrument's signature drawing: four layered loops, warm and cool, shaped by time, the output
// level and the first three harmonics of the output, over eleven faint string lines and a soft
// glow. Keeps no state; UI thread.
#include "skins/framework/visual_frame_input.h"

#include "gfx/canvas.h"
#include "gfx/rect.h"

#include <array>

inline constexpr int kResonatorOutlinePoints = 241; // j = 0..240 around a loop

// The outline term of each loop point from the 128 mid samples (clamped; non-finite count as 0).
std::array<float, kResonatorOutlinePoints> ResonatorOutline(const std::array<float, kVisualWavePoints>& mid);

// The part of rect the figure's opaque ground covers wholly (empty when none): what lies below it
// there is never seen, whatever the scale or the rounding of the ground's edges.
gfx::Rect ResonatorFigureCover(const gfx::Rect& rect);

// Draws the figure into rect; a null canvas or an empty rect draws nothing.
void DrawResonatorFigure(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& input);
